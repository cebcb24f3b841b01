// Everything the caller and the sysop see and type passes here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/door/door.h"
#include "kit/numbers/numbers.h"

// Output core.
void DoorPrint(Door& call, std::string_view text, float beep, float lineEnds, float colour);
void PrintCodes(Door& call, std::string_view text, float lineEnds);
void EmitText(Door& call, std::string_view text);
void ModemSend(Door& call, std::string_view text);
void DrainOutput(Door& call);
void CarrierCheck(Door& call, int& result);
[[noreturn]] void CarrierLost(Door& call);
void DoorDelay(Door& call, float seconds);
void ModemKeyCount(Door& call, int& count);
void ModemGetKey(Door& call, std::string& key);
void LocalPrint(Door& call, std::string_view text, float lineEnd);
void LocalColor(Door& call, float foreground, float background);
void LocalLocate(Door& call, float row, float column);
void LocalTab(Door& call, float column);
void DoorLocate(Door& call, float row, float column);
void DoorCls(Door& call);
void NewLines(Door& call, float n);
void EraseLine(Door& call);
void EraseToColumn(Door& call, float column);
void BackSpace(Door& call, std::string& buffer);
// The key as an input shows it: nothing when hidden, else the mask when it
// is not empty, else the key; the form without them by the session's noEcho
// (1 hides) and echoMask.
void EchoKey(Door& call, std::string_view key, bool hidden, std::string_view mask);
void EchoKey(Door& call, std::string_view key);
void DoorBeep(Door& call);

// Colour.
std::string AnsiColor(Door& call, float foreground, float background);
std::string AnsiColorCode(float foreground, float background);
int AnsiDigit(int n);
std::string TrimBoth(std::string_view text);

// Macros.
std::string ExpandMacro(Door& call, std::string_view span);

// Display files and the pause prompts.
// -1 when a file or directory of that name is there (DOS find-first with
// every attribute), else 0.
int FileExists(Door& call, std::string_view name);
void TextService(Door& call);
void DisplayFile(Door& call, std::string& name, float ansiChoice, float moreChoice,
                 float pauseChoice);
void LocalKey(Door& call, int& got, std::string& key);
// "File not found - Please report to sysop!" with a beep (OpenFile's report
// of a missing input file; install it with SetMissingFileReporter).
void ReportMissingFile(Door& call);
// A failure code of a file operation inside the kit goes to the
// application's failure handler; without one the door ends with
// "Program Error #" and the code.
void SetFailureHandler(Door& call, void (*handler)(dosfile::FileCode code));
void ReportFailure(Door& call, dosfile::FileCode code);

// The one way the door tells the sysop something went wrong: the text on
// his screen (red, or the colour given: a start error's hint is yellow), on
// standard error for the board's log unless a console holds the terminal or
// standard error is the caller's line, and as a dated line in the door's log
// file; in the system log when standard error is the caller's or the log
// file cannot be written. Never on the caller's screen.
void TellSysop(Door& call, std::string_view text, float colour = 12);
// The same without the screen, for a caller that has shown it already.
void LogForSysop(Door& call, std::string_view text);
// A file failure in the sysop's words, from the last failure of the door's
// file table when it is the one the code tells of: "reading Clepsyra.shr:
// Permission denied (Program Error # 75)". doing and name stand in when the
// table knows nothing of it ("opening", "Clepsyra.shr").
// It takes the failure a table last had (the door's, or a tool's that runs no door).
std::string FileFailureText(const dosfile::FileFailure& failure, dosfile::FileCode code,
                            std::string_view doing, std::string_view name);

// Keyboard input and warnings.
// One input: what it shows, which keys it takes and how it ends.
struct InputRequest {
  std::string_view prompt;
  float lineEnds = 0;   // line ends after the prompt
  float maxLength = 0;  // -1: one key ends the input; 0 or below: no limit
  float colour = 14;    // the prompt's
  // The keys taken besides Enter and backspace; none given: every key.
  std::optional<std::string_view> allowedKeys;
  bool noEcho = false;     // the keys typed are not shown
  bool noLineEnd = false;  // no line end after Enter
};
// Shows the prompt, takes keys until Enter (or the one key) and returns the
// text typed, doing the door's background work while it waits.
std::string DoorInput(Door& call, const InputRequest& request);
std::string RemoteKey(Door& call);
void TimeWarnings(Door& call, float minutes);

