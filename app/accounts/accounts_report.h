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

namespace accounts {

// Exit codes of the tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitDamaged = 1;     // --check found damage
inline constexpr int kExitUsage = 2;       // a wrong argument
inline constexpr int kExitUnreadable = 3;  // missing, unreadable, or its header stays locked

enum class SortKey { Record, Name, Balance, Date };

struct Options {
  std::string path = std::string(kAccountFileName);
  SortKey sort = SortKey::Record;
  bool reverse = false;
  std::string nameContains;  // case-insensitive, as the name prints (UTF-8)
  std::optional<long> minimumBalance;
  bool onlyWithBalance = false;  // Balance not 0
  bool check = false;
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

// What was read from the file.
struct Snapshot {
  std::string file;  // the path that was read
  AccountRecord header;
  long fileLength = 0;
  long recordsInFile = 0;         // whole 56-byte records the file holds
  std::vector<Account> accounts;  // records 2 to the last one in use that the file holds
  std::vector<Account> beyond;    // records the file holds past RecordCount
};

// Reads the file at path under the node's locks. False with a message when it
// cannot be read (missing, no access, the header locked for longer than the wait).
bool ReadSnapshot(const std::string& path, double headerWaitSeconds, Snapshot& snapshot,
                  std::string& error);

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
