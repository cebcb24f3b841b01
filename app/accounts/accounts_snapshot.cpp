/*
 * Reads the account file into a Snapshot while holding the header lock, so that the record count,
 * the records and the journals describe one moment. ReadSnapshot drives the rest: it resolves the
 * path, checks that the file exists, opens it, takes the lock through HoldHeader, reads records
 * and journals, then releases and closes in that order. A locked header is waited for against a
 * time limit, while a locked account costs a few short tries and is then marked as locked.
 */
#include "app/accounts/accounts_snapshot.h"

#include "app/account_file.h"
#include "app/accounts/accounts_check.h"
#include "platform/clock.h"
#include "platform/files/file_status.h"

namespace accounts {

namespace {

// A record locked by a node is tried this often, a little apart, before it
// is shown as locked: a node holds a record lock only around one write.
constexpr int kRecordTries = 20;
constexpr double kRecordPauseSeconds = 0.01;
constexpr double kHeaderPauseSeconds = 0.02;

// Reads one record, trying again while a node holds it locked.
dosfile::FileCode readRecord(dosfile::FileTable& files, Clock& clock, int number, long record,
                             std::string& bytes) {
  dosfile::FileCode code = dosfile::FileCode::PermissionDenied;
  for (int attempt = 0; attempt < kRecordTries; ++attempt) {
    code = files.getRecord(number, record, bytes);
    if (code != dosfile::FileCode::PermissionDenied) return code;
    clock.idle(kRecordPauseSeconds);
  }
  return code;
}

// Records 2 to last: one read of them all, or record by record when a node
// holds a lock somewhere in the range.
dosfile::FileCode readAccounts(dosfile::FileTable& files, Clock& clock, int number, long last,
                               std::vector<Account>& out) {
  // An empty file (last 0) or one with just a header (last 1) ends here; for last 0 the length
  // below would be negative and turn into a huge std::size_t.
  if (last < 2) return dosfile::FileCode::Ok;
  std::string block;
  const dosfile::FileCode code = files.readBytes(
      number, kRecordLength, static_cast<std::size_t>((last - 1) * kRecordLength), block);
  // A read that succeeds but comes back short is not decoded; it goes on to the record loop, as a
  // denied one does.
  if (code == dosfile::FileCode::Ok &&
      static_cast<long>(block.size()) >= (last - 1) * kRecordLength) {
    // The block starts at record 2, so record n lies at (n - 2) * kRecordLength: with 56-byte
    // records, record 4 starts at byte 112.
    for (long n = 2; n <= last; ++n)
      out.push_back({n,
                     DecodeAccountRecord(
                         std::string_view(block).substr((n - 2) * kRecordLength, kRecordLength)),
                     false});
    return code;
  }
  if (code != dosfile::FileCode::Ok && code != dosfile::FileCode::PermissionDenied) return code;
  for (long n = 2; n <= last; ++n) {
    std::string bytes;
    const dosfile::FileCode recordCode = readRecord(files, clock, number, n, bytes);
    // The placeholder keeps the record's number in the list; its AccountRecord holds nothing read,
    // so users must test locked before they look at it.
    if (recordCode == dosfile::FileCode::PermissionDenied) {
      out.push_back({n, AccountRecord{}, true});
      continue;
    }
    if (recordCode != dosfile::FileCode::Ok) return recordCode;
    out.push_back({n, DecodeAccountRecord(bytes), false});
  }
  return dosfile::FileCode::Ok;
}

}  // namespace

dosfile::FileCode HoldHeader(dosfile::FileTable& files, Clock& clock, int number,
                             double waitSeconds, AccountRecord& header, dosfile::RegionLock& lock,
                             std::ostream* waitNotice, std::string_view file) {
  const double start = clock.monotonicSeconds();
  const double giveUp = start + waitSeconds;
  bool told = false;
  for (;;) {
    lock = dosfile::RegionLock(files, number, 1, 1);
    dosfile::FileCode code = lock.status();
    if (code == dosfile::FileCode::Ok) {
      std::string bytes;
      code = files.getRecord(number, 1, bytes);
      if (code == dosfile::FileCode::Ok) {
        header = DecodeAccountRecord(bytes);
        return code;
      }
      // Released before the pause and before a failure is returned, so a node can take the header
      // meanwhile and the caller gets a held lock with Ok alone.
      lock.release();
    }
    if (code != dosfile::FileCode::PermissionDenied) return code;
    const double now = clock.monotonicSeconds();
    // The limit is tested after a try, so a wait of 0 still makes one; the denial returned here is
    // what ReadSnapshot words as a locked header.
    if (now >= giveUp) return code;
    if (waitNotice != nullptr && !told && now - start >= kWaitNoticeSeconds) {
      *waitNotice << "clepsyra-accounts: a node holds the header lock of " << file
                  << "; waiting for it, up to " << static_cast<long>(waitSeconds) << " seconds\n"
                  << std::flush;
      told = true;
    }
    clock.idle(kHeaderPauseSeconds);
  }
}

dosfile::FileCode OpenForRecords(dosfile::FileTable& files, const std::string& file, int& number) {
  files.setShareRetry(0, 0);
  number = files.lowestFreeFileNumber();
  return files.openFile(number, file, dosfile::OpenMode::Random, kRecordLength, true);
}

std::string AccountFilePath(dosfile::FileTable& files, const std::string& path) {
  std::string file = files.resolveDosPath(path);
  if (dosfile::pathStatus(files.syscalls(), file).kind == dosfile::PathKind::Directory)
    file = files.resolveDosPath(file + "/" + std::string(kAccountFileName));
  return file;
}

std::string JournalBeside(dosfile::FileTable& files, const std::string& accountFile) {
  const std::size_t slash = accountFile.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : accountFile.substr(0, slash + 1);
  return files.resolveDosPath(dir + std::string(kJournalFileName));
}

bool ReadSnapshot(dosfile::FileTable& files, Clock& clock, const std::string& path,
                  double headerWaitSeconds, Snapshot& snapshot, std::string& error,
                  const std::vector<std::string>* logs, std::ostream* waitNotice) {
  const std::string file = AccountFilePath(files, path);
  // Checked first: opening a missing file for records would create it.
  if (!dosfile::pathStatus(files.syscalls(), file).exists()) {
    error = "cannot find the account file " + file;
    return false;
  }
  int number = 0;
  if (const dosfile::FileCode code = OpenForRecords(files, file, number);
      code != dosfile::FileCode::Ok) {
    error = "cannot open " + file + codeText(code);
    return false;
  }

  // Cleared after the open, so a missing or unopenable file leaves the caller's snapshot as it
  // was; a later failure can leave it partly filled.
  snapshot = Snapshot{};
  snapshot.file = file;
  dosfile::RegionLock headerLock;
  dosfile::FileCode code = HoldHeader(files, clock, number, headerWaitSeconds, snapshot.header,
                                      headerLock, waitNotice, file);
  if (code == dosfile::FileCode::PermissionDenied) {
    files.closeFile(number);
    error = "the header of " + file + " stays locked by a node; try again later";
    return false;
  }
  if (code == dosfile::FileCode::Ok) code = files.fileLength(number, snapshot.fileLength);
  if (code == dosfile::FileCode::Ok) {
    // Integer division drops a partial record at the end: 200 bytes at 56 each make 3 records,
    // with 32 bytes left over.
    snapshot.recordsInFile = snapshot.fileLength / kRecordLength;
    std::vector<Account> all;
    code = readAccounts(files, clock, number, snapshot.recordsInFile, all);
    // With a RecordCount that cannot be right, every record the file holds is shown.
    const long inUse = RecordCountInRange(snapshot.header, snapshot.fileLength)
                           ? static_cast<long>(snapshot.header.count)
                           : snapshot.recordsInFile;
    // RecordCount includes the header, so it is also the number of the last record in use: with 5
    // records and a count of 3, records 2 and 3 go to accounts, 4 and 5 to beyond.
    for (Account& account : all)
      (account.number <= inUse ? snapshot.accounts : snapshot.beyond).push_back(std::move(account));
  }
  if (code == dosfile::FileCode::Ok && logs != nullptr) {
    for (const std::string& log : *logs) {
      bool found = false;
      if (!ReadJournal(files, log, snapshot.journal, error, &found)) {
        files.closeFile(number);
        return false;
      }
      // A journal that is not found is no failure; it is left out of this list, and --check
      // replays nothing when the list stays empty.
      if (found) snapshot.journalsRead.push_back(log);
    }
  }
  headerLock.release();
  const dosfile::FileCode closeCode = files.closeFile(number);
  // The first failure is the one reported; a failing close counts only when the reading went well.
  if (code == dosfile::FileCode::Ok) code = closeCode;
  if (code != dosfile::FileCode::Ok) {
    error = "cannot read " + file + codeText(code);
    return false;
  }
  return true;
}

}  // namespace accounts
