// DOS file services on a POSIX file system: the case-insensitive name
// resolver, the program's file table, text lines, records with region locks
// that behave as DOS's mandatory ones, find-first, and the door's failure codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dosfile {

// The door's failure codes (what "Program Error #" shows).
inline constexpr int kOk = 0;
inline constexpr int kFieldOverflow = 50;  // a record longer than the file's record length
inline constexpr int kBadFileNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadRecordNumber = 63;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kPermissionDenied = 70;  // also: region locked by another open
inline constexpr int kPathFileAccess = 75;
inline constexpr int kPathNotFound = 76;

// Find-first's own results (DOS error numbers, not failure codes).
inline constexpr int kFindFound = 0;
inline constexpr int kFindNoFile = 2;
inline constexpr int kFindNoPath = 3;
inline constexpr int kFindAccessDenied = 5;
inline constexpr int kFindNoMore = 18;

// DOS attribute bits, as find-first reports and filters them.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;
// Every attribute a find-first asks for to see every entry (63): a presence
// test counts a directory or a hidden file of that name as there.
inline constexpr int kAttrAnyEntry =
    kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory | kAttrArchive;
static_assert(kAttrAnyEntry == 63);

// The highest file number of the table (numbers are 1 to this).
inline constexpr int kMaxFileNumber = 255;
// Record length of a Random file opened without one, as BASIC does.
inline constexpr int kDefaultRecordLength = 128;

// Maps a saved errno to a failure code; pathDirMissing turns ENOENT into 76.
// errno values the table does not list give 57 (device I/O error).
int codeFromErrno(int savedErrno, bool pathDirMissing = false);

// Resolves a DOS-style name to the path to use: '\' becomes '/', trailing
// blanks and a trailing '.' are dropped, and components that do not exist as
// written are matched case-insensitively (exact first, then the first match in
// byte order). A name that matches nothing resolves to itself (to be created).
// The name ends at a NUL, as DOS names do.
std::string resolveDosPath(std::string_view name);

enum class OpenMode { Input, Output, Append, Random, Binary };

// The file table: numbers start at 1; an open takes the number it is given.
// lowestFreeFileNumber gives 0 when every number is in use (an open then
// reports 67). openFile gives 52 for a number outside 1..255 and 55 for one in
// use. recordLength matters for Random only (<= 0: 128). shared turns on the
// lock test of record and byte reads and writes.
int lowestFreeFileNumber();
int openFile(int number, std::string_view name, OpenMode mode, int recordLength, bool shared);
// Closes and frees the number (its locks go with it); 52 when not open.
int closeFile(int number);
void closeAllFiles();
bool isOpen(int number);

// Text lines: CR LF, LF alone, and a last line without an end all read as
// lines; a Ctrl-Z ends the text as DOS editors leave it; readLine gives 62
// when no line is left. writeLine ends with CR LF. Input mode reads, Output
// and Append write; any other mode gives 54.
int readLine(int number, std::string& line);
bool atEnd(int number);
int writeText(int number, std::string_view text);
int writeLine(int number, std::string_view text);

// Fixed-length records (Random mode), numbered from 1. A record (or its part)
// past the end reads as NUL bytes with code 0, so bytes always holds the full
// record length; record numbers below 1 give 63. A shorter record is written
// padded with NULs, a longer one gives 50. In shared mode a range that another
// open holds locked fails with 70 after the retries.
int getRecord(int number, long record, std::string& bytes);
int putRecord(int number, long record, std::string_view bytes);

// Raw bytes at a 0-based offset (Binary or Random mode). A read past the end
// gives the bytes that are there (possibly none) with code 0.
int readBytes(int number, long offset, std::size_t count, std::string& bytes);
int writeBytes(int number, long offset, std::string_view bytes);
int fileLength(int number, long& length);
// Puts what was written to an open file on the disk (fsync), so that it
// survives a power loss; 0, or the failure code (57 for an I/O error, 61 for
// a full disk found late).
int syncFile(int number);
// Puts the directory entry of a file just made on the disk (fsync of the
// directory that holds name), so that the new file itself survives a power
// loss; a file system that cannot sync a directory counts as done.
int syncDirectoryOf(std::string_view name);
// Cuts an open file to length bytes: a text line that a full disk cut short
// is taken back this way.
int truncateFile(int number, long length);

