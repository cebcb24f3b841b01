// The report of the accounts, and the tool that chooses between it, --check,
// the journal's view and a change.
#include "app/accounts/accounts_report.h"

#include <algorithm>
#include <ostream>

#include "app/accounts/accounts_check.h"
#include "app/accounts/accounts_edit.h"
#include "app/accounts/accounts_snapshot.h"
#include "app/accounts/accounts_text.h"
#include "kit/record/trailing_blanks.h"
#include "platform/clock.h"
#include "platform/files/dos_files.h"
#include "platform/files/file_status.h"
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
                 const std::vector<Account>& selected, std::string_view today, bool wide) {
  out << path << ": RecordCount " << minutes(snapshot.header.count) << ", "
      << snapshot.accounts.size() << " accounts, created " << trimmedStored(snapshot.header.date)
      << " " << trimmedStored(snapshot.header.time) << "\n\n";
  // 80 columns unless asked wider: the short layout gives the time to the
  // minute and the day's totals in narrower columns (a day's totals are at
  // most 999).
  if (wide) {
    out << "Record  " << PadRight("Name", 30)
        << "  Balance  Last date   Time      Deposited  Withdrawn  Allowance\n";
  } else {
    out << "Record " << PadRight("Name", 30) << " Balance Last call        Dep  Wdr Left\n";
  }
  long balances = 0;
  long depositedToday = 0;
  long withdrawnToday = 0;
  long callersToday = 0;
  for (const Account& account : selected) {
    out << PadLeft(numberText(account.number), 6) << (wide ? "  " : " ");
    if (account.locked) {
      out << "(locked by a node while it writes; run again)\n";
      continue;
    }
    const AccountRecord& r = account.record;
    if (wide) {
      out << PadRight(NameText(r.name), 30) << "  " << PadLeft(numberText(minutes(r.count)), 7)
          << "  " << PadRight(trimmedStored(r.date), 10) << "  "
          << PadRight(trimmedStored(r.time), 8) << "  "
          << PadLeft(numberText(minutes(r.depositedToday)), 9) << "  "
          << PadLeft(numberText(minutes(r.withdrawnToday)), 9) << "  "
          << PadLeft(numberText(minutes(r.hourAllowance)), 9) << "\n";
    } else {
      out << PadRight(NameText(r.name), 30) << " " << PadLeft(numberText(minutes(r.count)), 7)
          << " " << PadRight(trimmedStored(r.date), 10) << " "
          << PadRight(trimmedStored(r.time).substr(0, 5), 5) << " "
          << PadLeft(numberText(minutes(r.depositedToday)), 4) << " "
          << PadLeft(numberText(minutes(r.withdrawnToday)), 4) << " "
          << PadLeft(numberText(minutes(r.hourAllowance)), 4) << "\n";
    }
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
void bypassCachesOnShares(dosfile::FileTable& files, const std::string& path) {
  const std::string file = AccountFilePath(files, path);
  const std::size_t slash = file.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
  dosfile::FileSystemInfo fileSystem;
  if (dosfile::probeFileSystem(files.syscalls(), directory, fileSystem) == dosfile::FileCode::Ok &&
      dosfile::sharedCachesMayBeStale(fileSystem))
    files.bypassCaches(true);
}

}  // namespace

int RunAccounts(dosfile::FileTable& files, Clock& clock, const std::vector<std::string>& args,
                std::ostream& out, std::ostream& err) {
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
  bypassCachesOnShares(files, options.path);
  if (options.change != Change::None) return RunChange(files, clock, options, out, err);
  // A node killed during its save is settled first, as a node's start-up
  // settles it: what is read then is what the board and the accounts hold.
  if (!SettleUnfinished(files, clock, options.path, options.headerWaitSeconds,
                        options.check ? out : err, error)) {
    err << "clepsyra-accounts: " << error << "\n";
    return kExitUnreadable;
  }
  std::vector<std::string> logs = options.logs;
  if (logs.empty()) logs.push_back(JournalBeside(files, AccountFilePath(files, options.path)));
  // A journal the sysop named must be there: a check without it would say
  // "sound" of balances it never saw explained.
  for (const std::string& log : options.logs) {
    if (!dosfile::pathStatus(files.syscalls(), files.resolveDosPath(log)).exists()) {
      err << "clepsyra-accounts: cannot find the journal " << log << "\n";
      return kExitUnreadable;
    }
  }
  Snapshot snapshot;
  if (!ReadSnapshot(files, clock, options.path, options.headerWaitSeconds, snapshot, error,
                    options.check || options.journal ? &logs : nullptr, &err)) {
    err << "clepsyra-accounts: " << error << "\n";
    return kExitUnreadable;
  }
  // A file that is no account file at all (a configuration file given by
  // mistake) has no report and no check to give: its bytes mean nothing.
  // A damaged header is told by --check; a header with line ends in its
  // name is a text file's first line.
  const std::string& headerName = snapshot.header.name;
  if (CheckHeader(snapshot.header, snapshot.fileLength) == HeaderCheck::BadName &&
      std::any_of(headerName.begin(), headerName.end(),
                  [](char c) { return c != '\0' && static_cast<unsigned char>(c) < 0x20; })) {
    err << "clepsyra-accounts: " << snapshot.file
        << " is no account file: its first record is text, not the DATABASE header\n";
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
  std::vector<Account> selected = SelectAccounts(snapshot, options);
  if (options.accountRecord != 0 || !options.accountName.empty()) {
    // The account a change would take, shown alone: no change was asked for.
    std::string name;
    const bool named = options.accountRecord == 0;
    if (named && !Cp437Name(options.accountName, name)) name.clear();
    std::erase_if(selected, [&](const Account& account) {
      return named ? TrimTrailingBlanks(account.record.name) != name
                   : account.number != options.accountRecord;
    });
    if (named && selected.size() > 1) selected.resize(1);  // a node finds the first
    out << (named ? "The account named \"" + options.accountName + "\""
                  : "Record " + std::to_string(options.accountRecord))
        << " alone; nothing is changed without --give, --take, --rename, --merge or "
           "--reset-day.\n";
  }
  PrintReport(out, snapshot.file, snapshot, selected, clock.dateText(), options.wide);
  if (!damage.empty()) {
    err << "clepsyra-accounts: " << snapshot.file
        << " is damaged; clepsyra-accounts --check says how\n";
  }
  return kExitOk;
}

}  // namespace accounts
