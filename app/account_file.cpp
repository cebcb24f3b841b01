#include "app/account_file.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "kit/exit/door_exit.h"
#include "kit/numbers/numbers.h"
#include "kit/record/trailing_blanks.h"
#include "kit/session/handback.h"
#include "kit/terminal/terminal.h"
#include "platform/clock.h"
#include "platform/files/dos_files.h"
#include "platform/files/intent_files.h"
#include "platform/signals.h"

// Lock order, the same on every node: the header record (record 1) first,
// then the one account record being written; never two account records. The
// header lock is held only while the header is read at start and for the
// whole save, so the saves of several nodes follow one another and no two
// of them can pick the same free or new record.

namespace {

constexpr long kScanChunk = 1024;  // records read at once by a scan

// The Name field of a record's bytes without its trailing blanks.
std::string_view StoredName(std::string_view bytes) {
  constexpr FieldLayout kName = kAccountLayout[0];
  static_assert(kName.field == AccountField::Name);
  return WithoutTrailingBlanks(
      bytes.substr(kName.offset, std::min<std::size_t>(bytes.size(), kName.width)));
}

std::string numberText(long value) {
  return (value < 0 ? "" : " ") + std::to_string(value);
}

// The account file in the table's number file.fileNumber, open for records,
// shared (other nodes' locks honoured) when the door's files are.
void openAccountRecords(AccountFile& file, FailureHandler& failures) {
  file.fileNumber = file.files.lowestFreeFileNumber();
  if (file.fileNumber == 0) {
    failures.check(dosfile::FileCode::TooManyFiles);
    return;
  }
  failures.check(file.files.openFile(file.fileNumber, kAccountFileName, dosfile::OpenMode::Random,
                                     kRecordLength, file.networkMode));
}

// A short real pause between two attempts at the header lock, so that a node
// waiting for another's save does not spin a CPU. It goes through the file
// services' table, so that a test can count the pauses and move its clock
// instead of sleeping. A signal cuts it short: the wait looks at it at once.
void pauseBeforeRetry(const AccountFile& file) {
  dosfile::pauseMilliseconds(file.files.syscalls(), kHeaderRetryPauseMs, signals::endRequested);
}

// Several nodes may make the first call at once. The file is made complete
// beside its name and linked into place only where no other node's file is
// yet: no node ever reads a header that is not written yet (it took the file
// for a damaged one), and none writes a new header over the records another
// node has just saved. A disk without room for the header leaves no file, so
// the next call with room makes it again.
void createAccountFile(AccountFile& file, FailureHandler& failures) {
  Clock& clock = file.clock;
  bool existed = false;
  failures.check(file.files.createFileWhole(
      kAccountFileName, EncodeAccountRecord(NewHeaderRecord(clock.dateText(), clock.timeText())),
      existed));
}

// Takes the header lock (when LockingOn) and reads the header. A refused
// lock, or a header read that meets another node's lock, is tried again after
// a short pause. Another node's save holds the lock for milliseconds; a
// holder that keeps it (a stopped node, a stuck tool) must not hold every
// node with it, so the wait ends at kHeaderLockWaitSeconds on the monotonic
// clock: the caller is told the accounts are busy and goes back to the
// board with his time, nothing written. A hang-up, an end signal and the
// caller's time end the wait too.
dosfile::RegionLock lockAndReadHeader(AccountFile& file, FailureHandler& failures,
                                      AccountRecord& header) {
  Clock& clock = file.clock;
  const double deadline = clock.monotonicSeconds() + kHeaderLockWaitSeconds;
  for (;;) {
    failures.errorCode = dosfile::FileCode::Ok;
    dosfile::RegionLock lock;
    if (file.lockingOn) {
      lock = dosfile::RegionLock(file.files, file.fileNumber, 1, 1);
      failures.check(lock.status());
    }
    if (failures.errorCode == dosfile::FileCode::Ok) {
      std::string bytes;
      if (failures.check(file.files.getRecord(file.fileNumber, 1, bytes)) ==
          dosfile::FileCode::Ok) {
        header = DecodeAccountRecord(bytes);
        return lock;
      }
    }
    failures.check(lock.release());
    if (file.whileWaiting) file.whileWaiting();
    if (clock.monotonicSeconds() >= deadline) {
      failures.fail(kAccountsBusy, "locking the header of " + std::string(kAccountFileName) +
                                       ": another process held it for " +
                                       std::to_string(static_cast<int>(kHeaderLockWaitSeconds)) +
                                       " seconds");
    }
    pauseBeforeRetry(file);
  }
}

// Ends the session before anything is written behind a header that cannot be
// trusted: a wrong name, a RecordCount outside 1..32767 (a save would write
// over the header or at record 0), or fewer records than it counts.
void requireSoundHeader(AccountFile& file, const AccountRecord& header, FailureHandler& failures) {
  long length = 0;
  failures.check(file.files.fileLength(file.fileNumber, length));
  const HeaderCheck check = CheckHeader(header, length);
  if (check == HeaderCheck::Sound) return;
  constexpr const char* kWhy[] = {"", "its header has not the file's name",
                                  "its header counts records outside 1 to 32767",
                                  "it is shorter than its header's record count"};
  failures.fail(kDamagedAccountFile, "checking " + std::string(kAccountFileName) + ": " +
                                         kWhy[static_cast<int>(check)] +
                                         " (clepsyra-accounts --check tells more)");
}

// Visits the bytes of records first..last in order until visit returns true
// (a record past the end of the file is empty), and gives that record's
// number (0 when none). Records are read in large blocks; a block that meets
// another node's lock is read record by record, and a record that is locked
// (70) or refused (63) is passed over as not matching.
template <typename Visit>
long scanRecords(AccountFile& file, long first, long last, FailureHandler& failures, Visit visit) {
  for (long start = first; start <= last; start += kScanChunk) {
    const long count = std::min(kScanChunk, last - start + 1);
    std::string block;
    const dosfile::FileCode code =
        file.files.readBytes(file.fileNumber, (start - 1) * kRecordLength,
                             static_cast<std::size_t>(count * kRecordLength), block);
    if (code == dosfile::FileCode::Ok) {
      for (long i = 0; i < count; ++i) {
        const std::string_view bytes =
            i * kRecordLength < static_cast<long>(block.size())
                ? std::string_view(block).substr(i * kRecordLength, kRecordLength)
                : std::string_view();
        if (visit(bytes)) return start + i;
      }
      continue;
    }
    if (code != dosfile::FileCode::PermissionDenied) failures.check(code);
    for (long n = start; n < start + count; ++n) {
      std::string bytes;
      if (failures.check(file.files.getRecord(file.fileNumber, n, bytes)) != dosfile::FileCode::Ok)
        continue;
      if (visit(std::string_view(bytes))) return n;
    }
  }
  return 0;
}

// The journal line of a save or a take-back, stamped now.
JournalEntry journalEntry(const AccountFile& file, std::string_view what, long record,
                          std::string_view name, const AppliedChange& applied, CallChange moved,
                          float netChange) {
  Clock& clock = file.clock;
  JournalEntry entry;
  entry.date = JournalDate(clock.dateText());
  entry.time = clock.timeText();
  entry.node = file.node;
  entry.record = record;
  entry.before = StoredMinutes(applied.balanceBefore);
  entry.after = record == 0 ? entry.before : StoredMinutes(applied.record.count);
  entry.deposited = StoredMinutes(moved.deposited);
  entry.withdrawn = StoredMinutes(moved.withdrawn);
  entry.net = StoredMinutes(netChange);
  entry.outcome = std::string(what);
  entry.name = std::string(name);
  return entry;
}

// The write of one record under the header lock, in the order that a power
// loss cannot turn into moved minutes: the journal line on the disk, then the
// record (and RecordCount when it was appended), then the account file
// synced. A failure of any step takes back the steps before it as far as the
// disk lets it, so that the call ends with nothing changed, and then ends
// the session through the handler.
void commitRecord(AccountFile& file, const AccountRecord& header, long slot, bool appended,
                  const std::string& before, const std::string& bytes, const JournalEntry& entry,
                  FailureHandler& failures) {
  long journalLength = 0;
  failures.checkWrite(AppendJournalLine(file.files, file.journal, entry, journalLength));
  bool recordWritten = false;
  bool headerWritten = false;
  auto undo = [&](dosfile::FileCode code) {
    if (headerWritten) file.files.putRecord(file.fileNumber, 1, EncodeAccountRecord(header));
    if (recordWritten) {
      if (appended)
        file.files.truncateFile(file.fileNumber, (slot - 1) * kRecordLength);
      else
        file.files.putRecord(file.fileNumber, slot, before);
    }
    CutJournalBackTo(file.files, file.journal, journalLength);
    failures.checkWrite(code);
  };

  {
    dosfile::RegionLock recordLock;
    if (file.lockingOn) {
      // One attempt: a refusal is passed over and the write decides.
      recordLock = dosfile::RegionLock(file.files, file.fileNumber, slot, slot);
      failures.check(recordLock.status());
    }
    const dosfile::FileCode code = file.files.putRecord(file.fileNumber, slot, bytes);
    if (code != dosfile::FileCode::Ok) undo(code);
    recordWritten = true;
    failures.check(recordLock.release());
  }
  if (appended) {
    // The record on the disk before the header that counts it: a power cut
    // between the two leaves a record past RecordCount, which the next
    // append writes over, never a count of a record the disk did not keep.
    if (const dosfile::FileCode code = file.files.syncFile(file.fileNumber);
        code != dosfile::FileCode::Ok)
      undo(code);
    std::string current;
    // The header as it stands now; should its read be passed over, the one
    // read under the same header lock is still current.
    AccountRecord counted = header;
    if (failures.check(file.files.getRecord(file.fileNumber, 1, current)) == dosfile::FileCode::Ok)
      counted = DecodeAccountRecord(current);
    counted.count = static_cast<float>(slot);
    const dosfile::FileCode code =
        file.files.putRecord(file.fileNumber, 1, EncodeAccountRecord(counted));
    if (code != dosfile::FileCode::Ok) undo(code);
    headerWritten = true;
  }
  if (const dosfile::FileCode code = file.files.syncFile(file.fileNumber);
      code != dosfile::FileCode::Ok)
    undo(code);
}

std::string quoted(const std::string& name) {
  return "\"" + name + "\"";
}

// The save as its intent tells it, for a settling after a crash: the record,
// whether it was appended, its bytes before and as written, and what moved.
struct IntendedSave {
  long record = 0;
  bool appended = false;
  std::string before;
  std::string written;
  CallChange moved;
  float netChange = 0;
};

std::string intentWords(long slot, bool appended, const std::string& before,
                        const std::string& written, CallChange moved, float netChange) {
  return "record=" + std::to_string(slot) + " appended=" + (appended ? "1" : "0") +
         " before=" + HexText(before) + " written=" + HexText(written) +
         " deposited=" + std::to_string(StoredMinutes(moved.deposited)) +
         " withdrawn=" + std::to_string(StoredMinutes(moved.withdrawn)) +
         " net=" + std::to_string(StoredMinutes(netChange));
}

bool parseIntentWords(std::string_view words, IntendedSave& save) {
  int seen = 0;
  while (!words.empty()) {
    const std::size_t blank = words.find(' ');
    const std::string_view word = words.substr(0, blank);
    words.remove_prefix(blank == std::string_view::npos ? words.size() : blank + 1);
    const std::size_t equals = word.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view key = word.substr(0, equals);
    const std::string_view value = word.substr(equals + 1);
    long number = 0;
    const bool numeric =
        std::from_chars(value.data(), value.data() + value.size(), number).ec == std::errc();
    if (key == "record" && numeric) {
      save.record = number;
    } else if (key == "appended" && numeric) {
      save.appended = number != 0;
    } else if (key == "before") {
      if (!BytesOfHexText(value, save.before)) return false;
    } else if (key == "written") {
      if (!BytesOfHexText(value, save.written)) return false;
    } else if (key == "deposited" && numeric) {
      save.moved.deposited = static_cast<float>(number);
    } else if (key == "withdrawn" && numeric) {
      save.moved.withdrawn = static_cast<float>(number);
    } else if (key == "net" && numeric) {
      save.netChange = static_cast<float>(number);
    } else {
      continue;
    }
    ++seen;
  }
  return seen == 7 && save.record >= 2 && save.written.size() == kRecordLength;
}

// The record that undoes a save, from the record as it stands now: the
// record as it was when nothing has touched it since, else only what the
// save moved taken off again.
AccountRecord undoneRecord(const std::string& now, const std::string& written,
                           const std::string& before, CallChange moved) {
  if (now == written && !before.empty()) return DecodeAccountRecord(before);
  AccountRecord restored = DecodeAccountRecord(now);
  restored.count = std::max(0.0f, restored.count - moved.deposited + moved.withdrawn);
  restored.depositedToday = std::max(0.0f, restored.depositedToday - moved.deposited);
  restored.withdrawnToday = std::max(0.0f, restored.withdrawnToday - moved.withdrawn);
  return restored;
}

// One unfinished call settled under the header lock; the line for the sysop.
std::string settleSave(AccountFile& file, const AccountRecord& header, const IntendedSave& save,
                       bool inPlace, const std::string& node, FailureHandler& failures) {
  AccountFile as = file;
  as.node = node.empty() ? file.node : node;
  const long count = static_cast<long>(header.count);
  const std::string what = "node " + as.node + "'s call that ended during its save (record " +
                           std::to_string(save.record) + "): ";
  if (save.appended && save.record > count) {
    // The appended record never counted: nothing of the save is there.
    // What the disk may hold past the count goes, so the file is whole.
    long length = 0;
    if (failures.check(file.files.fileLength(file.fileNumber, length)) == dosfile::FileCode::Ok &&
        length > count * kRecordLength) {
      failures.checkWrite(file.files.truncateFile(file.fileNumber, count * kRecordLength));
      failures.checkWrite(file.files.syncFile(file.fileNumber));
    }
    AppliedChange none;
    none.record = DecodeAccountRecord(save.written);
    none.record.count = 0;
    none.balanceBefore = 0;
    long journalLength = 0;
    failures.checkWrite(
        AppendJournalLine(file.files, as.journal,
                          journalEntry(as, outcome::kTakenBackAfterCrash, save.record,
                                       TrimTrailingBlanks(none.record.name), none, CallChange{}, 0),
                          journalLength));
    return what + "the save never reached the account file; nothing moved.";
  }
  std::string now;
  failures.checkWrite(file.files.getRecord(file.fileNumber, save.record, now));
  const AccountRecord current = DecodeAccountRecord(now);
  const std::string name = TrimTrailingBlanks(current.name);
  AppliedChange stays;
  stays.record = current;
  stays.balanceBefore = current.count;
  long journalLength = 0;
  if (inPlace) {
    failures.checkWrite(AppendJournalLine(
        file.files, as.journal,
        journalEntry(as, outcome::kKeptAfterCrash, save.record, name, stays, CallChange{}, 0),
        journalLength));
    return what + "the board's file was in place; the save of " + quoted(name) + " stands.";
  }
  // The record holds another's name (an appended record that never counted,
  // whose place another node's first save took since), or as it was before:
  // the save never landed.
  if (StoredName(now) != StoredName(save.written) || (!save.before.empty() && now == save.before)) {
    failures.checkWrite(AppendJournalLine(
        file.files, as.journal,
        journalEntry(as, outcome::kTakenBackAfterCrash, save.record, name, stays, CallChange{}, 0),
        journalLength));
    return what + "the save never reached the account file; nothing moved.";
  }
  AppliedChange back;
  back.record = undoneRecord(now, save.written, save.before, save.moved);
  back.balanceBefore = current.count;
  commitRecord(
      as, header, save.record, false, now, EncodeAccountRecord(back.record),
      journalEntry(as, outcome::kTakenBackAfterCrash, save.record, name, back,
                   CallChange{-save.moved.deposited, -save.moved.withdrawn}, -save.netChange),
      failures);
  return what + "the board kept its old file; the save of " + quoted(name) +
         " was taken back (balance " + std::to_string(StoredMinutes(current.count)) + " -> " +
         std::to_string(StoredMinutes(back.record.count)) + ").";
}

}  // namespace

