#include "app/accounts/accounts_report.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <ostream>
#include <sstream>

#include "platform/clock.h"
#include "platform/console/cp437.h"
#include "platform/files/dos_files.h"

namespace accounts {

namespace {

constexpr std::string_view kHelp =
    "Usage: clepsyra-accounts [OPTION]... [FILE]\n"
    "Shows the accounts of the time bank's account file (FILE, or a directory\n"
    "holding it; default Clepsyra.dat in the current directory). The file is\n"
    "only read, under the same locks as a node takes, so it may be run while\n"
    "callers are on; only the changes below write, under the same locks.\n"
    "\n"
    "  --sort=KEY         record (default), name, balance (largest first) or\n"
    "                     date (latest call first)\n"
    "  --reverse          the other way round\n"
    "  --name=TEXT        only names holding TEXT (letter case ignored)\n"
    "  --min-balance=N    only accounts with at least N minutes\n"
    "  --with-balance     only accounts whose balance is not 0\n"
    "  --check            check the file instead: the header, a file shorter\n"
    "                     than RecordCount, duplicate names, records past\n"
    "                     RecordCount, and every balance the journal does not\n"
    "                     explain; exit code 1 when damaged\n"
    "  --journal          show the journal Clepsyra.log instead (with --name\n"
    "                     and --since=DATE, YYYY-MM-DD, to choose lines)\n"
    "  --log=JOURNAL      the journal to read (again for older ones, oldest\n"
    "                     first); default Clepsyra.log beside the file\n"
    "\n"
    "Changes, one at a time, to the account chosen by --account=NAME (the\n"
    "exact name, as a node finds it) or --record=N; each is journaled with the\n"
    "node \"sysop\", and a caller on line keeps both his and the change:\n"
    "  --give=MINUTES     add to the balance (not past the maximum balance of\n"
    "                     Clepsyra.shr, unless --force)\n"
    "  --take=MINUTES     take from the balance (not below 0)\n"
    "  --rename=NAME      give the account a new name\n"
    "  --merge=RECORD     add that record's balance to this account and free\n"
    "                     it (not past the maximum balance, unless --force)\n"
    "  --reset-day        set the day's deposits and withdrawals to 0\n"
    "  --dry-run          show what would change, change nothing\n"
    "  --force            past the maximum balance, or to a name in use\n"
    "\n"
    "  --help             this text\n"
    "  --version          the tool's version\n"
    "\n"
    "Columns: record number, name, balance in minutes, date and time of the\n"
    "start of the last call that wrote the account, and that day's totals:\n"
    "minutes deposited, minutes withdrawn, and the withdrawal allowance left\n"
    "for that hour.\n"
    "Exit codes: 0 done, 1 damage found by --check, 2 wrong arguments,\n"
    "3 the file cannot be read or written (missing, no access, header locked\n"
    "too long), 4 a change refused.\n";

constexpr std::string_view kVersion = "clepsyra-accounts (Advanced Clepsyra) 1.0\n";

struct SortName {
  std::string_view name;
  SortKey key;
};
constexpr SortName kSortNames[] = {
    {"record", SortKey::Record},
    {"name", SortKey::Name},
    {"balance", SortKey::Balance},
    {"date", SortKey::Date},
};

// A record locked by a node is tried this often, a little apart, before it
// is shown as locked: a node holds a record lock only around one write.
constexpr int kRecordTries = 20;
constexpr double kRecordPauseSeconds = 0.01;
constexpr double kHeaderPauseSeconds = 0.02;

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::string trimmedStored(std::string_view stored) {
  while (!stored.empty() && (stored.back() == ' ' || stored.back() == '\0'))
    stored.remove_suffix(1);
  return std::string(stored);
}

long minutes(float value) {
  return static_cast<long>(value);
}

bool parseLong(std::string_view text, long& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// "MM-DD-YYYY" and "HH:MM:SS" as one text that sorts by time; a stamp of
// another shape sorts before every real one.
std::string stampKey(const AccountRecord& record) {
  const std::string date = trimmedStored(record.date);
  if (date.size() != 10) return std::string();
  return date.substr(6, 4) + date.substr(0, 2) + date.substr(3, 2) + trimmedStored(record.time);
}

// Width of a UTF-8 text in characters.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string padRight(std::string text, std::size_t width) {
  const std::size_t have = characters(text);
  if (have < width) text.append(width - have, ' ');
  return text;
}

std::string padLeft(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string numberText(long value) {
  return std::to_string(value);
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::string codeText(int code) {
  return "error " + std::to_string(code);
}

// Reads one record, trying again while a node holds it locked.
int readRecord(int number, long record, std::string& bytes) {
  int code = dosfile::kPermissionDenied;
  for (int attempt = 0; attempt < kRecordTries; ++attempt) {
    code = dosfile::getRecord(number, record, bytes);
    if (code != dosfile::kPermissionDenied) return code;
    theClock().idle(kRecordPauseSeconds);
  }
  return code;
}

}  // namespace

int HoldHeader(int number, double waitSeconds, AccountRecord& header, dosfile::RegionLock& lock) {
  const double giveUp = theClock().monotonicSeconds() + waitSeconds;
  for (;;) {
    lock = dosfile::RegionLock(number, 1, 1);
    int code = lock.status();
    if (code == dosfile::kOk) {
      std::string bytes;
      code = dosfile::getRecord(number, 1, bytes);
      if (code == dosfile::kOk) {
        header = DecodeAccountRecord(bytes);
        return code;
      }
      lock.release();
    }
    if (code != dosfile::kPermissionDenied) return code;
    if (theClock().monotonicSeconds() >= giveUp) return code;
    theClock().idle(kHeaderPauseSeconds);
  }
}

namespace {

// Records 2 to last: one read of them all, or record by record when a node
// holds a lock somewhere in the range.
int readAccounts(int number, long last, std::vector<Account>& out) {
  if (last < 2) return dosfile::kOk;
  std::string block;
  const int code = dosfile::readBytes(number, kRecordLength,
                                      static_cast<std::size_t>((last - 1) * kRecordLength), block);
  if (code == dosfile::kOk && static_cast<long>(block.size()) >= (last - 1) * kRecordLength) {
    for (long n = 2; n <= last; ++n)
      out.push_back({n,
                     DecodeAccountRecord(
                         std::string_view(block).substr((n - 2) * kRecordLength, kRecordLength)),
                     false});
    return code;
  }
  if (code != dosfile::kOk && code != dosfile::kPermissionDenied) return code;
  for (long n = 2; n <= last; ++n) {
    std::string bytes;
    const int recordCode = readRecord(number, n, bytes);
    if (recordCode == dosfile::kPermissionDenied) {
      out.push_back({n, AccountRecord{}, true});
      continue;
    }
    if (recordCode != dosfile::kOk) return recordCode;
    out.push_back({n, DecodeAccountRecord(bytes), false});
  }
  return dosfile::kOk;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  bool pathGiven = false;
  auto setChange = [&](Change change) {
    if (options.change != Change::None) {
      error = "one change at a time";
      return false;
    }
    options.change = change;
    return true;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    if (arg.rfind("--", 0) == 0) {
      if (const std::size_t equals = arg.find('='); equals != std::string::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
        hasValue = true;
      }
    }
    auto takeValue = [&]() {
      if (hasValue) return true;
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return false;
      }
      value = args[++i];
      return true;
    };

    if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--version") {
      options.version = true;
    } else if (name == "--check") {
      options.check = true;
    } else if (name == "--journal") {
      options.journal = true;
    } else if (name == "--since") {
      if (!takeValue()) return false;
      options.since = JournalDate(value);
      if (options.since.size() != 10 || options.since[4] != '-' || options.since[7] != '-') {
        error = "--since takes a date as YYYY-MM-DD, not \"" + value + "\"";
        return false;
      }
    } else if (name == "--log") {
      if (!takeValue()) return false;
      options.logs.push_back(value);
    } else if (name == "--give" || name == "--take") {
      if (!takeValue() || !setChange(name == "--give" ? Change::Give : Change::Take)) return false;
      if (!parseLong(value, options.changeMinutes) || options.changeMinutes < 1 ||
          options.changeMinutes > kMaxRecordCount) {
        error = name;
        error += " takes a number of minutes from 1 to 32767, not \"" + value + "\"";
        return false;
      }
    } else if (name == "--rename") {
      if (!takeValue() || !setChange(Change::Rename)) return false;
      options.newName = value;
    } else if (name == "--merge") {
      if (!takeValue() || !setChange(Change::Merge)) return false;
      if (!parseLong(value, options.mergeFrom) || options.mergeFrom < 2) {
        error = "--merge takes a record number of an account (2 and up), not \"" + value + "\"";
        return false;
      }
    } else if (name == "--reset-day") {
      if (!setChange(Change::ResetDay)) return false;
    } else if (name == "--account") {
      if (!takeValue()) return false;
      options.accountName = value;
    } else if (name == "--record") {
      if (!takeValue()) return false;
      if (!parseLong(value, options.accountRecord) || options.accountRecord < 2) {
        error = "--record takes a record number of an account (2 and up), not \"" + value + "\"";
        return false;
      }
    } else if (name == "--dry-run") {
      options.dryRun = true;
    } else if (name == "--force") {
      options.force = true;
    } else if (name == "--reverse") {
      options.reverse = true;
    } else if (name == "--with-balance") {
      options.onlyWithBalance = true;
    } else if (name == "--sort") {
      if (!takeValue()) return false;
      const auto* found =
          std::find_if(std::begin(kSortNames), std::end(kSortNames),
                       [&](const SortName& s) { return s.name == lowerAscii(value); });
      if (found == std::end(kSortNames)) {
        error = "--sort takes record, name, balance or date, not \"" + value + "\"";
        return false;
      }
      options.sort = found->key;
    } else if (name == "--name") {
      if (!takeValue()) return false;
      options.nameContains = value;
    } else if (name == "--min-balance") {
      if (!takeValue()) return false;
      long minimum = 0;
      if (!parseLong(value, minimum)) {
        error = "--min-balance takes a whole number of minutes, not \"" + value + "\"";
        return false;
      }
      options.minimumBalance = minimum;
    } else if (!arg.empty() && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else {
      if (pathGiven) {
        error = "only one account file at a time, not also \"" + arg + "\"";
        return false;
      }
      options.path = arg;
      pathGiven = true;
    }
  }
  if (options.change != Change::None &&
      options.accountName.empty() == (options.accountRecord == 0)) {
    error = "a change needs the account: --account=NAME or --record=N (one of them)";
    return false;
  }
  if (options.change == Change::None && (options.dryRun || options.force)) {
    error =
        "--dry-run and --force go with a change (--give, --take, --rename, --merge, "
        "--reset-day)";
    return false;
  }
  return true;
}

std::string AccountFilePath(const std::string& path) {
  std::string file = dosfile::resolveDosPath(path);
  if (isDirectory(file)) file = dosfile::resolveDosPath(file + "/" + std::string(kAccountFileName));
  return file;
}

std::string JournalBeside(const std::string& accountFile) {
  const std::size_t slash = accountFile.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : accountFile.substr(0, slash + 1);
  return dosfile::resolveDosPath(dir + std::string(kJournalFileName));
}

bool ReadSnapshot(const std::string& path, double headerWaitSeconds, Snapshot& snapshot,
                  std::string& error, const std::vector<std::string>* logs) {
  const std::string file = AccountFilePath(path);
  // Checked first: opening a missing file for records would create it.
  if (!exists(file)) {
    error = "cannot find the account file " + file;
    return false;
  }
  // Locked ranges are tried again here, with waits on the clock, instead of
  // in the file layer's own short pauses.
  dosfile::setShareRetry(0, 0);
  const int number = dosfile::lowestFreeFileNumber();
  if (int code = dosfile::openFile(number, file, dosfile::OpenMode::Random, kRecordLength, true);
      code != dosfile::kOk) {
    error = "cannot open " + file + " (" + codeText(code) + ")";
    return false;
  }

  snapshot = Snapshot{};
  snapshot.file = file;
  dosfile::RegionLock headerLock;
  int code = HoldHeader(number, headerWaitSeconds, snapshot.header, headerLock);
  if (code == dosfile::kPermissionDenied) {
    dosfile::closeFile(number);
    error = "the header of " + file + " stays locked by a node; try again later";
    return false;
  }
  if (code == dosfile::kOk) code = dosfile::fileLength(number, snapshot.fileLength);
  if (code == dosfile::kOk) {
    snapshot.recordsInFile = snapshot.fileLength / kRecordLength;
    std::vector<Account> all;
    code = readAccounts(number, snapshot.recordsInFile, all);
    // With a RecordCount that cannot be right, every record the file holds is shown.
    const long count = minutes(snapshot.header.count);
    const long inUse = count >= 1 && count <= kMaxRecordCount ? count : snapshot.recordsInFile;
    for (Account& account : all)
      (account.number <= inUse ? snapshot.accounts : snapshot.beyond).push_back(std::move(account));
  }
  if (code == dosfile::kOk && logs != nullptr) {
    for (const std::string& log : *logs) {
      bool found = false;
      if (!ReadJournal(log, snapshot.journal, error, &found)) {
        dosfile::closeFile(number);
        return false;
      }
      if (found) snapshot.journalsRead.push_back(log);
    }
  }
  headerLock.release();
  const int closeCode = dosfile::closeFile(number);
  if (code == dosfile::kOk) code = closeCode;
  if (code != dosfile::kOk) {
    error = "cannot read " + file + " (" + codeText(code) + ")";
    return false;
  }
  return true;
}

std::vector<std::string> CheckSnapshot(const Snapshot& snapshot) {
  std::vector<std::string> damage;
  if (TrimTrailingBlanks(snapshot.header.name) != "DATABASE")
    damage.push_back("damaged header: its name is \"" + NameText(snapshot.header.name) +
                     "\", not \"DATABASE\"");
  const long count = minutes(snapshot.header.count);
  const bool countSound = count >= 1 && count <= kMaxRecordCount;
  if (!countSound)
    damage.push_back("damaged header: RecordCount " + numberText(count) + " is outside 1 to " +
                     numberText(kMaxRecordCount));
  if (countSound && snapshot.recordsInFile < count)
    damage.push_back("short file: RecordCount is " + numberText(count) + " but the file holds " +
                     numberText(snapshot.recordsInFile) + " records");
  if (const long partial = snapshot.fileLength % kRecordLength; partial != 0)
    damage.push_back("the file ends in a partial record of " + numberText(partial) + " bytes");
  if (countSound && !snapshot.beyond.empty())
    damage.push_back(numberText(static_cast<long>(snapshot.beyond.size())) +
                     " records past RecordCount " + numberText(count) + " (records " +
                     numberText(snapshot.beyond.front().number) + " to " +
                     numberText(snapshot.beyond.back().number) + ")");

  // The lookup takes the first record of a name, so a later one is never found.
  std::map<std::string, std::vector<long>> byName;
  std::vector<std::string> order;
  for (const Account& account : snapshot.accounts) {
    if (account.locked) continue;
    const std::string name = TrimTrailingBlanks(account.record.name);
    auto& records = byName[name];
    if (records.empty()) order.push_back(name);
    records.push_back(account.number);
  }
  for (const std::string& name : order) {
    const auto& records = byName[name];
    if (records.size() < 2) continue;
    std::string line = "duplicate name \"" + NameText(name) + "\" in records";
    for (std::size_t i = 0; i < records.size(); ++i)
      line += (i == 0 ? " " : ", ") + numberText(records[i]);
    damage.push_back(line);
  }
  return damage;
}

std::vector<Account> SelectAccounts(const Snapshot& snapshot, const Options& options) {
  std::vector<Account> selected;
  const std::string wanted = lowerAscii(options.nameContains);
  for (const Account& account : snapshot.accounts) {
    const long balance = minutes(account.record.count);
    if (!wanted.empty() &&
        (account.locked ||
         lowerAscii(NameText(account.record.name)).find(wanted) == std::string::npos))
      continue;
    if (options.minimumBalance && (account.locked || balance < *options.minimumBalance)) continue;
    if (options.onlyWithBalance && (account.locked || balance == 0)) continue;
    selected.push_back(account);
  }
  // Ties keep the record order; balance and date put the largest and latest first.
  auto before = [&](const Account& a, const Account& b) {
    switch (options.sort) {
      case SortKey::Record:
        return a.number < b.number;
      case SortKey::Name:
        return lowerAscii(TrimTrailingBlanks(a.record.name)) <
               lowerAscii(TrimTrailingBlanks(b.record.name));
      case SortKey::Balance:
        return a.record.count > b.record.count;
      case SortKey::Date:
        return stampKey(a.record) > stampKey(b.record);
    }
    return false;
  };
  std::stable_sort(selected.begin(), selected.end(), before);
  if (options.reverse) std::reverse(selected.begin(), selected.end());
  return selected;
}

std::string NameText(std::string_view stored) {
  std::string text;
  for (char c : trimmedStored(stored)) cp437::appendUtf8(text, static_cast<std::uint8_t>(c));
  return text;
}

void PrintReport(std::ostream& out, const std::string& path, const Snapshot& snapshot,
                 const std::vector<Account>& selected, std::string_view today) {
  out << path << ": RecordCount " << minutes(snapshot.header.count) << ", "
      << snapshot.accounts.size() << " accounts, created " << trimmedStored(snapshot.header.date)
      << " " << trimmedStored(snapshot.header.time) << "\n\n";
  out << "Record  " << padRight("Name", 30)
      << "  Balance  Last date   Time      Deposited  Withdrawn  Allowance\n";
  long balances = 0;
  long depositedToday = 0;
  long withdrawnToday = 0;
  long callersToday = 0;
  for (const Account& account : selected) {
    out << padLeft(numberText(account.number), 6) << "  ";
    if (account.locked) {
      out << "(locked by a node while it writes; run again)\n";
      continue;
    }
    const AccountRecord& r = account.record;
    out << padRight(NameText(r.name), 30) << "  " << padLeft(numberText(minutes(r.count)), 7)
        << "  " << padRight(trimmedStored(r.date), 10) << "  " << padRight(trimmedStored(r.time), 8)
        << "  " << padLeft(numberText(minutes(r.depositedToday)), 9) << "  "
        << padLeft(numberText(minutes(r.withdrawnToday)), 9) << "  "
        << padLeft(numberText(minutes(r.hourAllowance)), 9) << "\n";
    balances += minutes(r.count);
    if (trimmedStored(r.date) == today) {
      ++callersToday;
      depositedToday += minutes(r.depositedToday);
      withdrawnToday += minutes(r.withdrawnToday);
    }
  }
  out << "\n"
      << selected.size() << " shown, " << balances << " minutes in their balances\n"
      << "Today (" << today << "): " << depositedToday << " minutes deposited, " << withdrawnToday
      << " withdrawn, by " << callersToday << " of them\n";
}

std::string_view HelpText() {
  return kHelp;
}
std::string_view VersionText() {
  return kVersion;
}

int RunAccounts(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options options;
  std::string error;
  if (!ParseOptions(args, options, error)) {
    err << "clepsyra-accounts: " << error << "\nTry clepsyra-accounts --help\n";
    return kExitUsage;
  }
  if (options.help) {
    out << HelpText();
    return kExitOk;
  }
  if (options.version) {
    out << VersionText();
    return kExitOk;
  }
  if (options.change != Change::None) return RunChange(options, out, err);
  std::vector<std::string> logs = options.logs;
  if (logs.empty()) logs.push_back(JournalBeside(AccountFilePath(options.path)));
  Snapshot snapshot;
  if (!ReadSnapshot(options.path, options.headerWaitSeconds, snapshot, error,
                    options.check || options.journal ? &logs : nullptr)) {
    err << "clepsyra-accounts: " << error << "\n";
    return kExitUnreadable;
  }
  if (options.journal) {
    PrintJournal(out, snapshot.journal, options);
    for (const JournalLine& line : snapshot.journal)
      if (!line.readable)
        err << "clepsyra-accounts: " << line.file << " line " << line.lineNumber
            << " cannot be read (" << line.error << ")\n";
    return kExitOk;
  }
  std::vector<std::string> damage = CheckSnapshot(snapshot);
  if (options.check) {
    // Without any journal (a door from before it, or the sysop moved it
    // away and no call has saved since) there is nothing to replay.
    const bool replayed = !snapshot.journalsRead.empty();
    if (replayed)
      for (std::string& line : ReplayJournal(snapshot, snapshot.journal))
        damage.push_back(std::move(line));
    if (damage.empty()) {
      out << snapshot.file << ": sound, RecordCount " << minutes(snapshot.header.count) << ", "
          << snapshot.accounts.size() << " accounts";
      if (replayed)
        out << ", every balance explained by " << snapshot.journal.size() << " journal lines";
      else
        out << "; no journal to check the balances against";
      out << "\n";
      return kExitOk;
    }
    for (const std::string& line : damage) out << snapshot.file << ": " << line << "\n";
    return kExitDamaged;
  }
  PrintReport(out, snapshot.file, snapshot, SelectAccounts(snapshot, options),
              theClock().dateText());
  if (!damage.empty())
    err << "clepsyra-accounts: " << snapshot.file
        << " is damaged; clepsyra-accounts --check says how\n";
  return kExitOk;
}

}  // namespace accounts
