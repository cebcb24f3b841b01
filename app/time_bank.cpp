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
void KitFailure(int code) {
  if (FailureHandler::passesOver(code)) return;
  TellSysop(FileFailureText(code, "using", "a display file"));
  EndWithLine(FailureLine(code));
}

std::string ReadEventLine() {
  std::string line;
  const dosfile::FileCode code = dosfile::readLine(kConfigFile, line);
  dosfile::closeFile(kConfigFile);
  // Without a fifth line the door cannot know its event window; it says why
  // and returns the caller to the board instead of guessing.
  if (code != dosfile::kOk) {
    TellSysop(code == dosfile::kInputPastEnd
                  ? "The configuration file has no line 5 (the time bank's event line, "
                    "\"HH:MM N\") (Program Error # 62)"
                  : "Reading line 5 of the configuration file: " +
                        FileFailureText(dosfile::codeNumber(code), "reading", "it"));
    EndWithLine(FailureLine(dosfile::codeNumber(code)));
  }
  return line;
}

void MaintenanceCheck() {
  if (FileExists(kMaintenanceLock) == 0) return;
  PrintCodes("Due To Sysop Maintenence Advanced Clepsyra is", 1);
  PrintCodes("        Not Available at this time.          ", 1);
  PrintCodes("  Please Try Again Later -- Thank You        ", 1);
  PrintCodes("         Returning to BBS.....               ", 1);
  DoorClose();
}

}  // namespace

// The 30 lines of the settings file. A missing file reads as file number -1
// (52 at the first read), a short one fails with 62; both end the session.
Limits ReadSettings(FailureHandler& failures, std::string_view eventLine) {
  int code = 0;
  const int number = OpenFile(kSettingsFileName, "I", 0, 0, code, door().networkMode == 1);
  const std::string name(kSettingsFileName);
  if (number < 1) {
    // A missing file is no open at all: the first read's 52 ends the call.
    const int notOpen = dosfile::codeNumber(dosfile::kBadFileNumber);
    failures.fail(FailureLine(notOpen), "opening " + name + " in the door directory: " +
                                            "no such file (Program Error # " +
                                            std::to_string(notOpen) + ")");
  }
  failures.check(code);
  std::array<std::string, kSettingsLines> lines;
  int read = 0;
  for (std::string& line : lines) {
    const dosfile::FileCode got = dosfile::readLine(number, line);
    if (got == dosfile::kInputPastEnd) {
      failures.fail(FailureLine(dosfile::codeNumber(got)),
                    name + " has " + std::to_string(read) + " lines, " +
                        std::to_string(kSettingsLines) + " needed (Program Error # " +
                        std::to_string(dosfile::codeNumber(got)) + ")");
    }
    failures.check(got);
    ++read;
  }
  failures.check(dosfile::closeFile(number));
  // Lines that cannot be what they hold are read by the file's rules all
  // the same; the sysop hears which and what they were read as.
  for (const std::string& problem : SettingsProblems(lines)) {
    std::string told = name;
    told += " ";
    told += problem;
    told += ".";
    LogForSysop(told);
  }
  if (const std::string problem = EventLineProblem(eventLine); !problem.empty())
    LogForSysop("The configuration file's " + problem + ".");
  Limits limits = ParseSettings(lines);
  limits.event = ParseEventLine(eventLine);
  return limits;
}

namespace {

bool CallerHasAnsi() {
  return CallerHasAnsi(door());
}

float AmountInput(bool deposit) {
  if (CallerHasAnsi()) {
    WriteAt("How Much Do You Wish To ", 16, 41, 14, 4);
    WriteAt(deposit ? "Deposit ----> " : "Withdraw ---> ", 17, 41, 14, 4);
    GotoRowCol(17, 55);
    door().inputColor = 15;
    SetAnsiColour(15, 4);
  } else {
    PrintCodes(
        deposit ? "How Much Do You Wish To Deposit -->" : "How Much Do You Wish To Withdraw --->",
        0);
  }
  door().noEcho = 0;
  door().allowedKeys = kAmountKeys;
  DoorInput("", 0, 3, 14);
  door().allowedKeys = door().allKeys;
  SetAnsiColour(7, 0);
  return NumericValue(door().inputText);
}

}  // namespace