std::vector<std::string> SettleUnfinishedCalls(AccountFile& file, const AccountRecord& header,
                                               FailureHandler& failures) {
  std::vector<std::string> told;
  const dosfile::FileSyscalls& sys = file.files.syscalls();
  const std::string dir = file.directory.empty() ? "." : file.directory;
  dosfile::RemoveAbandonedIntents(sys, dir, kIntentPrefix);
  for (const std::string& name : dosfile::IntentFilesIn(sys, dir, kIntentPrefix, kIntentSuffix)) {
    dosfile::IntentFile intent(sys);
    // Held: its call is still ending. Gone: it ended meanwhile.
    std::string path = dir;
    path += '/';
    path += name;
    if (intent.claim(path) != dosfile::FileCode::Ok) continue;
    std::string bytes;
    HandbackIntent what;
    if (intent.read(bytes) != dosfile::FileCode::Ok || !ParseHandbackIntent(bytes, what)) {
      told.push_back("The intent file " + name + " cannot be read; it is left for the sysop.");
      continue;
    }
    IntendedSave save;
    if (what.saved && !what.settled) {
      if (!parseIntentWords(what.account, save)) {
        told.push_back("The intent file " + name + " cannot be read; it is left for the sysop.");
        continue;
      }
      const bool inPlace = SaveReachedTheBoard(sys, what);
      told.push_back(settleSave(file, header, save, inPlace, what.node, failures));
      // Should this settling end before the intent goes, the next one must
      // not read the new files' going as their being put in place.
      if (intent.append("settled=1\n") != dosfile::FileCode::Ok) continue;
    }
    for (const std::string& stem : what.newFileStems)
      dosfile::removeReplacementLeftovers(sys, stem);
    intent.finish();
  }
  return told;
}

