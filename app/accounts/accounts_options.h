// clepsyra-accounts' command line: its options, read from one table that
// also writes --help, and its exit codes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/account_file.h"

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
  bool wide = false;        // the report and the journal in their full width, past 80 columns
  bool dryRun = false;
  bool force = false;
  bool help = false;
  bool version = false;
  // How long the header lock is tried before the tool gives up.
  double headerWaitSeconds = kHeaderLockWaitSeconds;
};

// Parses the arguments after the program's name; false with a message for a
// wrong one.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// --help's text, written from the table of options.
std::string HelpText();
std::string_view VersionText();

}  // namespace accounts
