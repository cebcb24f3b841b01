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
#include "platform/clock.h"
#include "platform/files/file_codes.h"
#include "platform/files/file_table.h"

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
std::string FailureLine(dosfile::FileCode code);

// What the time bank does with the failure code of each file, lock and I/O
// operation. endSession shows its line and ends the door (DoorClose); it never
// returns normally.
class FailureHandler {
 public:
  explicit FailureHandler(std::function<void(std::string_view line)> endSession);
  // tellSysop hears every failure in the sysop's words (the file, what was
  // being done, the system's reason, the code) before the session ends; the
  // file table's last failure gives the file and the reason.
  FailureHandler(std::function<void(std::string_view line)> endSession,
                 const dosfile::FileTable& files,
                 std::function<void(std::string_view text)> tellSysop);
  // Ok goes on; 70 (refused or locked by another node) and 63 (bad record
  // number) are passed over: stored in errorCode and returned, so the caller
  // can go on as if the step had succeeded or tell it from success. Any other
  // code ends the session with the failure line.
  dosfile::FileCode check(dosfile::FileCode code);
  // Whether check passes the code over rather than ending the session.
  static bool passesOver(dosfile::FileCode code);
  // The writes of the save procedure: any failure, 70 included, ends the session.
  void checkWrite(dosfile::FileCode code);
  // Ends the session with a line of its own; sysopText is what the sysop
  // hears (the line itself when empty).
  [[noreturn]] void fail(std::string_view line, std::string_view sysopText = {});

  dosfile::FileCode errorCode = dosfile::FileCode::Ok;  // the last code passed over

 private:
  // What tellSysop hears of a code ("" without a tellSysop).
  std::string sysopText(dosfile::FileCode code, std::string_view doing) const;

  std::function<void(std::string_view line)> endSession_;
  std::function<void(std::string_view text)> tellSysop_;
  const dosfile::FileTable* files_ = nullptr;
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

// The open account file and where the caller's account is, with what it
// works through: the file table its number is open in and the clock that
// stamps the journal and times the wait for the header lock. A call adds
// what the door does meanwhile (whileWaiting, tellSettled, recordIntent); a
// tool that runs no call leaves them empty.
struct AccountFile {
  AccountFile(dosfile::FileTable& files, Clock& clock) : files(files), clock(clock) {}

  dosfile::FileTable& files;
  Clock& clock;
  int fileNumber = 0;
  // The door's files are shared by several nodes (NETWORK): reads and writes
  // honour their region locks.
  bool networkMode = false;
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

  // Runs between two tries at the header lock; it may end the session (a
  // hang-up, an end signal, the caller's time), nothing written by then.
  std::function<void()> whileWaiting;
  // Hears each call settled at the open, in the sysop's words.
  std::function<void(const std::string& line)> tellSettled;
  // Puts the call's intent on the disk before its save writes anything (the
  // net change and the save's own words for a settling); false when it
  // cannot, and the save writes nothing.
  std::function<bool(float netChange, const std::string& account)> recordIntent;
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