bool BalanceIsDamaged(const AccountRecord& record) {
  return record.count < 0 || record.count > kMostBalance;
}

std::string FailureLine(dosfile::FileCode code) {
  return "Program Error #" + numberText(dosfile::codeNumber(code)) + " Program aborting...";
}

FailureHandler::FailureHandler(std::function<void(std::string_view line)> endSession)
    : endSession_(std::move(endSession)) {}

FailureHandler::FailureHandler(std::function<void(std::string_view line)> endSession,
                               const dosfile::FileTable& files,
                               std::function<void(std::string_view text)> tellSysop)
    : endSession_(std::move(endSession)), tellSysop_(std::move(tellSysop)), files_(&files) {}

std::string FailureHandler::sysopText(dosfile::FileCode code, std::string_view doing) const {
  if (!tellSysop_) return {};
  return FileFailureText(files_->lastFailure(), code, doing, "the account files");
}

bool FailureHandler::passesOver(dosfile::FileCode code) {
  return code == dosfile::FileCode::PermissionDenied || code == dosfile::FileCode::BadRecordNumber;
}

dosfile::FileCode FailureHandler::check(dosfile::FileCode code) {
  if (code == dosfile::FileCode::Ok) return code;
  errorCode = code;
  if (passesOver(code)) return code;
  fail(FailureLine(code), sysopText(code, "using"));
}