// A deposit or withdrawal that the bank's rules take is tried against what the
// board can take back or give before it counts; on a board that cannot, the
// caller is told how much it could.
void DepositDialogue(TimeBankState& state) {
  const float amount = AmountInput(true);
  TimeBankState trial = state;
  const std::vector<std::string_view> messages = ApplyDeposit(trial, amount, MinutesLeft());
  if (!messages.empty()) {
    for (std::string_view message : messages) ShowSorry(message);
    return;
  }
  const NetBounds bounds = BoardNetBounds();
  if (trial.netChange < bounds.lowest) {
    ShowSorry(BoardRefusal(true, state.netChange - bounds.lowest));
    return;
  }
  state = trial;
}

void WithdrawalDialogue(TimeBankState& state) {
  const float amount = AmountInput(false);
  TimeBankState trial = state;
  const std::vector<std::string_view> messages = ApplyWithdrawal(trial, amount);
  if (!messages.empty()) {
    for (std::string_view message : messages) ShowSorry(message);
    return;
  }
  const NetBounds bounds = BoardNetBounds();
  if (trial.netChange > bounds.highest) {
    ShowSorry(BoardRefusal(false, bounds.highest - state.netChange));
    return;
  }
  state = trial;
}

namespace {

int MenuChoice() {
  door().noLineEnd = 1;
  door().noEcho = 1;
  door().allowedKeys = kMenuKeys;
  DoorInput("", 0, -1, 14);
  door().allowedKeys = door().allKeys;
  return static_cast<int>(NumericValue(door().inputText));
}

}  // namespace

void MenuLoop(TimeBankState& state) {
  for (;;) {
    MenuPassLimits(state);
    const float minutesShown = MinutesLeft() + state.netChange;
    if (CallerHasAnsi()) {
      MenuScreenFull(state, minutesShown);
      GotoRowCol(16, 62);
      state.redrawMenu = false;
    } else {
      MenuScreenPlain(state, minutesShown);
    }
    switch (MenuChoice()) {
      case 1:
        return;
      case 2:
        DepositDialogue(state);
        break;
      case 3:
        WithdrawalDialogue(state);
        break;
      case 4:
        if (CallerHasAnsi())
          LimitsScreenFull(state.limits);
        else
          LimitsScreenPlain(state.limits);
        state.redrawMenu = true;
        break;
      default:
        break;  // Enter alone: the menu again
    }
  }
}

namespace {

// A notice the caller reads before he goes back: its lines, then any key.
void KeyNotice(std::initializer_list<std::string_view> lines) {
  ClearScreen();
  for (std::string_view line : lines) PrintCodes(line, 1);
  door().noLineEnd = 0;
  door().noEcho = 1;
  DoorInput("", 0, -1, 14);
}

void FullNotice() {
  KeyNotice({"The Database is full, we can not open any more",
             "new accounts, your deposit time will be returned",
             "to you.... Press a key to continue"});
}

// The save taken back in the closing steps, which must go on whatever
// happens: every failure is a false, none ends the session.
bool TakeBackQuietly(AccountFile& saved) {
  struct Refused {};
  FailureHandler quiet([](std::string_view) { throw Refused{}; });
  try {
    // The intent goes under the take-back's own lock: no settling after a
    // crash can then take the same save back again.
    return TakeBackAccount(saved, quiet, FinishHandbackIntent);
  } catch (const Refused&) {
    return false;
  }
}

// The board's files could not be written: nothing of the call's deposits
// and withdrawals counts, and the caller hears it before he is back.
// The words fit the cause: a board busy with his record is worth another
// try, a record that is not his is the sysop's to mend.
void NotHandedBackNotice() {
  switch (LastHandbackTrouble()) {
    case HandbackTrouble::Busy:
      KeyNotice({"The BBS is busy with your user record just now, so",
                 "your time and your account stay as they were;", "try again on a later call.",
                 "Press a key to continue"});
      return;
    case HandbackTrouble::NotTheCaller:
      KeyNotice({"The BBS handed this door another caller's record, so",
                 "your time and your account stay as they were.",
                 "Please tell the sysop. Press a key to continue"});
      return;
    case HandbackTrouble::Files:
      break;
  }
  KeyNotice({"The BBS's files can not be written just now, so",
             "your time and your account stay as they were.", "Press a key to continue"});
}

// The board cannot take minutes back in this call (found at the start): the
// caller hears it before he chooses anything.
void BoardClosedNotice() {
  KeyNotice({"The BBS can not take your minutes back or give",
             "you more in this call: deposits and withdrawals",
             "are closed. Press a key to continue"});
}

// The save could not apply all of the call's change (the sysop took minutes
// during the call that a withdrawal counted on): the caller hears what was
// applied, which is what his time now holds.
void PartlyAppliedNotice(CallChange asked, CallChange applied) {
  if (asked.deposited == applied.deposited && asked.withdrawn == applied.withdrawn) return;
  const std::string moved = std::to_string(std::lround(applied.deposited)) +
                            " minutes deposited and " +
                            std::to_string(std::lround(applied.withdrawn)) + " withdrawn";
  KeyNotice({"Your account changed during this call, so only", moved + " were applied.",
             "Press a key to continue"});
}

void Goodbye() {
  ClearScreen();
  PrintCodes("Thank You for using .....", 1);
  for (int i = 0; i < 3; ++i) PrintCodes(" ", 1);
  PrintCodes("                 Advanced Clepsyra V1.0", 1);
  for (int i = 0; i < 3; ++i) PrintCodes(" ", 1);
  door().closingLine1 = ReloadLine(door().board);
  door().closingLine2 = " ";
}

}  // namespace

