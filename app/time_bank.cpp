// The door's main program: start, maintenance check, settings, the caller's
// account, the menu loop, the save and the goodbye.
#include "app/time_bank.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/account_file.h"
#include "app/bank_logic.h"
#include "app/call_account_file.h"
#include "app/screens.h"
#include "app/shared_directory.h"
#include "kit/door/door.h"
#include "kit/session/boards.h"
#include "kit/session/handback.h"
#include "kit/session/session.h"
#include "kit/terminal/terminal.h"
#include "platform/clock.h"
#include "platform/files/dos_files.h"
#include "sys/sys.h"

namespace {

constexpr int kConfigFile = 1;  // left open by DoorStart after its fourth line
constexpr std::string_view kMaintenanceLock = "Lockfile.dat";
constexpr std::string_view kMenuKeys = "1234";
constexpr std::string_view kAmountKeys = "0123456789";

[[noreturn]] void EndWithLine(std::string_view line) {
  PrintCodes(line, 1);
  DoorClose();
}

// The kit's own file failures (a display file that cannot be read, the
// screen save file) meet the same rule as the time bank's: 70 and 63 are
// passed over, every other code ends the session with the failure line.
void KitFailure(dosfile::FileCode code) {
  if (FailureHandler::passesOver(code)) return;
  TellSysop(FileFailureText(code, "using", "a display file"));
  EndWithLine(FailureLine(code));
}

std::string ReadEventLine(dosfile::FileTable& files) {
  std::string line;
  const dosfile::FileCode code = files.readLine(kConfigFile, line);
  files.closeFile(kConfigFile);
  // Without a fifth line the door cannot know its event window; it says why
  // and returns the caller to the board instead of guessing.
  if (code != dosfile::FileCode::Ok) {
    TellSysop(code == dosfile::FileCode::InputPastEnd
                  ? "The configuration file has no line 5 (the time bank's event line, "
                    "\"HH:MM N\") (Program Error # 62)"
                  : "Reading line 5 of the configuration file: " +
                        FileFailureText(files.lastFailure(), code, "reading", "it"));
    EndWithLine(FailureLine(code));
  }
  return line;
}

void MaintenanceCheck(Door& call) {
  if (FileExists(call, kMaintenanceLock) == 0) return;
  PrintCodes(call, "Due To Sysop Maintenence Advanced Clepsyra is", 1);
  PrintCodes(call, "        Not Available at this time.          ", 1);
  PrintCodes(call, "  Please Try Again Later -- Thank You        ", 1);
  PrintCodes(call, "         Returning to BBS.....               ", 1);
  DoorClose();
}

}  // namespace

// The 30 lines of the settings file. A missing file reads as file number -1
// (52 at the first read), a short one fails with 62; both end the session.
Limits ReadSettings(Door& call, FailureHandler& failures, std::string_view eventLine) {
  const OpenedFile opened =
      call.system.OpenFile(kSettingsFileName, "I", 0, 0, call.session.networkMode);
  const int number = opened.number;
  const std::string name(kSettingsFileName);
  if (number < 1) {
    // A missing file is no open at all: the first read's 52 ends the call.
    const dosfile::FileCode notOpen = dosfile::FileCode::BadFileNumber;
    failures.fail(FailureLine(notOpen), "opening " + name + " in the door directory: " +
                                            "no such file (Program Error # " +
                                            std::to_string(dosfile::codeNumber(notOpen)) + ")");
  }
  failures.check(opened.code);
  std::array<std::string, kSettingsLines> lines;
  int read = 0;
  for (std::string& line : lines) {
    const dosfile::FileCode got = call.files.readLine(number, line);
    if (got == dosfile::FileCode::InputPastEnd) {
      failures.fail(FailureLine(got), name + " has " + std::to_string(read) + " lines, " +
                                          std::to_string(kSettingsLines) +
                                          " needed (Program Error # " +
                                          std::to_string(dosfile::codeNumber(got)) + ")");
    }
    failures.check(got);
    ++read;
  }
  failures.check(call.files.closeFile(number));
  // Lines that cannot be what they hold are read by the file's rules all
  // the same; the sysop hears which and what they were read as.
  for (const std::string& problem : SettingsProblems(lines)) {
    std::string told = name;
    told += " ";
    told += problem;
    told += ".";
    LogForSysop(call, told);
  }
  if (const std::string problem = EventLineProblem(eventLine); !problem.empty())
    LogForSysop(call, "The configuration file's " + problem + ".");
  Limits limits = ParseSettings(lines);
  limits.event = ParseEventLine(eventLine);
  return limits;
}