void FailureHandler::checkWrite(dosfile::FileCode code) {
  if (code == dosfile::FileCode::Ok) return;
  errorCode = code;
  fail(FailureLine(code), sysopText(code, "writing"));
}

void FailureHandler::fail(std::string_view line, std::string_view sysopText) {
  if (tellSysop_) tellSysop_(sysopText.empty() ? line : sysopText);
  endSession_(line);
  // The door's end never comes back; should a handler return anyway, the
  // session must still not go on behind a failure.
  throw DoorExit{};
}

void OpenAccountFile(AccountFile& file, std::string_view callerName, FailureHandler& failures) {
  if (!file.files.entryPresent(kAccountFileName)) createAccountFile(file, failures);
  openAccountRecords(file, failures);

  AccountRecord header;
  {
    dosfile::RegionLock lock = lockAndReadHeader(file, failures, header);
    requireSoundHeader(file, header, failures);
    // The calls that ended unfinished are settled before this one reads its
    // account, under the same lock as every save.
    for (const std::string& line : SettleUnfinishedCalls(file, header, failures))
      if (file.tellSettled) file.tellSettled(line);
    std::string bytes;
    if (failures.check(file.files.getRecord(file.fileNumber, 1, bytes)) == dosfile::FileCode::Ok)
      header = DecodeAccountRecord(bytes);
    failures.check(lock.release());
  }
  requireSoundHeader(file, header, failures);
  file.recordCount = static_cast<long>(header.count);
  file.accountNumber = 0;

  // Stored names lose their trailing blanks, so the caller's name must too: a
  // name cut at 30 characters just before a blank would otherwise never be
  // found again, and every call would start a new account.
  const std::string caller = TrimTrailingBlanks(callerName);
  AccountRecord found;
  if (file.recordCount > 1) {
    // Only the name is looked at until it matches: the scan of a full file
    // stays close to the cost of reading it.
    file.accountNumber =
        scanRecords(file, 2, file.recordCount, failures, [&](std::string_view bytes) {
          if (StoredName(bytes) != caller) return false;
          found = DecodeAccountRecord(bytes);
          return true;
        });
  }
  if (file.accountNumber != 0) {
    // A balance no save writes: nothing of it is handed to the board.
    if (BalanceIsDamaged(found)) failures.fail(kDamagedAccountFile);
    // One account, one node at a time: two calls of one caller would each
    // count on the same balance. Held until the file is closed.
    const dosfile::FileCode held =
        file.files.lockBytes(file.fileNumber, kAccountInUseBase + file.accountNumber, 1);
    if (held == dosfile::FileCode::PermissionDenied) failures.fail(kAccountInUse);
    failures.check(held);
    file.record = found;
  } else {
    // A date and time no clock gives: nothing carries over from an earlier session.
    file.record = AccountRecord{caller, "01/01/01", "25:00", 0, 0, 0, 0};
  }
}

