#include "app/screens.h"

#include <algorithm>
#include <cmath>

#include "kit/door/door.h"
#include "kit/record/door_session.h"
#include "kit/terminal/terminal.h"

namespace {

constexpr char kEsc = '\x1b';

// ANSI colour numbers of the PC colours 0-7.
constexpr std::array<int, 8> kAnsiOfPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

struct BoxStyle {
  char topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};
constexpr std::array<BoxStyle, 3> kBoxStyles = {{
    {' ', ' ', ' ', ' ', ' ', ' '},                    // 0 blank
    {'\xDA', '\xBF', '\xC0', '\xD9', '\xC4', '\xB3'},  // 1 single line
    {'\xC9', '\xBB', '\xC8', '\xBC', '\xCD', '\xBA'},  // 2 double line
}};
constexpr int kMaxBoxPieces = 128;

constexpr int kPromptFore = 14;
constexpr int kPanelBack = 1;
constexpr int kMenuBack = 4;

std::string number(float value) {
  return NumberText(value);
}

void WaitForKey(Door& call) {
  call.session.noEcho = true;  // the echo the kit's pause prompts follow too
  DoorInput(call, {.maxLength = -1, .colour = 14, .noEcho = true});
}

}  // namespace

std::string FitText(std::string_view text, std::size_t width) {
  std::string fitted(text.substr(0, std::min(text.size(), width)));
  fitted.resize(width, ' ');
  return fitted;
}

std::string AnsiColourSequence(int foreground, int background) {
  if (foreground >= 16 || background >= 8 || foreground < 0 || background < 0) return "";
  std::string prefix = "0;";
  if (foreground > 7) {
    prefix = "1;";
    foreground -= 8;
  }
  return std::string(1, kEsc) + "[" + prefix + std::to_string(30 + kAnsiOfPcColour[foreground]) +
         ";" + std::to_string(40 + kAnsiOfPcColour[background]) + "m";
}

std::array<std::string, 3> BoxLines(int left, int right, int style) {
  const BoxStyle& s = kBoxStyles[std::clamp(style, 0, 2)];
  const auto pieces = static_cast<std::size_t>(std::clamp(right - left - 2, 0, kMaxBoxPieces));
  return {s.topLeft + std::string(pieces, s.horizontal) + s.topRight,
          s.vertical + std::string(pieces, ' ') + s.vertical,
          s.bottomLeft + std::string(pieces, s.horizontal) + s.bottomRight};
}

std::array<std::string, 10> MenuPlainLines(std::string_view title, std::string_view callerName,
                                           float minutesShown, float balance,
                                           float depositAllowance, float withdrawalAllowance) {
  const auto panel = [](std::string_view label, float value, std::string_view item) {
    return FitText(std::string(label) + "     " + number(value) + std::string(17, ' '), 40) +
           std::string(item);
  };
  return {FitText(title, 40),
          FitText("V1.0", 40),
          " ",
          " ",
          FitText("User Name " + std::string(callerName), 40) + "       -- Menu --",
          panel("Time Remaining   ", minutesShown, "1) Quit The Door"),
          panel("Time In Account  ", balance, "2) Deposit Time"),
          panel("Maximum Deposit  ", depositAllowance, "3) Withdraw Time"),
          panel("Maximum Withdrawl", withdrawalAllowance, "4) Display Time Limits"),
          std::string(40, ' ') + "Please Select Option"};
}

std::array<std::string, 5> MenuPanelLines(std::string_view callerName, float minutesShown,
                                          float balance, float depositAllowance,
                                          float withdrawalAllowance) {
  const auto cut = [](const std::string& text) {
    return text.substr(0, std::min<std::size_t>(29, text.size()));
  };
  return {cut("User Name " + std::string(callerName)),
          cut("Time Remaining           " + number(minutesShown) + "   "),
          cut("Time In Account          " + number(balance) + "   "),
          cut("Maximum Deposit          " + number(depositAllowance) + "   "),
          cut("Maximum Withdrawl        " + number(withdrawalAllowance) + "   ")};
}

std::string LimitsHourLine(const Limits& limits, int hour, std::size_t pmWidth) {
  return "  " + FitText(number(static_cast<float>(hour)), 12) +
         FitText(number(limits.hourlyLimit[hour]), 10) +
         FitText(number(limits.hourlyLimit[hour + 12]), pmWidth);
}

// A caller without ANSI gets no escape sequence at all: on his terminal it
// is a row of junk characters (and a screen reader reads it out). His clear
// screen is the form feed, as the kit's own clear screen sends it; the line
// end after it is the same as after the ANSI clear.
void ClearScreen(Door& call) {
  if (!CallerHasAnsi(call.session)) {
    DoorCls(call);
    NewLines(call, 1);
    return;
  }
  PrintCodes(call, std::string(1, kEsc) + "[2J", 1);
}

void GotoRowCol(Door& call, int row, int column) {
  if (!CallerHasAnsi(call.session)) return;
  PrintCodes(call,
             std::string(1, kEsc) + "[" + std::to_string(row) + ";" + std::to_string(column) + "f",
             0);
}

// Without ANSI the colour is still the sysop's screen's.
void SetAnsiColour(Door& call, int foreground, int background) {
  const std::string sequence = AnsiColourSequence(foreground, background);
  if (sequence.empty()) return;
  if (!CallerHasAnsi(call.session)) {
    LocalColor(call, static_cast<float>(foreground), static_cast<float>(background));
    return;
  }
  PrintCodes(call, sequence, 0);
}

