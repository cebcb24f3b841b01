// clepsyra-accounts' changes to an account while nodes are on: the header
// lock first, then the record, as a node's save takes them; the journal line
// on the disk before the record. A node whose caller is on line re-reads his
// record under the same header lock when it saves, and adds his call's
// minutes to it, so the sysop's change stays.
#include "app/accounts/accounts_edit.h"

#include <algorithm>
#include <array>
#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

#include "app/account_file.h"
#include "app/accounts/accounts_snapshot.h"
#include "app/accounts/accounts_text.h"
#include "kit/session/handback.h"
#include "kit/terminal/terminal.h"
#include "platform/clock.h"
#include "platform/files/dos_files.h"
#include "platform/files/file_status.h"
#include "platform/files/intent_files.h"

namespace accounts {

namespace {

constexpr float kMostMinutes = 32767;  // what the Balance field holds

struct ToolFailure {
  std::string line;
};

// One record to write, and the journal line that tells of it.
struct Edit {
  long slot = 0;
  std::string before;
  AccountRecord record;
  JournalEntry entry;
};

std::string directoryOf(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? "" : file.substr(0, slash + 1);
}

// The account file's own directory, as the intent files beside it are named.
std::string intentDirectory(const std::string& file) {
  const std::string dir = directoryOf(file);
  return dir.empty() ? "." : dir.substr(0, dir.size() == 1 ? 1 : dir.size() - 1);
}

// Settles under a header lock already held.
void settleHeld(dosfile::FileTable& files, Clock& clock, int number, const std::string& file,
                const AccountRecord& header, std::ostream& out) {
  long length = 0;
  files.fileLength(number, length);
  if (CheckHeader(header, length) != HeaderCheck::Sound) return;
  AccountFile accounts(files, clock);
  accounts.fileNumber = number;
  accounts.lockingOn = true;
  accounts.node = std::string(kSysopNode);
  accounts.journal = JournalBeside(files, file);
  accounts.directory = intentDirectory(file);
  FailureHandler failures([](std::string_view line) { throw ToolFailure{std::string(line)}; });
  for (const std::string& line : SettleUnfinishedCalls(accounts, header, failures))
    out << "settled: " << line << "\n";
}

// The maximum balance of the settings file beside the account file, as a node reads it.
bool readMaxBalance(dosfile::FileTable& files, const std::string& file, float& maxBalance,
                    std::string& error) {
  const std::string path = files.resolveDosPath(directoryOf(file) + std::string(kSettingsFileName));
  const int number = files.lowestFreeFileNumber();
  dosfile::FileCode code = files.openFile(number, path, dosfile::OpenMode::Input, 0, false);
  std::array<std::string, kSettingsLines> lines;
  for (std::string& line : lines)
    if (code == dosfile::FileCode::Ok) code = files.readLine(number, line);
  files.closeFile(number);
  if (code != dosfile::FileCode::Ok) {
    error = "cannot read the maximum balance from " + path + dosfile::codeText(code) +
            "; --force goes without it";
    return false;
  }
  maxBalance = ParseSettings(lines).maxBalance;
  return true;
}

long whole(float minutes) {
  return static_cast<long>(minutes);
}

JournalEntry sysopEntry(Clock& clock, long slot, const AccountRecord& before,
                        const AccountRecord& after, std::string_view what) {
  JournalEntry entry;
  entry.date = JournalDate(clock.dateText());
  entry.time = clock.timeText();
  entry.node = std::string(kSysopNode);
  entry.record = slot;
  entry.before = whole(before.count);
  entry.after = whole(after.count);
  entry.outcome = std::string(what);
  entry.name =
      TrimTrailingBlanks(after.name.empty() || what == outcome::kFreed ? before.name : after.name);
  return entry;
}

class Refused {
 public:
  explicit Refused(std::string why) : why(std::move(why)) {}
  std::string why;
};

// The account the options name: by record number, or the first record whose
// name is the one given, as a node's lookup finds it.
long findAccount(dosfile::FileTable& files, int number, long count, const Options& options,
                 const std::string& name) {
  if (options.accountRecord != 0) {
    if (options.accountRecord > count)
      throw Refused("no record " + std::to_string(options.accountRecord) + ": RecordCount is " +
                    std::to_string(count));
    return options.accountRecord;
  }
  // The nearest names for the refusal: the same but for case and blanks
  // first, then those a letter or two away.
  const std::string key = NameKey(name);
  std::vector<std::pair<std::size_t, long>> near;
  std::vector<std::string> names(static_cast<std::size_t>(std::max(count + 1, 2L)));
  for (long n = 2; n <= count; ++n) {
    std::string bytes;
    if (dosfile::FileCode code = files.getRecord(number, n, bytes); code != dosfile::FileCode::Ok)
      throw ToolFailure{"cannot read record " + std::to_string(n) + ": " +
                        FileFailureText(files.lastFailure(), code, "reading", "it")};
    const std::string stored = TrimTrailingBlanks(DecodeAccountRecord(bytes).name);
    if (stored == name) return n;
    const std::string storedKey = NameKey(stored);
    if (storedKey.empty()) continue;
    const std::size_t distance = storedKey == key ? 0 : NameDistance(storedKey, key);
    if (distance <= std::max<std::size_t>(2, key.size() / 4)) {
      near.emplace_back(distance, n);
      names[static_cast<std::size_t>(n)] = stored;
    }
  }
  std::stable_sort(near.begin(), near.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string hint;
  constexpr std::size_t kHints = 3;
  for (std::size_t i = 0; i < near.size() && i < kHints; ++i) {
    hint += (i == 0 ? "; nearest: " : ", ") + QuotedName(names[near[i].second]) + " (record " +
            std::to_string(near[i].second) + ")";
  }
  throw Refused("no account named \"" + options.accountName + "\"" + hint +
                (hint.empty() ? "" : " (names are found exactly, --record=N takes one by number)"));
}

std::string readRecordBytes(dosfile::FileTable& files, int number, long slot) {
  std::string bytes;
  if (dosfile::FileCode code = files.getRecord(number, slot, bytes); code != dosfile::FileCode::Ok)
    throw ToolFailure{"cannot read record " + std::to_string(slot) + ": " +
                      FileFailureText(files.lastFailure(), code, "reading", "it")};
  return bytes;
}

// The records the change writes, in order, each checked against the limits.
std::vector<Edit> planChange(dosfile::FileTable& files, Clock& clock, int number, long count,
                             const Options& options, const std::string& name,
                             const std::string& newName, float maxBalance, std::ostream& out) {
  const long slot = findAccount(files, number, count, options, name);
  Edit edit;
  edit.slot = slot;
  edit.before = readRecordBytes(files, number, slot);
  const AccountRecord was = DecodeAccountRecord(edit.before);
  edit.record = was;
  // A record without a name is no account (never written, or freed by a
  // merge): minutes given to it would reach no caller, and the next new
  // caller would take the record over with them.
  if (NameKey(was.name).empty())
    throw Refused("record " + std::to_string(slot) +
                  " is free: no account holds it (a merge freed it, or no caller has had it)");
  const std::string what = "record " + std::to_string(slot) + " " + QuotedName(was.name);
  std::vector<Edit> edits;
  auto overTheMaximum = [&](float balance) {
    if (balance > kMostMinutes)
      throw Refused(what + ": " + std::to_string(whole(balance)) +
                    " minutes is more than a balance holds (32767)");
    if (balance > maxBalance && !options.force)
      throw Refused(what + ": " + std::to_string(whole(balance)) +
                    " minutes would be over the maximum balance of " +
                    std::to_string(whole(maxBalance)) + " (--force goes past it)");
  };
  switch (options.change) {
    case Change::Give:
      edit.record.count = was.count + static_cast<float>(options.changeMinutes);
      overTheMaximum(edit.record.count);
      edit.entry = sysopEntry(clock, slot, was, edit.record, outcome::kGiven);
      out << what << ": balance " << whole(was.count) << " -> " << whole(edit.record.count) << " ("
          << options.changeMinutes << " given)\n";
      break;
    case Change::Take:
      if (static_cast<float>(options.changeMinutes) > was.count)
        throw Refused(what + " has only " + std::to_string(whole(was.count)) + " minutes");
      edit.record.count = was.count - static_cast<float>(options.changeMinutes);
      edit.entry = sysopEntry(clock, slot, was, edit.record, outcome::kTaken);
      out << what << ": balance " << whole(was.count) << " -> " << whole(edit.record.count) << " ("
          << options.changeMinutes << " taken)\n";
      break;
    case Change::Rename:
      if (TrimTrailingBlanks(was.name) == newName) throw Refused(what + " has that name already");
      for (long n = 2; n <= count && !options.force; ++n)
        if (n != slot &&
            TrimTrailingBlanks(DecodeAccountRecord(readRecordBytes(files, number, n)).name) ==
                newName)
          throw Refused("record " + std::to_string(n) + " is named " + QuotedName(newName) +
                        " already; a node finds only the first of two (--force renames all the "
                        "same)");
      edit.record.name = newName;
      edit.entry = sysopEntry(clock, slot, was, edit.record, outcome::kRenamed);
      out << what << ": renamed " << QuotedName(newName) << "\n";
      break;
    case Change::ResetDay:
      edit.record.depositedToday = 0;
      edit.record.withdrawnToday = 0;
      edit.entry = sysopEntry(clock, slot, was, edit.record, outcome::kReset);
      out << what << ": the day's totals " << whole(was.depositedToday) << " deposited, "
          << whole(was.withdrawnToday) << " withdrawn -> 0, 0\n";
      break;
    case Change::Merge: {
      const long from = options.mergeFrom;
      if (from == slot) throw Refused(what + " cannot be merged with itself");
      if (from > count)
        throw Refused("no record " + std::to_string(from) + ": RecordCount is " +
                      std::to_string(count));
      Edit freed;
      freed.slot = from;
      freed.before = readRecordBytes(files, number, from);
      const AccountRecord other = DecodeAccountRecord(freed.before);
      if (NameKey(other.name).empty())
        throw Refused("record " + std::to_string(from) + " is free: there is nothing to merge");
      edit.record.count = was.count + other.count;
      overTheMaximum(edit.record.count);
      edit.entry = sysopEntry(clock, slot, was, edit.record, outcome::kMerged);
      // The freed record is as one never written: no name a caller has, no
      // minutes, so the next new caller may take it.
      freed.record = AccountRecord{"", "", "", 0, 0, 0, 0};
      freed.entry = sysopEntry(clock, from, other, freed.record, outcome::kFreed);
      out << what << ": balance " << whole(was.count) << " -> " << whole(edit.record.count) << " ("
          << whole(other.count) << " from record " << from << " " << QuotedName(other.name) << ")\n"
          << "record " << from << " " << QuotedName(other.name) << ": balance "
          << whole(other.count) << " -> 0, freed\n";
      // The minutes are added before they are taken away: should the second
      // write fail, the first is taken back.
      edits.push_back(edit);
      edits.push_back(freed);
      return edits;
    }
    case Change::None:
      break;
  }
  edits.push_back(edit);
  return edits;
}

}  // namespace

int RunChange(dosfile::FileTable& files, Clock& clock, const Options& options, std::ostream& out,
              std::ostream& err) {
  std::string name, newName;
  if (!Cp437Name(options.accountName, name)) {
    err << "clepsyra-accounts: --account: \"" << options.accountName
        << "\" holds a character no name in the file can hold\n";
    return kExitUsage;
  }
  if (options.change == Change::Rename) {
    if (!Cp437Name(options.newName, newName) || newName.size() > 30 ||
        TrimTrailingBlanks(newName).empty() ||
        std::any_of(newName.begin(), newName.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; })) {
      err << "clepsyra-accounts: --rename: \"" << options.newName
          << "\" is no name for an account (1 to 30 characters of code page 437, no control "
             "characters)\n";
      return kExitUsage;
    }
    newName = TrimTrailingBlanks(newName);
  }
  const std::string file = AccountFilePath(files, options.path);
  if (!dosfile::pathStatus(files.syscalls(), file).exists()) {
    err << "clepsyra-accounts: cannot find the account file " << file << "\n";
    return kExitUnreadable;
  }
  float maxBalance = kMostMinutes;
  if ((options.change == Change::Give || options.change == Change::Merge) && !options.force) {
    std::string error;
    if (!readMaxBalance(files, file, maxBalance, error)) {
      err << "clepsyra-accounts: " << error << "\n";
      return kExitUnreadable;
    }
  }

