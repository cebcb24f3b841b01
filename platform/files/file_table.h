// The program's table of open files, numbered as BASIC numbers them: text
// lines, fixed-length records and raw bytes, and region locks that behave as
// DOS's mandatory ones. A FileTable owns its open files and the table of
// system calls it makes them with; two tables in one process are as two
// programs' tables (their locks conflict as two nodes' do).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files/dos_names.h"
#include "platform/files/file_codes.h"
#include "platform/files/file_syscalls.h"
#include "platform/files/find_first.h"
#include "platform/files/whole_files.h"

namespace dosfile {

// The highest file number of the table (numbers are 1 to this).
inline constexpr int kMaxFileNumber = 255;
// Record length of a Random file opened without one, as BASIC does.
inline constexpr int kDefaultRecordLength = 128;
// The block size direct I/O is aligned to: the largest logical block of
// the disks under the file systems it is used on.
inline constexpr std::size_t kDirectIoAlignment = 4096;
// One delay unit of the sharing retries (a few milliseconds, as DOS's).
inline constexpr int kShareRetryPauseMs = 5;

enum class OpenMode { Input, Output, Append, Random, Binary };

// The last operation of a table that failed, for the sysop's message: the
// file's path as the system saw it, what was being done, the failure code
// and the system's own errno (0 when the table refused by its own rule, a
// file number not open, say, or a text that ended before the line).
struct FileFailure {
  FileCode code = FileCode::Ok;
  int error = 0;
  std::string path;
  std::string_view operation;  // "opening", "reading", "writing", "locking", ...
};

// The reason of a failure in words: the system's (strerror) when it gave
// one, else the code's own.
std::string FailureReason(const FileFailure& failure);
// The words for a failure code alone.
std::string_view CodeWords(FileCode code);

class FileTable {
 public:
  // With the real system calls, or with a table a test has filled.
  FileTable();
  explicit FileTable(const FileSyscalls& syscalls);
  // Closes every file still open (their locks go with them).
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // The system calls this table makes; a test may change entries at any
  // time, and whatever was handed the table sees the change.
  FileSyscalls& syscalls() { return *sys_; }
  const FileSyscalls& syscalls() const { return *sys_; }
  // Puts every entry back to the real system call.
  void restoreSyscalls();

  // Numbers start at 1; an open takes the number it is given.
  // lowestFreeFileNumber gives 0 when every number is in use (an open then
  // reports 67). openFile gives 52 for a number outside 1..255 and 55 for one
  // in use. recordLength matters for Random only (<= 0: 128). shared turns on
  // the lock test of record and byte reads and writes.
  int lowestFreeFileNumber() const;
  FileCode openFile(int number, std::string_view name, OpenMode mode, int recordLength,
                    bool shared);
  // Closes and frees the number (its locks go with it); 52 when not open.
  FileCode closeFile(int number);
  void closeAllFiles();
  bool isOpen(int number) const;

  // Text lines: CR LF, LF alone, and a last line without an end all read as
  // lines; a Ctrl-Z ends the text as DOS editors leave it; readLine gives 62
  // when no line is left. writeLine ends with CR LF. Input mode reads, Output
  // and Append write; any other mode gives 54.
  FileCode readLine(int number, std::string& line);
  bool atEnd(int number);
  FileCode writeText(int number, std::string_view text);
  FileCode writeLine(int number, std::string_view text);

  // Fixed-length records (Random mode), numbered from 1. A record (or its
  // part) past the end reads as NUL bytes with code 0, so bytes always holds
  // the full record length; record numbers below 1 give 63. A shorter record
  // is written padded with NULs, a longer one gives 50. In shared mode a range
  // that another open holds locked fails with 70 after the retries.
  FileCode getRecord(int number, long record, std::string& bytes);
  FileCode putRecord(int number, long record, std::string_view bytes);

  // Raw bytes at a 0-based offset (Binary or Random mode). A read past the
  // end gives the bytes that are there (possibly none) with code 0.
  FileCode readBytes(int number, long offset, std::size_t count, std::string& bytes);
  FileCode writeBytes(int number, long offset, std::string_view bytes);
  FileCode fileLength(int number, long& length);
  // Puts what was written to an open file on the disk (fsync), so that it
  // survives a power loss; 0, or the failure code (57 for an I/O error, 61
  // for a full disk found late).
  FileCode syncFile(int number);
  // Cuts an open file to length bytes: a text line that a full disk cut
  // short is taken back this way.
  FileCode truncateFile(int number, long length);