SaveOutcome SaveAccount(AccountFile& file, const AccountRecord& account, CallChange change,
                        FailureHandler& failures) {
  file.lastSave = SavedChange{};
  AccountRecord header;
  dosfile::RegionLock headerLock = lockAndReadHeader(file, failures, header);
  requireSoundHeader(file, header, failures);
  const long recordCount = static_cast<long>(header.count);
  const std::string name = TrimTrailingBlanks(account.name);

  long slot = file.accountNumber;
  std::string before;
  bool own = false;
  AccountRecord current = file.record;
  if (slot != 0) {
    // An account with a balance of 0 is free, and another node may have given
    // it to a new caller since this caller's lookup. Writing into it now would
    // wipe out the newcomer's account; this caller then takes a record as a
    // new caller does. The saves of all nodes and the sysop's changes hold the
    // header lock, so the record cannot change between this read and the
    // write: what the sysop changed during the call is read here and kept.
    const bool readable = failures.check(file.files.getRecord(file.fileNumber, slot, before)) ==
                          dosfile::FileCode::Ok;
    if (!readable) {
      // Passed over (another open holds it, which no node does without the
      // header lock): the record as found at start stands in.
      own = true;
      before = EncodeAccountRecord(file.record);
    } else if (StoredName(before) == name) {
      own = true;
      current = DecodeAccountRecord(before);
    } else {
      slot = 0;
    }
  }
  if (slot == 0 && file.accountNumber == 0 && recordCount > 1) {
    // A caller without an account at start: another node may have made one
    // for him meanwhile (his first call on two nodes at once), which this
    // save then adds to, rather than make a second of the same name.
    slot = scanRecords(file, 2, recordCount, failures,
                       [&](std::string_view bytes) { return StoredName(bytes) == name; });
    if (slot != 0 && failures.check(file.files.getRecord(file.fileNumber, slot, before)) ==
                         dosfile::FileCode::Ok) {
      own = true;
      current = DecodeAccountRecord(before);
    } else {
      slot = 0;
    }
  }
  // A free record whose owner is on line on another node stays his: he
  // finds it again at his save.
  for (long from = 2; slot == 0 && from <= recordCount;) {
    const long free = scanRecords(file, from, recordCount, failures, [](std::string_view bytes) {
      return DecodeAccountRecord(bytes).count == 0;
    });
    if (free == 0) break;
    if (!file.files.bytesLockedByOthers(file.fileNumber, kAccountInUseBase + free, 1)) {
      slot = free;
      failures.check(file.files.getRecord(file.fileNumber, slot, before));
    }
    from = free + 1;
  }
  bool appended = false;
  if (slot == 0) {
    if (recordCount + 1 > kMaxRecordCount) {
      // Nothing is written, and the journal says so: the caller was told his
      // deposits come back.
      const AppliedChange none = ApplyCallChange(account, CallChange{}, nullptr);
      JournalEntry entry = journalEntry(file, outcome::kFull, 0, name, none, change, 0);
      long length = 0;
      failures.checkWrite(AppendJournalLine(file.files, file.journal, entry, length));
      failures.check(headerLock.release());
      return SaveOutcome::FileFull;
    }
    slot = recordCount + 1;
    appended = true;
    before.clear();
  }

  const AppliedChange applied = ApplyCallChange(account, change, own ? &current : nullptr);
  const std::string written = EncodeAccountRecord(applied.record);
  // The call's intent on the disk before anything of the save: whoever
  // settles a crash of this call can put back exactly what it wrote.
  if (file.recordIntent &&
      !file.recordIntent(
          applied.netChange,
          intentWords(slot, appended, before, written,
                      CallChange{applied.deposited, applied.withdrawn}, applied.netChange))) {
    failures.check(headerLock.release());
    return SaveOutcome::NotHandedBack;
  }
  commitRecord(file, header, slot, appended, before, written,
               journalEntry(file, outcome::kWritten, slot, name, applied,
                            CallChange{applied.deposited, applied.withdrawn}, applied.netChange),
               failures);
  failures.check(headerLock.release());
  file.accountNumber = slot;
  file.lastSave = SavedChange{true,
                              slot,
                              applied.balanceBefore,
                              applied.record.count,
                              CallChange{applied.deposited, applied.withdrawn},
                              applied.netChange,
                              before,
                              written};
  return SaveOutcome::Written;
}