// Region locks on whole records first..last of a Random file, or on bytes
// first..last (numbered from 1) of a Binary file. One attempt; 70 when
// another open holds part of the range, 63 for a bad range. Locks are
// exclusive, as DOS's are, and a lock never blocks reads and writes through
// the open that holds it. Closing the file drops its locks.
int lockRecords(int number, long first, long last);
int unlockRecords(int number, long first, long last);
// The same on a 0-based byte range of any open file.
int lockBytes(int number, long offset, long length);
int unlockBytes(int number, long offset, long length);

// True when another open holds a lock anywhere in the file (or the test
// itself failed): one call before a long scan, so that the common case of no
// lock at all costs one system call instead of one per record.
bool anyLockByOthers(int number);

// Holds a region lock on records first..last and releases it when it goes.
// status() is 0 when the lock was granted, else the failure code.
class RegionLock {
 public:
  RegionLock() = default;
  RegionLock(int number, long first, long last);
  ~RegionLock();
  RegionLock(RegionLock&& other) noexcept;
  RegionLock& operator=(RegionLock&& other) noexcept;
  RegionLock(const RegionLock&) = delete;
  RegionLock& operator=(const RegionLock&) = delete;

  int status() const { return status_; }
  bool held() const { return held_; }
  // Releases the lock now; gives the unlock's code (0 when nothing was held).
  int release();

 private:
  int number_ = 0;
  long first_ = 0;
  long last_ = 0;
  int status_ = kBadFileNumber;
  bool held_ = false;
};

// How often a read or write retries a range locked by another open, and the
// pause between tries in DOS delay units (a few milliseconds each). DOS's
// own setting is 3 retries with a delay of 1.
void setShareRetry(int count, int delay);
inline constexpr int kShareRetryPauseMs = 5;  // one delay unit

// Find-first: 0 found, 2 no such file, 3 a directory of the path is missing,
// 18 no match for a pattern with * or ?. Directories are found only when the
// attribute has 10h, hidden entries (names beginning with '.') only with 02h.
struct FindData {
  std::uint8_t attribute = 0;
  std::uint16_t time = 0;  // DOS packed time
  std::uint16_t date = 0;  // DOS packed date
  std::uint32_t size = 0;
  std::string name;  // the entry's name as it is on disk
};
int findFirst(std::string_view name, int attribute, FindData& data);

// Removes a file: 0, or the failure code (53, 76, 75 ...).
int removeFile(std::string_view name);

// Makes a file that does not exist yet, complete or not at all: the bytes are
// written and flushed beside its name, then linked to the name only where no
// file of that name is (a file another program made meanwhile is left as it
// is, and existed says so), and the directory is flushed. Whoever opens the
// name never finds it half written. 0, or the failure code (61 a full disk,
// 75 a directory the program may not write).
int createFileWhole(std::string_view name, std::string_view bytes, bool& existed);

// Replaces an existing file whole, so that whoever reads it, and whatever
// happens to the disk or the program meanwhile, finds either the old file or
// the complete new one. prepare writes the new bytes to a new file in the same
// directory (a rename never crosses a file system), flushes it to disk and
// gives it the old file's mode and owner; nothing of the old file has changed
// then. commit renames the new file over the old one and flushes the
// directory. A replacement that is not committed removes its new file.
//
// prepare refuses what the door may not or cannot replace as it stands: a
// file it may not write (read-only, immutable: 75), one that is not a regular
// file (75), a missing one (53), a directory where it may not create the new
// file (75), an owner it cannot give the new file (75), a full disk or a
// file-size limit (61). A symbolic link is followed: the file it names is
// replaced and the link stays.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&& other) noexcept;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  int prepare(std::string_view name, std::string_view bytes);
  // The same for a file the board reads when the door has made it (MODUSER.DAT):
  // a missing file is made new (mode 0644 less the umask, the door's owner).
  int prepareNew(std::string_view name, std::string_view bytes);
  bool prepared() const { return !temporary_.empty(); }
  // 0 when the new file is in place and on disk. renameFailed tells a
  // failure that left the old file (the rename) from one after it (the
  // directory's flush: the new file is in place, but may not survive a
  // power loss).
  int commit(bool& renameFailed);
  void abandon();
  // Removes the committed file again (its reader must not find it after
  // all): 0, or the failure code.
  int removeCommitted();
  const std::string& path() const { return target_; }

 private:
  int prepareAt(std::string_view name, std::string_view bytes, bool mayBeNew);

  std::string target_;
  std::string temporary_;
};

}  // namespace dosfile
