// The account file as clepsyra-accounts reads it: under the header lock, as
// a node takes it while it reads the header, with the same lock tests as a
// node's reads, and never a byte written.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/accounts/accounts_journal.h"
#include "app/bank_logic.h"
#include "platform/files/dos_files.h"

namespace accounts {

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
  long recordsInFile = 0;                 // whole 56-byte records the file holds
  std::vector<Account> accounts;          // records 2 to the last one in use that the file holds
  std::vector<Account> beyond;            // records the file holds past RecordCount
  std::vector<JournalLine> journal;       // the journals asked for, read under the same lock
  std::vector<std::string> journalsRead;  // those of them that exist
};

// Reads the file at path under the node's locks. False with a message when it
// cannot be read (missing, no access, the header locked for longer than the wait).
// The header lock is held while the accounts are read, and while the
// journals named in logs are read too, so the two agree: every writer of
// either holds it.
// A wait of more than a second for the lock is told on waitNotice, once.
// files is the tool's table, clock the one its waits run on.
bool ReadSnapshot(dosfile::FileTable& files, Clock& clock, const std::string& path,
                  double headerWaitSeconds, Snapshot& snapshot, std::string& error,
                  const std::vector<std::string>* logs = nullptr,
                  std::ostream* waitNotice = nullptr);

// Takes the header lock on the open account file as a node does and reads
// the header, trying again while a node holds it, up to waitSeconds; lock
// keeps it held for what is read or written next. 0, 70 when the wait ran
// out, or the failure code.
// A wait longer than kWaitNoticeSeconds is told on waitNotice (when given),
// once, naming file: the sysop knows why nothing happens yet.
inline constexpr double kWaitNoticeSeconds = 1;
dosfile::FileCode HoldHeader(dosfile::FileTable& files, Clock& clock, int number,
                             double waitSeconds, AccountRecord& header, dosfile::RegionLock& lock,
                             std::ostream* waitNotice = nullptr, std::string_view file = {});

// Opens the account file for records, shared, as a node does, in the table's
// lowest free number (set in number). Locked ranges are tried again by the
// caller, with waits on the clock, instead of in the file layer's own short
// pauses.
dosfile::FileCode OpenForRecords(dosfile::FileTable& files, const std::string& file, int& number);

// The account file's path for a FILE argument (the file, or a directory holding it).
std::string AccountFilePath(dosfile::FileTable& files, const std::string& path);
// The journal beside an account file.
std::string JournalBeside(dosfile::FileTable& files, const std::string& accountFile);

}  // namespace accounts
