#include "app/accounts/accounts_check.h"

#include <algorithm>
#include <map>
#include <utility>

#include "app/account_file.h"
#include "app/accounts/accounts_text.h"

namespace accounts {

namespace {

std::string numberText(long value) {
  return std::to_string(value);
}

}  // namespace

std::vector<HeaderCheck> HeaderFaults(const AccountRecord& header, long fileLength) {
  std::vector<HeaderCheck> faults;
  HeaderCheck verdict = CheckHeader(header, fileLength);
  if (verdict == HeaderCheck::BadName) {
    // The door stops at the name; the sysop is told of the count too.
    faults.push_back(verdict);
    AccountRecord named = header;
    named.name = NewHeaderRecord("", "").name;
    verdict = CheckHeader(named, fileLength);
  }
  if (verdict != HeaderCheck::Sound) faults.push_back(verdict);
  return faults;
}

bool RecordCountInRange(const AccountRecord& header, long fileLength) {
  const std::vector<HeaderCheck> faults = HeaderFaults(header, fileLength);
  return std::find(faults.begin(), faults.end(), HeaderCheck::BadRecordCount) == faults.end();
}

std::vector<std::string> CheckSnapshot(const Snapshot& snapshot) {
  std::vector<std::string> damage;
  const long count = static_cast<long>(snapshot.header.count);
  bool countSound = true;
  for (const HeaderCheck fault : HeaderFaults(snapshot.header, snapshot.fileLength)) {
    switch (fault) {
      case HeaderCheck::BadName:
        damage.push_back("damaged header: its name is \"" + NameText(snapshot.header.name) +
                         "\", not \"DATABASE\"");
        break;
      case HeaderCheck::BadRecordCount:
        countSound = false;
        damage.push_back("damaged header: RecordCount " + numberText(count) + " is outside 1 to " +
                         numberText(kMaxRecordCount));
        break;
      case HeaderCheck::FileTooShort:
        damage.push_back("short file: RecordCount is " + numberText(count) +
                         " but the file holds " + numberText(snapshot.recordsInFile) + " records");
        break;
      case HeaderCheck::Sound:
        break;
    }
  }
  if (const long partial = snapshot.fileLength % kRecordLength; partial != 0)
    damage.push_back("the file ends in a partial record of " + numberText(partial) + " bytes");
  if (countSound && !snapshot.beyond.empty())
    damage.push_back(numberText(static_cast<long>(snapshot.beyond.size())) +
                     " records past RecordCount " + numberText(count) + " (records " +
                     numberText(snapshot.beyond.front().number) + " to " +
                     numberText(snapshot.beyond.back().number) + ")");

  // A balance no save writes (a flipped bit): the door refuses the account.
  for (const Account& account : snapshot.accounts) {
    if (account.locked || !BalanceIsDamaged(account.record)) continue;
    damage.push_back(
        "damaged record " + numberText(account.number) + " " + QuotedName(account.record.name) +
        ": balance " + numberText(static_cast<long>(account.record.count)) + " is outside 0 to " +
        numberText(static_cast<long>(kMostBalance)) + "; the door refuses it and moves nothing");
  }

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

std::vector<std::string> ReplayJournal(const Snapshot& snapshot,
                                       const std::vector<JournalLine>& lines,
                                       std::vector<std::string>* notes) {
  std::vector<std::string> findings;
  struct Left {
    long balance;
    const JournalLine* line;
    long beforeSave;  // the balance before the record's last save, which a crash may have lost
    bool crashed;     // that save's call ended in a crash, settled later
  };
  // A save whose line is in the journal but whose record never reached the
  // file (its node died or lost its share between the two) leaves the
  // record as the line found it: the next line, or the file, starts from
  // that line's "before". The line to name is that save's, not the next.
  auto neverReached = [](const JournalLine& lost, const std::string& seen) {
    const JournalEntry& e = lost.entry;
    return LinePlace(lost) + ": the save of record " + std::to_string(e.record) + " " +
           QuotedName(e.name) + " (" + std::to_string(e.before) + " to " + std::to_string(e.after) +
           " minutes) never reached the file: " + seen + " " + std::to_string(e.before) +
           " minutes, as before it";
  };
  // A record written under a new name while the journal's last line for it
  // left minutes there: a node that saw the record as free (a stale read)
  // wrote over someone's account. The sysop's renames change the name on
  // purpose.
  auto writtenOver = [](const JournalLine& line, const Left& was) {
    const JournalEntry& e = line.entry;
    return e.outcome != outcome::kRenamed && was.balance != 0 &&
           TrimTrailingBlanks(e.name) != TrimTrailingBlanks(was.line->entry.name);
  };
  std::map<long, Left> left;  // by record: what the journal's last line left
  const long inFile = snapshot.recordsInFile;
  auto settledAfterCrash = [](const JournalEntry& e) {
    return e.outcome == outcome::kKeptAfterCrash || e.outcome == outcome::kTakenBackAfterCrash;
  };
  // The records whose last save a settling after a crash speaks for: an
  // appended record that never counted may be gone from the file.
  std::map<long, std::size_t> lastSettled;
  // The saves a settling after a crash speaks for: the node's last save of
  // that record before it. Until the settling, another node may have gone
  // on from the balance before such a save, which may never have landed.
  std::map<std::pair<long, std::string>, std::size_t> lastSave;
  std::vector<bool> crashed(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].readable) continue;
    const JournalEntry& e = lines[i].entry;
    if (e.outcome == outcome::kWritten) lastSave[{e.record, e.node}] = i;
    if (!settledAfterCrash(e)) continue;
    lastSettled[e.record] = i;
    if (auto it = lastSave.find({e.record, e.node}); it != lastSave.end()) {
      crashed[it->second] = true;
      lastSave.erase(it);
    }
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const JournalLine& line = lines[i];
    if (!line.readable) {
      if (line.cut) {
        if (notes != nullptr)
          notes->push_back(LinePlace(line) +
                           " was cut short by a crash while it was written; no save counted on it");
        continue;
      }
      findings.push_back(LinePlace(line) + " cannot be read (" + line.error + ")");
      continue;
    }
    const JournalEntry& e = line.entry;
    if (e.record == 0) continue;  // a full file: nothing was written
    if (e.record < 2 || e.record > inFile) {
      const auto settled = lastSettled.find(e.record);
      if (settled != lastSettled.end() && settled->second >= i) continue;
      findings.push_back(LinePlace(line) + " tells of record " + std::to_string(e.record) +
                         ", which the file does not hold");
      continue;
    }
    // The first line of a record starts its story: a journal started (or
    // moved away) after the account was made begins with its balance then.
    if (auto it = left.find(e.record); it != left.end()) {
      const Left& was = it->second;
      const JournalEntry& previous = was.line->entry;
      // A settling after a crash starts from the balance the record holds,
      // which is the one before the crashed save when that never landed.
      if ((settledAfterCrash(e) || was.crashed) && was.beforeSave == e.before) {
      } else if (writtenOver(line, was)) {
        findings.push_back(LinePlace(line) + ": record " + std::to_string(e.record) +
                           " written under the name " + QuotedName(e.name) + " while " +
                           QuotedName(previous.name) + "'s last line for it (" +
                           LinePlace(*was.line) + ") left " + std::to_string(was.balance) +
                           " minutes in it: that account was written over");
      } else if (was.balance != e.before && previous.before == e.before) {
        findings.push_back(neverReached(*was.line, LinePlace(line) + " found the record at"));
      } else if (was.balance != e.before) {
        findings.push_back(LinePlace(line) + ": record " + std::to_string(e.record) + " " +
                           QuotedName(e.name) + " had " + std::to_string(e.before) +
                           " minutes before this change, but " + LinePlace(*was.line) +
                           " left it " + std::to_string(was.balance) +
                           ": a change the journal does not tell of");
      }
    }
    left[e.record] =
        Left{e.after, &line, e.outcome == outcome::kWritten ? e.before : e.after, crashed[i]};
  }
  for (const Account& account : snapshot.accounts) {
    if (account.locked) continue;
    const long balance = static_cast<long>(account.record.count);
    const std::string what = "record " + std::to_string(account.number) + " " +
                             QuotedName(account.record.name) + ": balance " +
                             std::to_string(balance);
    if (auto it = left.find(account.number); it != left.end()) {
      if (it->second.balance != balance && it->second.line->entry.before == balance)
        findings.push_back(neverReached(*it->second.line, "the record holds"));
      else if (it->second.balance != balance)
        findings.push_back(what + ", but the journal's last line for it (" +
                           LinePlace(*it->second.line) + ") leaves " +
                           std::to_string(it->second.balance));
    } else if (balance != 0) {
      findings.push_back(what + ", but no line of the journal tells of it");
    }
  }
  return findings;
}

}  // namespace accounts