// Sysop functions. The deadline is DoorInput's inactivity deadline on the
// monotonic clock (the clock's monotonicSeconds()); the exit to the shell renews it.
void SysopKey(Door& call, std::string_view key, double& deadline);
// The screen save file "QK40.BSV"; both give the door's failure code (0 = done).
dosfile::FileCode SaveScreen(Door& call);
dosfile::FileCode RestoreScreen(Door& call);
void ChatWrap(Door& call);

// How one DoorInput call takes keys: what its request asked, which a sysop
// chat that interrupts it lifts and gives back.
struct InputOptions {
  std::optional<std::string_view> allowedKeys;  // none: every key
  float maxLength = 0;
  bool noEcho = false;
  std::string_view echoMask;  // shown for each key instead of it when not empty
};
// The state one DoorInput call keeps for a sysop chat that interrupts it.
struct ChatState {
  bool chatting = false;
  double startClock = 0;  // whole seconds since midnight when the chat began
  std::string savedText;
  InputOptions saved;
};
// Chat start (F10) and end (local ESC) over the input's options.
void StartChat(Door& call, ChatState& chat, InputOptions& options);
void EndChat(Door& call, ChatState& chat, InputOptions& options);

// Positioned text.
void WriteAt(Door& call, std::string_view text, float row, float column, float foreground,
             float background);

// The two status lines on the sysop's screen (window 2).
void DrawStatusLine(Door& call);
// The application title as row 25 of the status lines shows it: centred in
// 48 columns, cut to 48 when it is longer.
std::string StatusTitle(const DoorConfig& config);

// The kit's interface as its users call it: each name above without the
// door, over the running one (TheDoor()). The kit's own code and the
// application call the forms that take the call's door.
void DoorPrint(std::string_view text, float beep, float lineEnds, float colour);
void PrintCodes(std::string_view text, float lineEnds);
void EmitText(std::string_view text);
void ModemSend(std::string_view text);
void DrainOutput();
void CarrierCheck(int& result);
[[noreturn]] void CarrierLost();
void DoorDelay(float seconds);
void ModemKeyCount(int& count);
void ModemGetKey(std::string& key);
void LocalPrint(std::string_view text, float lineEnd);
void LocalColor(float foreground, float background);
void LocalLocate(float row, float column);
void LocalTab(float column);
void DoorLocate(float row, float column);
void DoorCls();
void NewLines(float n);
void EraseLine();
void EraseToColumn(float column);
void BackSpace(std::string& buffer);
void EchoKey(std::string_view key);
void DoorBeep();
std::string AnsiColor(float foreground, float background);
std::string ExpandMacro(std::string_view span);
int FileExists(std::string_view name);
void TextService();
void DisplayFile(std::string& name, float ansiChoice, float moreChoice, float pauseChoice);
void LocalKey(int& got, std::string& key);
void ReportMissingFile();
void SetFailureHandler(void (*handler)(dosfile::FileCode code));
void ReportFailure(dosfile::FileCode code);
void TellSysop(std::string_view text);
void LogForSysop(std::string_view text);
std::string RemoteKey();
void TimeWarnings(float minutes);
void SysopKey(std::string_view key, double& deadline);
dosfile::FileCode SaveScreen();
dosfile::FileCode RestoreScreen();
void ChatWrap();
void WriteAt(std::string_view text, float row, float column, float foreground, float background);
void DrawStatusLine();
std::string FileFailureText(dosfile::FileCode code, std::string_view doing, std::string_view name);
// DoorInput by the session's settings (allowedKeys, noEcho, noLineEnd, which
// it sets back to 0 when it was 1), leaving the text in inputText.
void DoorInput(std::string_view prompt, float lineEnds, float maxLength, float colour);
