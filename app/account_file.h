// The shared account file "Clepsyra.dat" and the time bank's failure handler:
// creation, the header read under the header lock, the lookup of the caller
// and the save procedure with its record locks.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bank_logic.h"
#include "app/journal.h"
#include "kit/door/door.h"
#include "platform/files/file_codes.h"

inline constexpr std::string_view kAccountFileName = "Clepsyra.dat";
// The door's log of what went wrong, in words for the sysop (one dated line
// each); the journal Clepsyra.log keeps the saves alone.
inline constexpr std::string_view kSysopLogFileName = "Clepsyra.err";
inline constexpr std::string_view kDamagedAccountFile =
    "The account file Clepsyra.dat is damaged - Please report to sysop!";
// The end of a call whose node could not have the account file's header
// within kHeaderLockWaitSeconds: another process keeps it locked.
inline constexpr std::string_view kAccountsBusy = "The accounts are busy - Please try again later!";
// The start of a call whose caller's account is open on another node (one
// caller on two nodes at once): he goes back to the board with his time.
inline constexpr std::string_view kAccountInUse =
    "Your account is open on another node - Please try again later!";
// Where a call holds its account open: one byte per record, far past any
// record (32767 of 56 bytes), locked on the account file from the lookup to
// the end of the save, and let go by the close or the process's end.
inline constexpr long kAccountInUseBase = 1L << 30;
// clepsyra-accounts waits as long for the same lock.
inline constexpr double kHeaderLockWaitSeconds = 30;
inline constexpr long kHeaderRetryPauseMs = 5;

// "Program Error #", the code with its leading blank, " Program aborting...".
std::string FailureLine(int code);

// What the time bank does with the failure code of each file, lock and I/O
// operation. endSession shows its line and ends the door (DoorClose); it never
// returns normally.
class FailureHandler {
 public:
  // tellSysop, when given, hears every failure in the sysop's words (the
  // file, what was being done, the system's reason, the code) before the
  // session ends.
  explicit FailureHandler(std::function<void(std::string_view line)> endSession,
                          std::function<void(std::string_view text)> tellSysop = nullptr);
  // 0 goes on; 70 (refused or locked by another node) and 63 (bad record
  // number) are passed over: stored in errorCode and returned, so the caller
  // can go on as if the step had succeeded or tell it from success. Any other
  // code ends the session with the failure line.
  int check(int code);
  int check(dosfile::FileCode code) { return check(dosfile::codeNumber(code)); }
  // Whether check passes the code over rather than ending the session.
  static bool passesOver(int code);
  // The writes of the save procedure: any failure, 70 included, ends the session.
  void checkWrite(int code);
  void checkWrite(dosfile::FileCode code) { checkWrite(dosfile::codeNumber(code)); }
  // Ends the session with a line of its own; sysopText is what the sysop
  // hears (the line itself when empty).
  [[noreturn]] void fail(std::string_view line, std::string_view sysopText = {});

  int errorCode = 0;  // the last code passed over

 private:
  std::function<void(std::string_view line)> endSession_;
  std::function<void(std::string_view text)> tellSysop_;
};

// What the last save did, as its journal line tells it.
struct SavedChange {
  bool written = false;  // a record was written (not a full file)
  long record = 0;
  float balanceBefore = 0;
  float balanceAfter = 0;
  CallChange applied;        // deposits and withdrawals as applied
  float netChange = 0;       // what to add to the caller's time
  std::string bytesBefore;   // the record as it stood before the save
  std::string bytesWritten;  // and as the save wrote it
};

// The open account file and where the caller's account is.
struct AccountFile {
  int fileNumber = 0;
  bool lockingOn = false;  // several nodes: header and record locks are taken
  long recordCount = 0;    // RecordCount as read at start
  long accountNumber = 0;  // the caller's record, 0 while he has none
  AccountRecord record;    // his record as found (Balance 0, "01/01/01", "25:00" when not)
  std::string node = "1";  // who saves, as the journal names it
  std::string journal = std::string(kJournalFileName);
  // Where the account file is, and the intent files of ending calls beside
  // it ("" the current directory).
  std::string directory;
  SavedChange lastSave;
};

// Creates the file when missing, opens it (shared), reads the header under
// the header lock (settling the calls that ended unfinished) and looks the
// caller up. A damaged header, a damaged balance and an account that another
// node holds open end the session before anything is written.
void OpenAccountFile(AccountFile& file, std::string_view callerName, FailureHandler& failures);

// NotHandedBack: the board's files or the call's intent could not be made
// for what the save would apply (told); nothing is written.
enum class SaveOutcome { Written, FileFull, NotHandedBack };

// Writes the caller's account: his own record, else the first free one
// (Balance 0), else a new record at the end. FileFull when the file already
// has 32767 records and none is free: nothing is written. The call's change
// is applied to the record as it stands under the header lock (so a change
// the sysop made meanwhile stays), its journal line goes on the disk first
// and the record after it, both synced before the header lock is released.
// A journal or a record that cannot be written ends the session through the
// failure handler with nothing changed. file.lastSave tells what was done.
SaveOutcome SaveAccount(AccountFile& file, const AccountRecord& account, CallChange change,
                        FailureHandler& failures);

// Undoes the last save, when the board's file could not be written after it:
// the balance and the day's totals go back by what that save applied, to the
// account as it stands now, journaled as "taken-back". Nothing to do (false)
// when the last save wrote nothing. The account file is opened again (in the
// current directory) when it was closed since.
// underLock runs once the take-back is on the disk, before the header lock
// goes (the call's intent is let go there, so that no settling after a
// crash takes the same save back again).
bool TakeBackAccount(AccountFile& file, FailureHandler& failures,
                     const std::function<void()>& underLock = {});

// Settles the calls that ended between their save and the board's files (a
// kill, a crash, a power cut): every intent file in file.directory whose
// process is gone. Where the board's new file was put in place the save
// stands; where it was not, what the save moved is put back as far as it
// reached the account file; each is journaled (kept-after-crash,
// taken-back-after-crash) and its leftover new files removed. The caller
// holds the header lock (header is the header read under it). Gives one line
// for the sysop per call settled.
std::vector<std::string> SettleUnfinishedCalls(AccountFile& file, const AccountRecord& header,
                                               FailureHandler& failures);

// A record that no save can have written: a balance below 0 or above what
// the field holds (a flipped bit). The door refuses it and --check names it.
bool BalanceIsDamaged(const AccountRecord& record);

// The write of one existing record by whoever holds the header lock (the
// sysop's tools): the journal line first, the record, then the file synced;
// a failure takes back what went before and ends through the handler.
// before is the record's bytes as read under the lock.
void CommitAccountRecord(AccountFile& file, const AccountRecord& header, long slot,
                         const std::string& before, const std::string& bytes,
                         const JournalEntry& entry, FailureHandler& failures);

void CloseAccountFile(AccountFile& file, FailureHandler& failures);