namespace {

float AmountInput(Door& call, bool deposit) {
  if (CallerHasAnsi(call.session)) {
    WriteAt(call, "How Much Do You Wish To ", 16, 41, 14, 4);
    WriteAt(call, deposit ? "Deposit ----> " : "Withdraw ---> ", 17, 41, 14, 4);
    GotoRowCol(call, 17, 55);
    call.session.inputColor = 15;
    SetAnsiColour(call, 15, 4);
  } else {
    PrintCodes(
        call,
        deposit ? "How Much Do You Wish To Deposit -->" : "How Much Do You Wish To Withdraw --->",
        0);
  }
  call.session.noEcho = false;  // the echo the kit's pause prompts follow too
  const std::string amount =
      DoorInput(call, {.maxLength = 3, .colour = 14, .allowedKeys = kAmountKeys});
  SetAnsiColour(call, 7, 0);
  return NumericValue(amount);
}

}  // namespace

// A deposit or withdrawal that the bank's rules take is tried against what the
// board can take back or give before it counts; on a board that cannot, the
// caller is told how much it could.
void DepositDialogue(Door& call, TimeBankState& state) {
  const float amount = AmountInput(call, true);
  TimeBankState trial = state;
  const std::vector<std::string_view> messages =
      ApplyDeposit(trial, amount, MinutesLeft(call.session, call.clocks.clock()));
  if (!messages.empty()) {
    for (std::string_view message : messages) ShowSorry(call, message);
    return;
  }
  const NetBounds bounds = BoardNetBounds(call.session);
  if (trial.netChange < bounds.lowest) {
    ShowSorry(call, BoardRefusal(true, state.netChange - bounds.lowest));
    return;
  }
  state = trial;
}

void WithdrawalDialogue(Door& call, TimeBankState& state) {
  const float amount = AmountInput(call, false);
  TimeBankState trial = state;
  const std::vector<std::string_view> messages = ApplyWithdrawal(trial, amount);
  if (!messages.empty()) {
    for (std::string_view message : messages) ShowSorry(call, message);
    return;
  }
  const NetBounds bounds = BoardNetBounds(call.session);
  if (trial.netChange > bounds.highest) {
    ShowSorry(call, BoardRefusal(false, bounds.highest - state.netChange));
    return;
  }
  state = trial;
}

namespace {

int MenuChoice(Door& call) {
  call.session.noEcho = true;  // the echo the kit's pause prompts follow too
  return static_cast<int>(NumericValue(DoorInput(call, {.maxLength = -1,
                                                        .colour = 14,
                                                        .allowedKeys = kMenuKeys,
                                                        .noEcho = true,
                                                        .noLineEnd = true})));
}

}  // namespace

void MenuLoop(Door& call, TimeBankState& state) {
  for (;;) {
    MenuPassLimits(state);
    const float minutesShown = MinutesLeft(call.session, call.clocks.clock()) + state.netChange;
    if (CallerHasAnsi(call.session)) {
      MenuScreenFull(call, state, minutesShown);
      GotoRowCol(call, 16, 62);
      state.redrawMenu = false;
    } else {
      MenuScreenPlain(call, state, minutesShown);
    }
    switch (MenuChoice(call)) {
      case 1:
        return;
      case 2:
        DepositDialogue(call, state);
        break;
      case 3:
        WithdrawalDialogue(call, state);
        break;
      case 4:
        if (CallerHasAnsi(call.session))
          LimitsScreenFull(call, state.limits);
        else
          LimitsScreenPlain(call, state.limits);
        state.redrawMenu = true;
        break;
      default:
        break;  // Enter alone: the menu again
    }
  }
}