void DrawBox(Door& call, int top, int left, int bottom, int right, int foreground, int background,
             int style) {
  const auto lines = BoxLines(left, right, style);
  SetAnsiColour(call, foreground, background);
  GotoRowCol(call, top, left);
  PrintCodes(call, lines[0], 0);
  for (int row = top + 1; row < bottom; ++row) {
    GotoRowCol(call, row, left);
    PrintCodes(call, lines[1], 0);
  }
  GotoRowCol(call, bottom, left);
  PrintCodes(call, lines[2], 0);
}

void ShowSorry(Door& call, std::string_view message) {
  const std::string_view lines[] = {"Sorry You Can't Do That", message,
                                    "Press Any Key To Continue"};
  if (CallerHasAnsi(call.session)) {
    for (int i = 0; i < 3; ++i) WriteAt(call, lines[i], 16 + i, 41, kPromptFore, kMenuBack);
  } else {
    for (std::string_view line : lines) PrintCodes(call, line, 1);
  }
  WaitForKey(call);
}

void MenuScreenFull(Door& call, const TimeBankState& state, float minutesShown) {
  if (state.redrawMenu) {
    ClearScreen(call);
    DrawBox(call, 2, 5, 9, 26, 14, 1, 2);
    DrawBox(call, 12, 5, 18, 37, 14, 1, 2);
    DrawBox(call, 8, 40, 19, 72, 14, 4, 2);
    WriteAt(call.session.programName, 3, 6, kPromptFore, kPanelBack);
    WriteAt(call, "Version 1.0", 4, 6, kPromptFore, kPanelBack);
  }
  constexpr std::string_view kMenu[] = {
      "           -- Menu --        ",
      "------------------------------",
      "1) Quit The Door",
      "2) Deposit Time",
      "3) Withdraw Time",
      "4) Display Limits",
      "------------------------------",
  };
  for (int i = 0; i < 7; ++i) WriteAt(call, kMenu[i], 9 + i, 41, kPromptFore, kMenuBack);
  // Wipes the prompts and notices of the dialogues.
  for (int row = 16; row <= 18; ++row)
    WriteAt(call, std::string(30, ' '), row, 41, kPromptFore, kMenuBack);
  const auto panel = MenuPanelLines(state.callerName, minutesShown, state.balance,
                                    state.depositAllowance, state.withdrawalAllowance);
  for (int i = 0; i < 5; ++i) WriteAt(call, panel[i], 13 + i, 7, kPromptFore, kPanelBack);
  WriteAt(call, "Please Select Option", 16, 41, kPromptFore, kMenuBack);
}

void MenuScreenPlain(Door& call, const TimeBankState& state, float minutesShown) {
  DoorCls(call);
  const auto lines =
      MenuPlainLines(call.session.programName, state.callerName, minutesShown, state.balance,
                     state.depositAllowance, state.withdrawalAllowance);
  for (const std::string& line : lines) PrintCodes(call, line, 1);
}

void LimitsScreenPlain(Door& call, const Limits& limits) {
  ClearScreen(call);
  const std::string lines[] = {
      "The following limits have been set up by the Sysop:",
      " ",
      "   Maximum Account Balance  = " + number(limits.maxBalance),
      "   Maximum Deposit Amount   = " + number(std::nearbyint(limits.maxDeposit)),
      "   Maximum Withdrawl Amount = " + number(std::nearbyint(limits.maxWithdrawal)),
      " ",
      "  Hourly Maximum Withdrawl Times  ",
      "  Hour         AM        PM   ",
  };
  for (const std::string& line : lines) PrintCodes(call, line, 1);
  for (int hour = 0; hour < 12; ++hour) PrintCodes(call, LimitsHourLine(limits, hour, 10), 1);
  call.session.displayCommand = "PRES";
  TextService(call);
}

void LimitsScreenFull(Door& call, const Limits& limits) {
  constexpr int kFore = 11;
  constexpr int kBack = 1;
  const auto at = [&call](std::string_view text, int row, int column) {
    WriteAt(call, text, row, column, kFore, kBack);
  };
  const auto cut = [](const std::string& text) {
    return text.substr(0, std::min<std::size_t>(29, text.size()));
  };
  ClearScreen(call);
  DrawBox(call, 3, 3, 19, 72, kFore, kBack, 2);
  at("Advanced Clepsyra V1.0 --  Limits set by SysOp ", 4, 5);
  at("Hourly Withdrawl Limits  -------> ", 6, 7);
  at(cut("Maximum Account Balance  " + number(limits.maxBalance) + "     "), 8, 7);
  at(cut("Maximum Deposit Amount   " + number(std::nearbyint(limits.maxDeposit)) + "     "), 9, 7);
  at(cut("Maximum Withdrawl Amount " + number(std::nearbyint(limits.maxWithdrawal)) + "     "), 10,
     7);
  at("  Hour         AM        PM  ", 6, 41);
  for (int hour = 0; hour < 12; ++hour) at(LimitsHourLine(limits, hour, 5), hour + 7, 41);
  at("Note:  System Controlled events", 13, 4);
  at("  May Adjust these limits.  ", 14, 4);
  at("Press Any Key To Continue ", 18, 4);
  GotoRowCol(call, 18, 32);
  WaitForKey(call);
}