  // Region locks on whole records first..last of a Random file, or on bytes
  // first..last (numbered from 1) of a Binary file. One attempt; 70 when
  // another open holds part of the range, 63 for a bad range. Locks are
  // exclusive, as DOS's are, and a lock never blocks reads and writes through
  // the open that holds it. Closing the file drops its locks.
  FileCode lockRecords(int number, long first, long last);
  FileCode unlockRecords(int number, long first, long last);
  // The same on a 0-based byte range of any open file.
  FileCode lockBytes(int number, long offset, long length);
  FileCode unlockBytes(int number, long offset, long length);
  // True when another open holds a lock anywhere in the file (or the test
  // itself failed): one call before a long scan, so that the common case of
  // no lock at all costs one system call instead of one per record.
  bool anyLockByOthers(int number);
  // The same for a 0-based byte range.
  bool bytesLockedByOthers(int number, long offset, long length);
  // How often a read or write retries a range locked by another open, and
  // the pause between tries in delay units (kShareRetryPauseMs each). DOS's
  // own setting is 3 retries with a delay of 1.
  void setShareRetry(int count, int delay);

  // On a file system that several machines share, Random and Binary files
  // opened from now on are read past the client's caches (O_DIRECT) and
  // their length is asked of the server, so that what a lock holder reads
  // is what the last holder wrote on any machine. Direct I/O may need whole
  // aligned blocks (a GlusterFS brick on a disk does): a read takes the
  // blocks around the bytes it wants. Writes go through a second open of
  // the file without O_DIRECT, and syncFile puts them on the server. An
  // open the file system refuses so (EINVAL) is made as before;
  // bypassesCache tells which opens got it.
  void bypassCaches(bool on) { bypassCaches_ = on; }
  bool bypassesCaches() const { return bypassCaches_; }
  bool bypassesCache(int number) const;
  // The last failure of an operation on this table (a success leaves it
  // as it was); what a failure code alone cannot tell the sysop.
  const FileFailure& lastFailure() const { return lastFailure_; }
  // Says that an operation by name (outside the table: a whole-file write,
  // a sharing open) failed, so that lastFailure tells of it.
  void noteFailure(FileCode code, std::string_view path, std::string_view operation, int error = 0);

  // By name, through this table's system calls.
  std::string resolveDosPath(std::string_view name) const {
    return dosfile::resolveDosPath(*sys_, name);
  }
  FindResult findFirst(std::string_view name, int attribute, FindData& data) const {
    return dosfile::findFirst(*sys_, name, attribute, data);
  }
  bool entryPresent(std::string_view name) const { return dosfile::entryPresent(*sys_, name); }
  FileCode removeFile(std::string_view name) { return dosfile::removeFile(*sys_, name); }
  FileCode syncDirectoryOf(std::string_view name) { return dosfile::syncDirectoryOf(*sys_, name); }
  FileCode createFileWhole(std::string_view name, std::string_view bytes, bool& existed) {
    return dosfile::createFileWhole(*sys_, name, bytes, existed);
  }

 private:
  struct Entry {
    int fd = -1;
    OpenMode mode = OpenMode::Input;
    long recordLength = kDefaultRecordLength;
    bool shared = false;
    bool writable = true;  // false for Input, and when Random or Binary fell back to read-only
    bool direct = false;   // opened with O_DIRECT
    int plainFd = -1;      // of a direct open: the same file without O_DIRECT, for writes
    int writeFd() const { return plainFd >= 0 ? plainFd : fd; }
    // Input mode: bytes read ahead and how far the lines have used them.
    std::string buffer;
    std::size_t used = 0;
    bool endOfText = false;  // end of file or Ctrl-Z seen
    std::string path;        // as opened, for the failure's message
  };

  // Keeps a failed operation's code for lastFailure, with errno when errno
  // is what gave the code; returns the code.
  FileCode noted(FileCode code, int number, std::string_view operation);

  Entry* entryFor(int number);
  FileCode fillBuffer(Entry& entry, bool& gotMore);
  // The open Random file and the offset of its record, or why there is none.
  FileCode recordPlace(int number, long record, Entry*& entry, long& offset);
  // The lock side of records and bytes (region_locks.cpp).
  FileCode waitRegionFree(const Entry& entry, long offset, long length);
  FileCode setRegion(int number, short type, long offset, long length);
  FileCode lockRange(int number, long first, long last, short type);

  std::unique_ptr<FileSyscalls> sys_;
  std::array<Entry, kMaxFileNumber + 1> entries_;  // [0] unused
  int retryCount_ = 3;
  int retryDelay_ = 1;
  bool bypassCaches_ = false;
  FileFailure lastFailure_;
};

// Holds a region lock on records first..last of a table's file and releases
// it when it goes. status() is 0 when the lock was granted, else the failure
// code. The table must outlive the guard.
class RegionLock {
 public:
  RegionLock() = default;
  RegionLock(FileTable& files, int number, long first, long last);
  ~RegionLock();
  RegionLock(RegionLock&& other) noexcept;
  RegionLock& operator=(RegionLock&& other) noexcept;
  RegionLock(const RegionLock&) = delete;
  RegionLock& operator=(const RegionLock&) = delete;

  FileCode status() const { return status_; }
  bool held() const { return held_; }
  // Releases the lock now; gives the unlock's code (0 when nothing was held).
  FileCode release();

 private:
  FileTable* files_ = nullptr;
  int number_ = 0;
  long first_ = 0;
  long last_ = 0;
  FileCode status_ = FileCode::BadFileNumber;
  bool held_ = false;
};

}  // namespace dosfile