void TimeBankMain(std::string_view commandTail) {
  // The door's words for the sysop are kept beside its other files, where
  // the sysop looks first; the journal keeps its strict line format.
  TheDoor().sysopLogPath = std::string(kSysopLogFileName);
  DoorStart(commandTail);
  door().programName = "Advanced Clepsyra";
  door().programVersion = "1.0";
  DoorCls();
  const std::string eventLine = ReadEventLine();
  MaintenanceCheck();
  SharedDirectory shared;
  PrepareSharedDirectory(shared);

  // From here on every failure code goes through the handler.
  FailureHandler failures(EndWithLine, TellSysop);
  SetFailureHandler(KitFailure);
  std::string opening = "clpsyr1";
  DisplayFile(opening, 1, 0, 0);

  TimeBankState state;
  state.limits = ReadSettings(failures, eventLine);
  state.callerName = door().userName.substr(0, 30);
  state.redrawMenu = true;
  state.accountChanged = false;
  state.netChange = 0;

  Clock& clock = theClock();
  state.startHour = static_cast<int>(clock.secondsSinceMidnight() / 3600) % 24;

  AccountFile accounts;
  accounts.lockingOn = state.limits.lockingOn;
  accounts.node = std::to_string(static_cast<long>(door().nodeNumber));
  {
    const StallWatch::Step step(shared.watch.get(), CallerSecondsLeft());
    OpenAccountFile(accounts, state.callerName, failures);
  }
  ReportAccountFileCaching(shared, accounts.fileNumber);
  state.balance = accounts.record.count;
  OpenAllowances(state, accounts.record, accounts.accountNumber != 0, clock.dateText(),
                 static_cast<float>(std::floor(clock.secondsSinceMidnight() / 60)));
  // The session's start stamps the account, so that the next session knows
  // which day's totals and which hour's allowance it carries.
  const std::string stampDate = clock.dateText();
  const std::string stampTime = clock.timeText();

  door().displayCommand = "PRES";
  TextService();
  if (!door().handbackRefused.empty()) BoardClosedNotice();
  MenuLoop(state);

  // The account and the board's minutes move together: the board's files
  // are written beside the old ones first, then the account is saved, and
  // the closing steps put the files in place (or take the save back). A
  // call that must end while a step here has not returned leaves without it.
  const StallWatch::Step step(shared.watch.get(), CallerSecondsLeft());
  if (state.accountChanged) {
    if (!PrepareHandback(state.netChange)) {
      CloseAccountFile(accounts, failures);
      NotHandedBackNotice();
      Goodbye();
      DoorClose();
    }
    const AccountRecord account = AccountToWrite(state, stampDate, stampTime);
    const SaveOutcome outcome = SaveAccount(accounts, account, ChangeOfCall(state), failures);
    if (outcome == SaveOutcome::Written) {
      // What the save applied: the same as the menu's NetChange unless the
      // sysop took minutes during the call that a withdrawal counted on.
      AccountFile saved = accounts;
      saved.fileNumber = 0;  // closed by then: the take-back opens it again
      CommitHandback(accounts.lastSave.netChange,
                     [saved]() mutable { return TakeBackQuietly(saved); });
      PartlyAppliedNotice(ChangeOfCall(state), accounts.lastSave.applied);
    } else if (outcome == SaveOutcome::NotHandedBack) {
      CancelHandback();
      CloseAccountFile(accounts, failures);
      NotHandedBackNotice();
      Goodbye();
      DoorClose();
    } else {
      CancelHandback();
      FullNotice();
    }
  }
  CloseAccountFile(accounts, failures);
  Goodbye();
  DoorClose();
}