namespace {

// A notice the caller reads before he goes back: its lines, then any key.
void KeyNotice(Door& call, std::initializer_list<std::string_view> lines) {
  ClearScreen(call);
  for (std::string_view line : lines) PrintCodes(call, line, 1);
  call.session.noEcho = true;  // the echo the kit's pause prompts follow too
  DoorInput(call, {.maxLength = -1, .colour = 14, .noEcho = true});
}

void FullNotice(Door& call) {
  KeyNotice(call, {"The Database is full, we can not open any more",
                   "new accounts, your deposit time will be returned",
                   "to you.... Press a key to continue"});
}

// The save taken back in the closing steps, which must go on whatever
// happens: every failure is a false, none ends the session.
bool TakeBackQuietly(Door& call, AccountFile& saved) {
  struct Refused {};
  FailureHandler quiet([](std::string_view) { throw Refused{}; });
  try {
    // The intent goes under the take-back's own lock: no settling after a
    // crash can then take the same save back again.
    return TakeBackAccount(saved, quiet, [&call] { FinishHandbackIntent(call); });
  } catch (const Refused&) {
    return false;
  }
}

// The board's files could not be written: nothing of the call's deposits
// and withdrawals counts, and the caller hears it before he is back.
// The words fit the cause: a board busy with his record is worth another
// try, a record that is not his is the sysop's to mend.
void NotHandedBackNotice(Door& call) {
  switch (LastHandbackTrouble(call)) {
    case HandbackTrouble::Busy:
      KeyNotice(call, {"The BBS is busy with your user record just now, so",
                       "your time and your account stay as they were;",
                       "try again on a later call.", "Press a key to continue"});
      return;
    case HandbackTrouble::NotTheCaller:
      KeyNotice(call, {"The BBS handed this door another caller's record, so",
                       "your time and your account stay as they were.",
                       "Please tell the sysop. Press a key to continue"});
      return;
    case HandbackTrouble::Files:
      break;
  }
  KeyNotice(call, {"The BBS's files can not be written just now, so",
                   "your time and your account stay as they were.", "Press a key to continue"});
}

// The board cannot take minutes back in this call (found at the start): the
// caller hears it before he chooses anything.
void BoardClosedNotice(Door& call) {
  KeyNotice(call, {"The BBS can not take your minutes back or give",
                   "you more in this call: deposits and withdrawals",
                   "are closed. Press a key to continue"});
}

// The save could not apply all of the call's change (the sysop took minutes
// during the call that a withdrawal counted on): the caller hears what was
// applied, which is what his time now holds.
void PartlyAppliedNotice(Door& call, CallChange asked, CallChange applied) {
  if (asked.deposited == applied.deposited && asked.withdrawn == applied.withdrawn) return;
  const std::string moved = std::to_string(std::lround(applied.deposited)) +
                            " minutes deposited and " +
                            std::to_string(std::lround(applied.withdrawn)) + " withdrawn";
  KeyNotice(call, {"Your account changed during this call, so only", moved + " were applied.",
                   "Press a key to continue"});
}

void Goodbye(Door& call) {
  ClearScreen(call);
  PrintCodes(call, "Thank You for using .....", 1);
  for (int i = 0; i < 3; ++i) PrintCodes(call, " ", 1);
  PrintCodes(call, "                 Advanced Clepsyra V1.0", 1);
  for (int i = 0; i < 3; ++i) PrintCodes(call, " ", 1);
  call.session.closingLine1 = ReloadLine(call.session.board);
  call.session.closingLine2 = " ";
}

}  // namespace

