#include "app/accounts/accounts_snapshot.h"

#include "app/account_file.h"
#include "app/accounts/accounts_check.h"
#include "kit/door/door.h"
#include "platform/clock.h"
#include "platform/files/file_status.h"

namespace accounts {

namespace {

// A record locked by a node is tried this often, a little apart, before it
// is shown as locked: a node holds a record lock only around one write.
constexpr int kRecordTries = 20;
constexpr double kRecordPauseSeconds = 0.01;
constexpr double kHeaderPauseSeconds = 0.02;

std::string codeText(dosfile::FileCode code) {
  return "error " + std::to_string(dosfile::codeNumber(code));
}

// Reads one record, trying again while a node holds it locked.
dosfile::FileCode readRecord(int number, long record, std::string& bytes) {
  dosfile::FileCode code = dosfile::kPermissionDenied;
  for (int attempt = 0; attempt < kRecordTries; ++attempt) {
    code = dosfile::getRecord(number, record, bytes);
    if (code != dosfile::kPermissionDenied) return code;
    theClock().idle(kRecordPauseSeconds);
  }
  return code;
}

// Records 2 to last: one read of them all, or record by record when a node
// holds a lock somewhere in the range.
dosfile::FileCode readAccounts(int number, long last, std::vector<Account>& out) {
  if (last < 2) return dosfile::kOk;
  std::string block;
  const dosfile::FileCode code = dosfile::readBytes(
      number, kRecordLength, static_cast<std::size_t>((last - 1) * kRecordLength), block);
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
    const dosfile::FileCode recordCode = readRecord(number, n, bytes);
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

dosfile::FileCode HoldHeader(int number, double waitSeconds, AccountRecord& header,
                             dosfile::RegionLock& lock, std::ostream* waitNotice,
                             std::string_view file) {
  const double start = theClock().monotonicSeconds();
  const double giveUp = start + waitSeconds;
  bool told = false;
  for (;;) {
    lock = dosfile::RegionLock(TheDoor().files, number, 1, 1);
    dosfile::FileCode code = lock.status();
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
    const double now = theClock().monotonicSeconds();
    if (now >= giveUp) return code;
    if (waitNotice != nullptr && !told && now - start >= kWaitNoticeSeconds) {
      *waitNotice << "clepsyra-accounts: a node holds the header lock of " << file
                  << "; waiting for it, up to " << static_cast<long>(waitSeconds) << " seconds\n"
                  << std::flush;
      told = true;
    }
    theClock().idle(kHeaderPauseSeconds);
  }
}

std::string AccountFilePath(const std::string& path) {
  std::string file = dosfile::resolveDosPath(path);
  if (dosfile::pathStatus(file).kind == dosfile::PathKind::Directory)
    file = dosfile::resolveDosPath(file + "/" + std::string(kAccountFileName));
  return file;
}

std::string JournalBeside(const std::string& accountFile) {
  const std::size_t slash = accountFile.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : accountFile.substr(0, slash + 1);
  return dosfile::resolveDosPath(dir + std::string(kJournalFileName));
}

bool ReadSnapshot(const std::string& path, double headerWaitSeconds, Snapshot& snapshot,
                  std::string& error, const std::vector<std::string>* logs,
                  std::ostream* waitNotice) {
  const std::string file = AccountFilePath(path);
  // Checked first: opening a missing file for records would create it.
  if (!dosfile::pathStatus(file).exists()) {
    error = "cannot find the account file " + file;
    return false;
  }
  // Locked ranges are tried again here, with waits on the clock, instead of
  // in the file layer's own short pauses.
  dosfile::setShareRetry(0, 0);
  const int number = dosfile::lowestFreeFileNumber();
  if (dosfile::FileCode code =
          dosfile::openFile(number, file, dosfile::OpenMode::Random, kRecordLength, true);
      code != dosfile::kOk) {
    error = "cannot open " + file + " (" + codeText(code) + ")";
    return false;
  }

  snapshot = Snapshot{};
  snapshot.file = file;
  dosfile::RegionLock headerLock;
  dosfile::FileCode code =
      HoldHeader(number, headerWaitSeconds, snapshot.header, headerLock, waitNotice, file);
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
    const long inUse = RecordCountInRange(snapshot.header, snapshot.fileLength)
                           ? static_cast<long>(snapshot.header.count)
                           : snapshot.recordsInFile;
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
  const dosfile::FileCode closeCode = dosfile::closeFile(number);
  if (code == dosfile::kOk) code = closeCode;
  if (code != dosfile::kOk) {
    error = "cannot read " + file + " (" + codeText(code) + ")";
    return false;
  }
  return true;
}

}  // namespace accounts
