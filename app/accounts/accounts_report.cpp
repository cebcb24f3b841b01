// The report of the accounts, and the tool that chooses between it, --check,
// the journal's view and a change.
#include "app/accounts/accounts_report.h"

#include <algorithm>
#include <ostream>

#include "app/accounts/accounts_check.h"
#include "app/accounts/accounts_edit.h"
#include "app/accounts/accounts_text.h"
#include "kit/door/door.h"
#include "kit/session/trailing_blanks.h"
#include "platform/clock.h"
#include "platform/files/file_system.h"

namespace accounts {

namespace {

std::string trimmedStored(std::string_view stored) {
  return std::string(WithoutTrailingPadding(stored));
}

long minutes(float value) {
  return static_cast<long>(value);
}

std::string numberText(long value) {
  return std::to_string(value);
}

// "MM-DD-YYYY" and "HH:MM:SS" as one text that sorts by time; a stamp of
// another shape sorts before every real one.
std::string stampKey(const AccountRecord& record) {
  const std::string date = trimmedStored(record.date);
  if (date.size() != 10) return std::string();
  return date.substr(6, 4) + date.substr(0, 2) + date.substr(3, 2) + trimmedStored(record.time);
}

}  // namespace

std::vector<Account> SelectAccounts(const Snapshot& snapshot, const Options& options) {
  std::vector<Account> selected;
  const std::string wanted = LowerAscii(options.nameContains);
  for (const Account& account : snapshot.accounts) {
    const long balance = minutes(account.record.count);
    if (!wanted.empty() &&
        (account.locked ||
         LowerAscii(NameText(account.record.name)).find(wanted) == std::string::npos))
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
        return LowerAscii(TrimTrailingBlanks(a.record.name)) <
               LowerAscii(TrimTrailingBlanks(b.record.name));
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

void PrintReport(std::ostream& out, const std::string& path, const Snapshot& snapshot,
                 const std::vector<Account>& selected, std::string_view today) {
  out << path << ": RecordCount " << minutes(snapshot.header.count) << ", "
      << snapshot.accounts.size() << " accounts, created " << trimmedStored(snapshot.header.date)
      << " " << trimmedStored(snapshot.header.time) << "\n\n";
  out << "Record  " << PadRight("Name", 30)
      << "  Balance  Last date   Time      Deposited  Withdrawn  Allowance\n";
  long balances = 0;
  long depositedToday = 0;
  long withdrawnToday = 0;
  long callersToday = 0;
  for (const Account& account : selected) {
    out << PadLeft(numberText(account.number), 6) << "  ";
    if (account.locked) {
      out << "(locked by a node while it writes; run again)\n";
      continue;
    }
    const AccountRecord& r = account.record;
    out << PadRight(NameText(r.name), 30) << "  " << PadLeft(numberText(minutes(r.count)), 7)
        << "  " << PadRight(trimmedStored(r.date), 10) << "  " << PadRight(trimmedStored(r.time), 8)
        << "  " << PadLeft(numberText(minutes(r.depositedToday)), 9) << "  "
        << PadLeft(numberText(minutes(r.withdrawnToday)), 9) << "  "
        << PadLeft(numberText(minutes(r.hourAllowance)), 9) << "\n";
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

namespace {

// On a directory other machines share, the account file is read past this
// machine's cache as the nodes read it, so that a check from any machine
// sees what the last save wrote.
void bypassCachesOnShares(const std::string& path) {
  const std::string file = AccountFilePath(path);
  const std::size_t slash = file.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
  dosfile::FileSystemInfo fileSystem;
  if (dosfile::probeFileSystem(TheDoor().files.syscalls(), directory, fileSystem) == dosfile::kOk &&
      dosfile::sharedCachesMayBeStale(fileSystem))
    TheDoor().files.bypassCaches(true);
}

}  // namespace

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
  bypassCachesOnShares(options.path);
  if (options.change != Change::None) return RunChange(options, out, err);
  // A node killed during its save is settled first, as a node's start-up
  // settles it: what is read then is what the board and the accounts hold.
  if (!SettleUnfinished(options.path, options.headerWaitSeconds, options.check ? out : err,
                        error)) {
    err << "clepsyra-accounts: " << error << "\n";
    return kExitUnreadable;
  }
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
        err << "clepsyra-accounts: " << LinePlace(line) << " cannot be read (" << line.error
            << ")\n";
    return kExitOk;
  }
  std::vector<std::string> damage = CheckSnapshot(snapshot);
  if (options.check) {
    // Without any journal (a door from before it, or the sysop moved it
    // away and no call has saved since) there is nothing to replay.
    const bool replayed = !snapshot.journalsRead.empty();
    std::vector<std::string> notes;
    if (replayed)
      for (std::string& line : ReplayJournal(snapshot, snapshot.journal, &notes))
        damage.push_back(std::move(line));
    for (const std::string& note : notes) out << snapshot.file << ": note: " << note << "\n";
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