void TimeBankMain(Door& call, std::string_view commandTail) {
  // The door's words for the sysop are kept beside its other files, where
  // the sysop looks first; the journal keeps its strict line format.
  call.sysopLogPath = std::string(kSysopLogFileName);
  DoorStart(call, commandTail);
  call.session.programName = "Advanced Clepsyra";
  call.session.programVersion = "1.0";
  DoorCls(call);
  const std::string eventLine = ReadEventLine(call.files);
  MaintenanceCheck(call);
  SharedDirectory shared;
  PrepareSharedDirectory(call, shared);

  // From here on every failure code goes through the handler.
  FailureHandler failures(EndWithLine, call.files,
                          [&call](std::string_view text) { TellSysop(call, text); });
  SetFailureHandler(call, KitFailure);
  std::string opening = "clpsyr1";
  DisplayFile(call, opening, 1, 0, 0);

  TimeBankState state;
  state.limits = ReadSettings(call, failures, eventLine);
  state.callerName = call.session.userName.substr(0, 30);
  state.redrawMenu = true;
  state.accountChanged = false;
  state.netChange = 0;

  Clock& clock = call.clocks.clock();
  state.startHour = static_cast<int>(clock.secondsSinceMidnight() / 3600) % 24;

  AccountFile accounts = CallAccountFile(call, clock);
  accounts.lockingOn = state.limits.lockingOn;
  accounts.node = std::to_string(static_cast<long>(call.session.nodeNumber));
  {
    const StallWatch::Step step(shared.watch.get(), CallerSecondsLeft(call.session, clock));
    OpenAccountFile(accounts, state.callerName, failures);
  }
  ReportAccountFileCaching(call.files, shared, accounts.fileNumber);
  state.balance = accounts.record.count;
  OpenAllowances(state, accounts.record, accounts.accountNumber != 0, clock.dateText(),
                 static_cast<float>(std::floor(clock.secondsSinceMidnight() / 60)));
  // The session's start stamps the account, so that the next session knows
  // which day's totals and which hour's allowance it carries.
  const std::string stampDate = clock.dateText();
  const std::string stampTime = clock.timeText();

  call.session.displayCommand = "PRES";
  TextService(call);
  if (!call.session.handbackRefused.empty()) BoardClosedNotice(call);
  MenuLoop(call, state);

  // The account and the board's minutes move together: the board's files
  // are written beside the old ones first, then the account is saved, and
  // the closing steps put the files in place (or take the save back). A
  // call that must end while a step here has not returned leaves without it.
  const StallWatch::Step step(shared.watch.get(), CallerSecondsLeft(call.session, clock));
  if (state.accountChanged) {
    if (!PrepareHandback(call, state.netChange)) {
      CloseAccountFile(accounts, failures);
      NotHandedBackNotice(call);
      Goodbye(call);
      DoorClose();
    }
    const AccountRecord account = AccountToWrite(state, stampDate, stampTime);
    const SaveOutcome outcome = SaveAccount(accounts, account, ChangeOfCall(state), failures);
    if (outcome == SaveOutcome::Written) {
      // What the save applied: the same as the menu's NetChange unless the
      // sysop took minutes during the call that a withdrawal counted on.
      AccountFile saved = accounts;
      saved.fileNumber = 0;  // closed by then: the take-back opens it again
      CommitHandback(call, accounts.lastSave.netChange,
                     [&call, saved]() mutable { return TakeBackQuietly(call, saved); });
      PartlyAppliedNotice(call, ChangeOfCall(state), accounts.lastSave.applied);
    } else if (outcome == SaveOutcome::NotHandedBack) {
      CancelHandback(call);
      CloseAccountFile(accounts, failures);
      NotHandedBackNotice(call);
      Goodbye(call);
      DoorClose();
    } else {
      CancelHandback(call);
      FullNotice(call);
    }
  }
  CloseAccountFile(accounts, failures);
  Goodbye(call);
  DoorClose();
}