  int number = 0;
  if (const dosfile::FileCode code = OpenForRecords(files, file, number);
      code != dosfile::FileCode::Ok) {
    err << "clepsyra-accounts: cannot open " << file << ": "
        << FileFailureText(files.lastFailure(), code, "opening", file) << "\n";
    return kExitUnreadable;
  }
  int exitCode = kExitOk;
  try {
    // Lock order, as on every node: the header record, then one account record.
    AccountRecord header;
    dosfile::RegionLock headerLock;
    const dosfile::FileCode code =
        HoldHeader(files, clock, number, options.headerWaitSeconds, header, headerLock, &err, file);
    if (code == dosfile::FileCode::PermissionDenied)
      throw ToolFailure{"the header of " + file + " stays locked by a node; try again later"};
    if (code != dosfile::FileCode::Ok)
      throw ToolFailure{"cannot read " + file + ": " +
                        FileFailureText(files.lastFailure(), code, "reading", file)};
    settleHeld(files, clock, number, file, header, out);
    std::string current;
    if (files.getRecord(number, 1, current) == dosfile::FileCode::Ok)
      header = DecodeAccountRecord(current);
    long length = 0;
    files.fileLength(number, length);
    if (CheckHeader(header, length) != HeaderCheck::Sound)
      throw ToolFailure{file + " is damaged; clepsyra-accounts --check says how"};
    // What the change does is told once it is on the disk, never before:
    // a write that then fails must not leave a line that reads as done.
    std::ostringstream plan;
    const std::vector<Edit> edits =
        planChange(files, clock, number, static_cast<long>(header.count), options, name, newName,
                   maxBalance, plan);
    if (options.dryRun) {
      out << plan.str() << "--dry-run: nothing written\n";
    } else {
      AccountFile accounts(files, clock);
      accounts.fileNumber = number;
      accounts.lockingOn = true;
      accounts.node = std::string(kSysopNode);
      accounts.journal = JournalBeside(files, file);
      // The sysop's words for a failure (the file, the step, the system's
      // reason), with the code as a node would show it.
      std::string why;
      FailureHandler failures([](std::string_view line) { throw ToolFailure{std::string(line)}; },
                              files, [&why](std::string_view text) { why = std::string(text); });
      std::size_t done = 0;
      try {
        for (const Edit& edit : edits) {
          CommitAccountRecord(accounts, header, edit.slot, edit.before,
                              EncodeAccountRecord(edit.record), edit.entry, failures);
          ++done;
        }
      } catch (const ToolFailure& failure) {
        if (done > 0) {
          // A merge half done: the balance added goes again.
          const Edit& first = edits.front();
          JournalEntry back = first.entry;
          back.before = first.entry.after;
          back.after = first.entry.before;
          back.outcome = std::string(outcome::kTakenBack);
          try {
            CommitAccountRecord(accounts, header, first.slot, EncodeAccountRecord(first.record),
                                first.before, back, failures);
          } catch (const ToolFailure&) {
          }
        }
        throw ToolFailure{"cannot write " + file + ": " + (why.empty() ? failure.line : why) +
                          "; nothing was changed"};
      }
      out << plan.str() << "written, and journaled in " << accounts.journal << "\n";
    }
  } catch (const Refused& refused) {
    err << "clepsyra-accounts: " << refused.why << "\n";
    exitCode = kExitRefused;
  } catch (const ToolFailure& failure) {
    err << "clepsyra-accounts: " << failure.line << "\n";
    exitCode = kExitUnreadable;
  }
  files.closeFile(number);
  return exitCode;
}

bool SettleUnfinished(dosfile::FileTable& files, Clock& clock, const std::string& path,
                      double headerWaitSeconds, std::ostream& out, std::string& error) {
  const std::string file = AccountFilePath(files, path);
  const dosfile::FileSyscalls& sys = files.syscalls();
  const std::string dir = intentDirectory(file);
  if (dosfile::IntentFilesIn(sys, dir, kIntentPrefix, kIntentSuffix).empty() &&
      dosfile::IntentFilesIn(sys, dir, "." + std::string(kIntentPrefix), ".making").empty())
    return true;
  int number = 0;
  if (const dosfile::FileCode code = OpenForRecords(files, file, number);
      code != dosfile::FileCode::Ok) {
    error = "cannot open " + file + dosfile::codeText(code);
    return false;
  }
  bool settled = true;
  try {
    AccountRecord header;
    dosfile::RegionLock headerLock;
    const dosfile::FileCode code =
        HoldHeader(files, clock, number, headerWaitSeconds, header, headerLock);
    if (code == dosfile::FileCode::Ok) {
      settleHeld(files, clock, number, file, header, out);
    } else {
      error = "the header of " + file + " stays locked by a node; try again later";
      settled = false;
    }
  } catch (const ToolFailure& failure) {
    error = "cannot settle the calls that ended unfinished: " + failure.line;
    settled = false;
  }
  files.closeFile(number);
  return settled;
}

}  // namespace accounts
