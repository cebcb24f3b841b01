// clepsyra-accounts: a read-only report of the shared account file for the
// sysop, safe while callers are on. It takes the header lock as a node does
// while it reads the header, reads the accounts with the same lock tests as a
// node's reads, and never writes a byte.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/account_file.h"
#include "app/bank_logic.h"
#include "app/journal.h"
#include "platform/files/dos_files.h"

namespace accounts {

// Exit codes of the tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitDamaged = 1;     // --check found damage
inline constexpr int kExitUsage = 2;       // a wrong argument
inline constexpr int kExitUnreadable = 3;  // missing, unreadable, or its header stays locked
inline constexpr int kExitRefused = 4;     // a change refused: no such account, out of range

// The sysop's changes to an account.
enum class Change { None, Give, Take, Rename, Merge, ResetDay };

enum class SortKey { Record, Name, Balance, Date };

struct Options {
  std::string path = std::string(kAccountFileName);
  SortKey sort = SortKey::Record;
  bool reverse = false;
  std::string nameContains;  // case-insensitive, as the name prints (UTF-8)
  std::optional<long> minimumBalance;
  bool onlyWithBalance = false;  // Balance not 0
  bool check = false;
  bool journal = false;           // show the journal instead of the accounts
  std::string since;              // --since: journal lines from this date on ("YYYY-MM-DD")
  std::vector<std::string> logs;  // --log: the journals to read, oldest first
  // A change: which account (by exact name or record number), what, and how.
  Change change = Change::None;
  long changeMinutes = 0;   // --give, --take
  std::string newName;      // --rename (UTF-8 as typed)
  long mergeFrom = 0;       // --merge: the record whose balance moves over
  std::string accountName;  // --account (UTF-8 as typed)
  long accountRecord = 0;   // --record
  bool dryRun = false;
  bool force = false;
  bool help = false;
  bool version = false;
  // How long the header lock is tried before the tool gives up.
  double headerWaitSeconds = 30;
};

// Parses the arguments after the program's name; false with a message for a
// wrong one.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// One record as the report shows it.
struct Account {
  long number = 0;  // record number, 2 and up
  AccountRecord record;
  bool locked = false;  // another node held it locked through every try
};

// One journal line as read, with where it stands.
struct JournalLine {
  std::string file;
  long lineNumber = 0;
  bool readable = false;
  std::string error;  // why not
  JournalEntry entry;
};

// What was read from the file.
struct Snapshot {
  std::string file;  // the path that was read
  AccountRecord header;
  long fileLength = 0;
  long recordsInFile = 0;                 // whole 56-byte records the file holds
  std::vector<Account> accounts;          // records 2 to the last one in use that the file holds
  std::vector<Account> beyond;            // records the file holds past RecordCount
  std::vector<JournalLine> journal;       // the journals asked for, read under the same lock
  std::vector<std::string> journalsRead;  // those of them that exist
};

// Reads the file at path under the node's locks. False with a message when it
// cannot be read (missing, no access, the header locked for longer than the wait).
// The header lock is held while the accounts are read, and while the
// journals named in logs are read too, so the two agree: every writer of
// either holds it.
bool ReadSnapshot(const std::string& path, double headerWaitSeconds, Snapshot& snapshot,
                  std::string& error, const std::vector<std::string>* logs = nullptr);

// Takes the header lock on the open account file as a node does and reads
// the header, trying again while a node holds it, up to waitSeconds; lock
// keeps it held for what is read or written next. 0, 70 when the wait ran
// out, or the failure code.
int HoldHeader(int number, double waitSeconds, AccountRecord& header, dosfile::RegionLock& lock);

// The account file's path for a FILE argument (the file, or a directory holding it).
std::string AccountFilePath(const std::string& path);
// The journal beside an account file.
std::string JournalBeside(const std::string& accountFile);

// The lines of a journal, in order; false with a message when the file
// cannot be read (a missing journal gives no lines and true).
bool ReadJournal(const std::string& path, std::vector<JournalLine>& lines, std::string& error,
                 bool* found = nullptr);

// The accounts whose balance the journal does not explain: a line whose
// balance before is not what the record's line before it left, a record
// whose balance is not what its last line left, a record with minutes and
// no line at all, and lines that cannot be read.
std::vector<std::string> ReplayJournal(const Snapshot& snapshot,
                                       const std::vector<JournalLine>& lines);

// The journal as a table, filtered by name and date.
void PrintJournal(std::ostream& out, const std::vector<JournalLine>& lines, const Options& options);

// A sysop's change under the nodes' locks, journaled with node "sysop";
// --dry-run shows it without writing.
int RunChange(const Options& options, std::ostream& out, std::ostream& err);

// A name as the sysop types it (UTF-8) in code page 437; false when a
// character has no code page 437 byte.
bool Cp437Name(std::string_view utf8, std::string& name);

// The damage --check reports, one line each; none for a sound file.
std::vector<std::string> CheckSnapshot(const Snapshot& snapshot);

// The accounts chosen by the filters, in the order asked for.
std::vector<Account> SelectAccounts(const Snapshot& snapshot, const Options& options);

// A code page 437 name as UTF-8 without its trailing blanks (and NULs, which
// a record that was never written holds).
std::string NameText(std::string_view stored);

// The report's table and its totals line; today is the clock's "MM-DD-YYYY".
void PrintReport(std::ostream& out, const std::string& path, const Snapshot& snapshot,
                 const std::vector<Account>& selected, std::string_view today);

std::string_view HelpText();
std::string_view VersionText();

// The whole tool: arguments after the program's name, the report on out, the
// failures on err; gives the exit code.
int RunAccounts(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace accounts