bool TakeBackAccount(AccountFile& file, FailureHandler& failures,
                     const std::function<void()>& underLock) {
  const SavedChange saved = file.lastSave;
  if (!saved.written) return false;
  file.lastSave = SavedChange{};
  // The board's file is written at the very end, after the account file was
  // closed: it is opened again for the take-back, and closed again after it.
  const bool reopened = file.fileNumber <= 0;
  if (reopened) openAccountRecords(file, failures);
  AccountRecord header;
  dosfile::RegionLock headerLock = lockAndReadHeader(file, failures, header);
  requireSoundHeader(file, header, failures);

  std::string now;
  if (failures.check(file.files.getRecord(file.fileNumber, saved.record, now)) !=
      dosfile::FileCode::Ok)
    now = saved.bytesWritten;
  const AccountRecord current = DecodeAccountRecord(now);
  // Untouched since the save: the record as it was, stamp and allowance
  // too; changed since (by the sysop): only what the save moved goes back.
  const AccountRecord restored =
      undoneRecord(now, saved.bytesWritten, saved.bytesBefore, saved.applied);
  AppliedChange back;
  back.record = restored;
  back.balanceBefore = current.count;
  const std::string name = TrimTrailingBlanks(current.name);
  commitRecord(file, header, saved.record, false, now, EncodeAccountRecord(restored),
               journalEntry(file, outcome::kTakenBack, saved.record, name, back,
                            CallChange{-saved.applied.deposited, -saved.applied.withdrawn},
                            -saved.netChange),
               failures);
  if (underLock) underLock();
  failures.check(headerLock.release());
  if (reopened) CloseAccountFile(file, failures);
  return true;
}

void CommitAccountRecord(AccountFile& file, const AccountRecord& header, long slot,
                         const std::string& before, const std::string& bytes,
                         const JournalEntry& entry, FailureHandler& failures) {
  commitRecord(file, header, slot, false, before, bytes, entry, failures);
}

void CloseAccountFile(AccountFile& file, FailureHandler& failures) {
  if (file.fileNumber <= 0) return;
  const int number = file.fileNumber;
  file.fileNumber = 0;
  failures.check(file.files.closeFile(number));
}
