// DOS file services on Linux. Every system call goes through the table of
// files_faults.h so that tests can force failures; every errno is saved at
// once and turned into a failure code by the one table below.
#include "platform/files/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/files/files_faults.h"

namespace dosfile {

// ---------------------------------------------------------------------------
// System calls

namespace {

int realOpen(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
int realLock(int fd, int command, struct flock* region) {
  return ::fcntl(fd, command, region);
}
int realStat(const char* path, struct stat* info) {
  return ::stat(path, info);
}

constexpr FileSyscalls kRealSyscalls{
    realOpen, ::close,  ::read,   ::write,   ::pread,     ::pwrite,    realLock,
    ::fstat,  realStat, ::unlink, ::opendir, ::nanosleep, ::ftruncate, ::fsync,
    ::flock,  ::fchmod, ::fchown, ::rename,  ::link,
};

}  // namespace

FileSyscalls& fileSyscalls() {
  static FileSyscalls table = kRealSyscalls;
  return table;
}

void restoreFileSyscalls() {
  fileSyscalls() = kRealSyscalls;
}

namespace {

FileSyscalls& sys() {
  return fileSyscalls();
}

// ---------------------------------------------------------------------------
// Failure codes

struct ErrnoCode {
  int error;
  int code;
};

constexpr std::array kErrnoCodes{
    ErrnoCode{ENOENT, kFileNotFound},      ErrnoCode{ENOTDIR, kPathNotFound},
    ErrnoCode{EACCES, kPathFileAccess},    ErrnoCode{EPERM, kPathFileAccess},
    ErrnoCode{EROFS, kPathFileAccess},     ErrnoCode{EISDIR, kPathFileAccess},
    ErrnoCode{ENOSPC, kDiskFull},          ErrnoCode{EDQUOT, kDiskFull},
    ErrnoCode{EFBIG, kDiskFull},           ErrnoCode{EIO, kDeviceIoError},
    ErrnoCode{EMFILE, kTooManyFiles},      ErrnoCode{ENFILE, kTooManyFiles},
    ErrnoCode{ENAMETOOLONG, kBadFileName}, ErrnoCode{EINVAL, kBadFileName},
    ErrnoCode{EBADF, kBadFileNumber},      ErrnoCode{EAGAIN, kPermissionDenied},
    ErrnoCode{ENOLCK, kPermissionDenied},
};

}  // namespace

int codeFromErrno(int savedErrno, bool pathDirMissing) {
  if (savedErrno == ENOENT && pathDirMissing) return kPathNotFound;
  for (const ErrnoCode& row : kErrnoCodes)
    if (row.error == savedErrno) return row.code;
  return kDeviceIoError;
}

namespace {

// ---------------------------------------------------------------------------
// Names

bool pathExists(const std::string& path) {
  struct stat info;
  return sys().stat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat info;
  return sys().stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The entries of a directory, without "." and ".."; empty when it cannot be read.
std::vector<std::string> directoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* handle = sys().opendir(dir.empty() ? "." : dir.c_str());
  if (handle == nullptr) return names;
  while (const dirent* entry = ::readdir(handle)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(handle);
  std::sort(names.begin(), names.end());  // byte order decides between case variants
  return names;
}

// The name of dir's entry that equals component ignoring case, or "".
std::string matchIgnoringCase(const std::string& dir, const std::string& component) {
  for (const std::string& name : directoryEntries(dir))
    if (::strcasecmp(name.c_str(), component.c_str()) == 0) return name;
  return {};
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The name with DOS's spelling removed: up to a NUL, '\' as '/', and no
// trailing blanks or dots (except a final "." or ".." component).
std::string cleanDosName(std::string_view name) {
  std::string path(name.substr(0, name.find('\0')));
  std::replace(path.begin(), path.end(), '\\', '/');
  for (;;) {
    std::size_t slash = path.rfind('/');
    std::string_view last =
        std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    if (last == "." || last == "..") break;
    if (!path.empty() && (path.back() == ' ' || path.back() == '.'))
      path.pop_back();
    else
      break;
  }
  return path;
}

// The directory part of a resolved path ("" for the current directory).
std::string parentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ENOENT means 76 when the directory the name lives in is missing.
int openFailureCode(int savedErrno, const std::string& path) {
  if (savedErrno != ENOENT) return codeFromErrno(savedErrno);
  std::string dir = parentOf(path);
  return codeFromErrno(savedErrno, !dir.empty() && !isDirectory(dir));
}

}  // namespace

std::string resolveDosPath(std::string_view name) {
  std::string path = cleanDosName(name);
  if (path.empty() || pathExists(path)) return path;

  std::string resolved = path.front() == '/' ? "/" : "";
  std::size_t start = 0;
  bool matching = true;  // once a component is missing, the rest stays as given
  bool asGiven = true;   // every component so far kept its spelling
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    // The whole path as given is known to be missing: its last component
    // needs no second look before the directory is searched.
    const bool knownMissing = asGiven && end == path.size();
    if (matching && component != "." && component != ".." &&
        (knownMissing || !pathExists(joinPath(resolved.empty() ? "." : resolved, component)))) {
      std::string found = matchIgnoringCase(resolved, component);
      if (found.empty()) {
        matching = false;
      } else {
        asGiven = asGiven && found == component;
        component = found;
      }
    }
    resolved = joinPath(resolved, component);
  }
  return resolved;
}

// ---------------------------------------------------------------------------
// The file table

namespace {

struct FileEntry {
  int fd = -1;
  OpenMode mode = OpenMode::Input;
  long recordLength = kDefaultRecordLength;
  bool shared = false;
  bool writable = true;  // false for Input, and when Random or Binary fell back to read-only
  // Input mode: bytes read ahead and how far the lines have used them.
  std::string buffer;
  std::size_t used = 0;
  bool endOfText = false;  // end of file or Ctrl-Z seen
};

struct FileTable {
  std::array<FileEntry, kMaxFileNumber + 1> entries;  // [0] unused
  int retryCount = 3;
  int retryDelay = 1;
};

FileTable& table() {
  static FileTable files;
  return files;
}

FileEntry* entryFor(int number) {
  if (number < 1 || number > kMaxFileNumber) return nullptr;
  FileEntry& entry = table().entries[number];
  return entry.fd < 0 ? nullptr : &entry;
}

constexpr int kFileCreationMode = 0666;

struct ModeFlags {
  OpenMode mode;
  int flags;
};

// How each DOS open mode opens the file. Random and Binary fall back to
// read-only when the file may not be written, as BASIC does.
constexpr std::array kModeFlags{
    ModeFlags{OpenMode::Input, O_RDONLY},
    ModeFlags{OpenMode::Output, O_WRONLY | O_CREAT | O_TRUNC},
    ModeFlags{OpenMode::Append, O_WRONLY | O_CREAT | O_APPEND},
    ModeFlags{OpenMode::Random, O_RDWR | O_CREAT},
    ModeFlags{OpenMode::Binary, O_RDWR | O_CREAT},
};

int flagsFor(OpenMode mode) {
  for (const ModeFlags& row : kModeFlags)
    if (row.mode == mode) return row.flags;
  assert(false && "every open mode has a row");
  return O_RDONLY;
}

int openRetryingInterrupts(const std::string& path, int flags, int& savedErrno) {
  for (;;) {
    int fd = sys().open(path.c_str(), flags | O_CLOEXEC, kFileCreationMode);
    savedErrno = errno;
    if (fd >= 0 || savedErrno != EINTR) return fd;
  }
}

// Closes a descriptor once: after EINTR the descriptor is gone on Linux, and a
// second close could hit a descriptor that another open has taken meanwhile.
int closeOnce(int fd) {
  if (sys().close(fd) == 0) return kOk;
  int savedErrno = errno;
  return savedErrno == EINTR ? kOk : codeFromErrno(savedErrno);
}

}  // namespace

int lowestFreeFileNumber() {
  for (int number = 1; number <= kMaxFileNumber; ++number)
    if (table().entries[number].fd < 0) return number;
  return 0;
}

int openFile(int number, std::string_view name, OpenMode mode, int recordLength, bool shared) {
  if (number == 0 && lowestFreeFileNumber() == 0) return kTooManyFiles;
  if (number < 1 || number > kMaxFileNumber) return kBadFileNumber;
  if (entryFor(number) != nullptr) return kFileAlreadyOpen;
  std::string path = resolveDosPath(name);
  if (path.empty()) return kBadFileName;

  int savedErrno = 0;
  int flags = flagsFor(mode);
  int fd = openRetryingInterrupts(path, flags, savedErrno);
  bool writable = (flags & O_ACCMODE) != O_RDONLY;
  if (fd < 0 && (mode == OpenMode::Random || mode == OpenMode::Binary) &&
      (savedErrno == EACCES || savedErrno == EROFS)) {
    fd = openRetryingInterrupts(path, O_RDONLY, savedErrno);
    writable = false;
  }
  if (fd < 0) return openFailureCode(savedErrno, path);

  // Linux opens a directory for reading; DOS refuses it.
  struct stat info;
  if (sys().fstat(fd, &info) != 0) {
    savedErrno = errno;
    closeOnce(fd);
    return codeFromErrno(savedErrno);
  }
  if (S_ISDIR(info.st_mode)) {
    closeOnce(fd);
    return kPathFileAccess;
  }

  FileEntry& entry = table().entries[number];
  entry = FileEntry{};
  entry.fd = fd;
  entry.mode = mode;
  entry.recordLength = recordLength > 0 ? recordLength : kDefaultRecordLength;
  entry.shared = shared;
  entry.writable = writable;
  return kOk;
}

int closeFile(int number) {
  FileEntry* entry = entryFor(number);
  if (entry == nullptr) return kBadFileNumber;
  int fd = entry->fd;
  *entry = FileEntry{};
  return closeOnce(fd);
}

void closeAllFiles() {
  for (int number = 1; number <= kMaxFileNumber; ++number)
    if (isOpen(number)) closeFile(number);
}

bool isOpen(int number) {
  return entryFor(number) != nullptr;
}

// ---------------------------------------------------------------------------
// Text lines

namespace {

constexpr std::size_t kReadChunk = 4096;
constexpr char kCtrlZ = '\x1a';

// Reads more of an Input file into its buffer; false at the end of the text.
int fillBuffer(FileEntry& entry, bool& gotMore) {
  gotMore = false;
  if (entry.endOfText) return kOk;
  if (entry.used > 0) {
    entry.buffer.erase(0, entry.used);
    entry.used = 0;
  }
  char chunk[kReadChunk];
  ssize_t got;
  do {
    got = sys().read(entry.fd, chunk, sizeof chunk);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return codeFromErrno(errno);
  if (got == 0) {
    entry.endOfText = true;
    return kOk;
  }
  std::string_view fresh(chunk, static_cast<std::size_t>(got));
  std::size_t stop = fresh.find(kCtrlZ);
  if (stop != std::string_view::npos) {
    fresh = fresh.substr(0, stop);
    entry.endOfText = true;
  }
  entry.buffer.append(fresh);
  gotMore = !fresh.empty();
  return kOk;
}

// Where a write goes: at the descriptor's own position, or at an offset.
constexpr off_t kAtFilePosition = -1;

// Every byte written, a short write taken up where it stopped and EINTR tried
// again; a write that takes nothing is a full disk.
int writeAll(int fd, std::string_view bytes, off_t offset = kAtFilePosition) {
  while (!bytes.empty()) {
    const ssize_t put = offset == kAtFilePosition
                            ? sys().write(fd, bytes.data(), bytes.size())
                            : sys().pwrite(fd, bytes.data(), bytes.size(), offset);
    if (put < 0) {
      int savedErrno = errno;
      if (savedErrno == EINTR) continue;
      return codeFromErrno(savedErrno);
    }
    if (put == 0) return kDiskFull;
    bytes.remove_prefix(static_cast<std::size_t>(put));
    if (offset != kAtFilePosition) offset += put;
  }
  return kOk;
}

// A positioned write that leaves no part of itself behind the old end of the
// file when it fails: a full disk that cuts an appended record short would
// otherwise leave its first bytes there, a torn record for every later read.
int pwriteWhole(int fd, std::string_view bytes, off_t offset) {
  struct stat before;
  const bool known = sys().fstat(fd, &before) == 0;
  const int code = writeAll(fd, bytes, offset);
  if (code != kOk && known && offset + static_cast<off_t>(bytes.size()) > before.st_size)
    sys().ftruncate(fd, before.st_size);
  return code;
}

// Reads up to count bytes at offset; fewer only at the end of the file.
int preadAll(int fd, std::size_t count, off_t offset, std::string& bytes) {
  bytes.assign(count, '\0');
  std::size_t have = 0;
  while (have < count) {
    ssize_t got =
        sys().pread(fd, bytes.data() + have, count - have, offset + static_cast<off_t>(have));
    if (got < 0) {
      int savedErrno = errno;
      if (savedErrno == EINTR) continue;
      bytes.clear();
      return codeFromErrno(savedErrno);
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  return kOk;
}

}  // namespace

int readLine(int number, std::string& line) {
  line.clear();
  FileEntry* entry = entryFor(number);
  if (entry == nullptr) return kBadFileNumber;
  if (entry->mode != OpenMode::Input) return kBadFileMode;
  for (;;) {
    std::size_t end = entry->buffer.find('\n', entry->used);
    if (end != std::string::npos) {
      std::size_t stop = end;
      if (stop > entry->used && entry->buffer[stop - 1] == '\r') --stop;
      line.assign(entry->buffer, entry->used, stop - entry->used);
      entry->used = end + 1;
      return kOk;
    }
    bool gotMore = false;
    if (int code = fillBuffer(*entry, gotMore); code != kOk) return code;
    if (!gotMore && entry->endOfText) break;
  }
  // The last line without an end.
  if (entry->used >= entry->buffer.size()) return kInputPastEnd;
  std::size_t stop = entry->buffer.size();
  if (entry->buffer[stop - 1] == '\r') --stop;
  line.assign(entry->buffer, entry->used, stop - entry->used);
  entry->used = entry->buffer.size();
  return kOk;
}

bool atEnd(int number) {
  FileEntry* entry = entryFor(number);
  if (entry == nullptr) return true;
  if (entry->mode != OpenMode::Input) return true;
  while (entry->used >= entry->buffer.size()) {
    bool gotMore = false;
    if (fillBuffer(*entry, gotMore) != kOk) return true;
    if (!gotMore && entry->endOfText) return entry->used >= entry->buffer.size();
  }
  return false;
}

int writeText(int number, std::string_view text) {
  FileEntry* entry = entryFor(number);
  if (entry == nullptr) return kBadFileNumber;
  if (entry->mode != OpenMode::Output && entry->mode != OpenMode::Append) return kBadFileMode;
  return writeAll(entry->fd, text);
}

int writeLine(int number, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  return writeText(number, line);
}

// ---------------------------------------------------------------------------
// Locks, the sharing retries and records

namespace {

struct flock regionOf(short type, off_t offset, off_t length) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = offset;
  region.l_len = length;
  region.l_pid = 0;  // must be 0 for open-file-description locks
  return region;
}

// Whether another open holds a lock on part of the range (length 0: to the
// end of the file). Asking for an exclusive lock finds every other lock, and
// open-file-description locks never report the asking open's own.
int testRegion(int fd, off_t offset, off_t length, bool& lockedByOther) {
  struct flock region = regionOf(F_WRLCK, offset, length);
  if (sys().lock(fd, F_OFD_GETLK, &region) != 0) {
    lockedByOther = false;
    return codeFromErrno(errno);
  }
  lockedByOther = region.l_type != F_UNLCK;
  return kOk;
}

void pauseOneRetry(int delay) {
  long millis = static_cast<long>(delay) * kShareRetryPauseMs;
  if (millis <= 0) return;
  struct timespec wanted {
    millis / 1000, (millis % 1000) * 1000000L
  };
  struct timespec left {};
  while (sys().nanosleep(&wanted, &left) != 0 && errno == EINTR) wanted = left;
}

// DOS's mandatory region locks: a read or write of a range that another open
// holds locked is retried as the sharing-retry setting says, then refused.
int waitRegionFree(const FileEntry& entry, off_t offset, off_t length) {
  if (!entry.shared || length <= 0) return kOk;
  int retries = std::max(0, table().retryCount);
  for (int attempt = 0;; ++attempt) {
    bool locked = false;
    if (int code = testRegion(entry.fd, offset, length, locked); code != kOk) return code;
    if (!locked) return kOk;
    if (attempt >= retries) return kPermissionDenied;
    pauseOneRetry(std::max(0, table().retryDelay));
  }
}

int setRegion(int number, short type, off_t offset, off_t length) {
  FileEntry* entry = entryFor(number);
  if (entry == nullptr) return kBadFileNumber;
  if (offset < 0 || length <= 0) return kBadRecordNumber;
  // Linux grants an exclusive lock only through a descriptor open for
  // writing; a read-only open takes a shared one, which still refuses every
  // other node's lock and is still seen by their read and write tests.
  if (type == F_WRLCK && !entry->writable) type = F_RDLCK;
  struct flock region = regionOf(type, offset, length);
  if (sys().lock(entry->fd, F_OFD_SETLK, &region) == 0) return kOk;
  int savedErrno = errno;
  if (savedErrno == EAGAIN || savedErrno == EACCES) return kPermissionDenied;
  return codeFromErrno(savedErrno);
}

// The byte range of records first..last, or false when it is not a valid one.
bool recordRange(const FileEntry& entry, long first, long last, off_t& offset, off_t& length) {
  if (first < 1 || last < first) return false;
  long size = entry.mode == OpenMode::Random ? entry.recordLength : 1;
  if (first - 1 > LONG_MAX / size || last > LONG_MAX / size) return false;
  offset = static_cast<off_t>(first - 1) * size;
  length = static_cast<off_t>(last - first + 1) * size;
  return true;
}

int lockRange(int number, long first, long last, short type) {
  FileEntry* entry = entryFor(number);
  if (entry == nullptr) return kBadFileNumber;
  if (entry->mode != OpenMode::Random && entry->mode != OpenMode::Binary) return kBadFileMode;
  off_t offset = 0, length = 0;
  if (!recordRange(*entry, first, last, offset, length)) return kBadRecordNumber;
  return setRegion(number, type, offset, length);
}

bool recordOffset(const FileEntry& entry, long record, off_t& offset) {
  if (record < 1 || record - 1 > LONG_MAX / entry.recordLength) return false;
  offset = static_cast<off_t>(record - 1) * entry.recordLength;
  return true;
}

}  // namespace

void setShareRetry(int count, int delay) {
  table().retryCount = count;
  table().retryDelay = delay;
}

int lockRecords(int number, long first, long last) {
  return lockRange(number, first, last, F_WRLCK);
}

int unlockRecords(int number, long first, long last) {
  return lockRange(number, first, last, F_UNLCK);
}

int lockBytes(int number, long offset, long length) {
  return setRegion(number, F_WRLCK, offset, length);
}

int unlockBytes(int number, long offset, long length) {
  return setRegion(number, F_UNLCK, offset, length);
}

bool anyLockByOthers(int number) {
  FileEntry* entry = entryFor(number);
  if (entry == nullptr) return false;
  bool locked = false;
  if (testRegion(entry->fd, 0, 0, locked) != kOk) return true;
  return locked;
}

RegionLock::RegionLock(int number, long first, long last)
    : number_(number), first_(first), last_(last) {
  status_ = lockRecords(number, first, last);
  held_ = status_ == kOk;
}

RegionLock::~RegionLock() {
  release();
}

RegionLock::RegionLock(RegionLock&& other) noexcept
    : number_(other.number_),
      first_(other.first_),
      last_(other.last_),
      status_(other.status_),
      held_(other.held_) {
  other.held_ = false;
}

RegionLock& RegionLock::operator=(RegionLock&& other) noexcept {
  if (this != &other) {
    release();
    number_ = other.number_;
    first_ = other.first_;
    last_ = other.last_;
    status_ = other.status_;
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

int RegionLock::release() {
  if (!held_) return kOk;
  held_ = false;
  return unlockRecords(number_, first_, last_);
}

int getRecord(int number, long record, std::string& bytes) {
  bytes.clear();
  FileEntry* entry = entryFor(number);
  if (entry == nullptr) return kBadFileNumber;
  if (entry->mode != OpenMode::Random) return kBadFileMode;
  off_t offset = 0;
  if (!recordOffset(*entry, record, offset)) return kBadRecordNumber;
  std::size_t length = static_cast<std::size_t>(entry->recordLength);
  if (int code = waitRegionFree(*entry, offset, static_cast<off_t>(length)); code != kOk)
    return code;
  if (int code = preadAll(entry->fd, length, offset, bytes); code != kOk) return code;
  bytes.resize(length, '\0');
  return kOk;
}

int putRecord(int number, long record, std::string_view bytes) {
  FileEntry* entry = entryFor(number);
  if (entry == nullptr) return kBadFileNumber;
  if (entry->mode != OpenMode::Random) return kBadFileMode;
  off_t offset = 0;
  if (!recordOffset(*entry, record, offset)) return kBadRecordNumber;
  std::size_t length = static_cast<std::size_t>(entry->recordLength);
  if (bytes.size() > length) return kFieldOverflow;
  if (!entry->writable) return kPathFileAccess;
  if (int code = waitRegionFree(*entry, offset, static_cast<off_t>(length)); code != kOk)
    return code;
  std::string padded(bytes);
  padded.resize(length, '\0');
  return pwriteWhole(entry->fd, padded, offset);
}

int readBytes(int number, long offset, std::size_t count, std::string& bytes) {
  bytes.clear();
  FileEntry* entry = entryFor(number);
  if (entry == nullptr) return kBadFileNumber;
  if (entry->mode != OpenMode::Random && entry->mode != OpenMode::Binary) return kBadFileMode;
  if (offset < 0 || count > static_cast<std::size_t>(LONG_MAX)) return kBadRecordNumber;
  if (int code = waitRegionFree(*entry, offset, static_cast<off_t>(count)); code != kOk)
    return code;
  return preadAll(entry->fd, count, offset, bytes);
}

int writeBytes(int number, long offset, std::string_view bytes) {
  FileEntry* entry = entryFor(number);
  if (entry == nullptr) return kBadFileNumber;
  if (entry->mode != OpenMode::Random && entry->mode != OpenMode::Binary) return kBadFileMode;
  if (offset < 0) return kBadRecordNumber;
  if (!entry->writable) return kPathFileAccess;
  if (int code = waitRegionFree(*entry, offset, static_cast<off_t>(bytes.size())); code != kOk)
    return code;
  return pwriteWhole(entry->fd, bytes, offset);
}

int fileLength(int number, long& length) {
  length = 0;
  FileEntry* entry = entryFor(number);
  if (entry == nullptr) return kBadFileNumber;
  struct stat info;
  if (sys().fstat(entry->fd, &info) != 0) return codeFromErrno(errno);
  length = static_cast<long>(info.st_size);
  return kOk;
}

int syncFile(int number) {
  FileEntry* entry = entryFor(number);
  if (entry == nullptr) return kBadFileNumber;
  for (;;) {
    if (sys().fsync(entry->fd) == 0) return kOk;
    const int savedErrno = errno;
    if (savedErrno != EINTR) return codeFromErrno(savedErrno);
  }
}

int truncateFile(int number, long length) {
  FileEntry* entry = entryFor(number);
  if (entry == nullptr) return kBadFileNumber;
  if (length < 0) return kBadRecordNumber;
  for (;;) {
    if (sys().ftruncate(entry->fd, static_cast<off_t>(length)) == 0) return kOk;
    const int savedErrno = errno;
    if (savedErrno != EINTR) return codeFromErrno(savedErrno);
  }
}

// ---------------------------------------------------------------------------
// Find-first and remove

namespace {

std::uint16_t packedTime(const struct tm& local) {
  return static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                    (local.tm_sec / 2));
}

// DOS dates run from 1980 to 2107; times outside are clamped to the ends.
std::uint16_t packedDate(const struct tm& local) {
  int year = local.tm_year + 1900;
  if (year < 1980) return (0 << 9) | (1 << 5) | 1;
  if (year > 2107) return static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
  return static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) |
                                    local.tm_mday);
}

std::uint8_t dosAttribute(const std::string& name, const struct stat& info) {
  std::uint8_t attribute = 0;
  if (S_ISDIR(info.st_mode))
    attribute |= kAttrDirectory;
  else
    attribute |= kAttrArchive;
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attribute |= kAttrReadOnly;
  if (!name.empty() && name.front() == '.' && name != "." && name != "..") attribute |= kAttrHidden;
  return attribute;
}

// DOS finds normal files always, and directories and hidden entries only when
// the search attribute asks for them.
bool attributeWanted(std::uint8_t found, int wanted) {
  if ((found & kAttrDirectory) != 0 && (wanted & kAttrDirectory) == 0) return false;
  if ((found & kAttrHidden) != 0 && (wanted & kAttrHidden) == 0) return false;
  return true;
}

void fillFindData(const std::string& name, const struct stat& info, FindData& data) {
  struct tm local {};
  time_t when = info.st_mtime;
  localtime_r(&when, &local);
  data.attribute = dosAttribute(name, info);
  data.time = packedTime(local);
  data.date = packedDate(local);
  data.size = info.st_size > static_cast<off_t>(UINT32_MAX)
                  ? UINT32_MAX
                  : static_cast<std::uint32_t>(info.st_size);
  data.name = name;
}

// The stat failure of an entry as find-first reports it.
int findFailure(int savedErrno, const std::string& path) {
  if (savedErrno == ENOENT) {
    std::string dir = parentOf(path);
    return !dir.empty() && !isDirectory(dir) ? kFindNoPath : kFindNoFile;
  }
  if (savedErrno == ENOTDIR) return kFindNoPath;
  if (savedErrno == EACCES || savedErrno == EPERM) return kFindAccessDenied;
  return kFindNoPath;
}

}  // namespace

int findFirst(std::string_view name, int attribute, FindData& data) {
  data = FindData{};
  std::string path = resolveDosPath(name);
  if (path.empty()) return kFindNoFile;
  std::string dir = parentOf(path);
  std::string pattern = lastComponent(path);

  if (pattern.find_first_of("*?") == std::string::npos) {
    struct stat info;
    if (sys().stat(path.c_str(), &info) != 0) return findFailure(errno, path);
    if (!attributeWanted(dosAttribute(pattern, info), attribute)) return kFindNoFile;
    fillFindData(pattern, info, data);
    return kFindFound;
  }

  if (!dir.empty() && !isDirectory(dir)) return kFindNoPath;
  // DOS's "*.*" matches names without an extension too.
  if (pattern == "*.*") pattern = "*";
  for (const std::string& entry : directoryEntries(dir)) {
    if (::fnmatch(pattern.c_str(), entry.c_str(), FNM_CASEFOLD | FNM_PERIOD) != 0) continue;
    struct stat info;
    if (sys().stat(joinPath(dir, entry).c_str(), &info) != 0) continue;
    if (!attributeWanted(dosAttribute(entry, info), attribute)) continue;
    fillFindData(entry, info, data);
    return kFindFound;
  }
  return kFindNoMore;
}

int removeFile(std::string_view name) {
  std::string path = resolveDosPath(name);
  if (path.empty()) return kBadFileName;
  if (sys().unlink(path.c_str()) == 0) return kOk;
  return openFailureCode(errno, path);
}

// ---------------------------------------------------------------------------
// Replacing a file whole

namespace {

int fsyncRetryingInterrupts(int fd) {
  while (sys().fsync(fd) != 0) {
    const int savedErrno = errno;
    if (savedErrno != EINTR) return codeFromErrno(savedErrno);
  }
  return kOk;
}

// The file a name finally stands for: a link's target, so that replacing
// the file keeps the board's link.
std::string followLinks(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : path;
}

// Flushes the directory's entries, so that a rename in it survives a power loss.
int flushDirectory(const std::string& dir) {
  int savedErrno = 0;
  const int fd =
      openRetryingInterrupts(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY, savedErrno);
  if (fd < 0) return codeFromErrno(savedErrno);
  int code = kOk;
  while (sys().fsync(fd) != 0) {
    savedErrno = errno;
    if (savedErrno == EINTR) continue;
    // Some file systems cannot flush a directory and say so with EINVAL:
    // there is nothing more the door can do for them.
    if (savedErrno != EINVAL) code = codeFromErrno(savedErrno);
    break;
  }
  closeOnce(fd);
  return code;
}

}  // namespace

int syncDirectoryOf(std::string_view name) {
  const std::string path = resolveDosPath(name);
  if (path.empty()) return kBadFileName;
  return flushDirectory(parentOf(path));
}

FileReplacement::~FileReplacement() {
  abandon();
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::move(other.temporary_)) {
  other.temporary_.clear();
}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
  if (this != &other) {
    abandon();
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    other.temporary_.clear();
  }
  return *this;
}

int FileReplacement::prepare(std::string_view name, std::string_view bytes) {
  return prepareAt(name, bytes, false);
}

int FileReplacement::prepareNew(std::string_view name, std::string_view bytes) {
  return prepareAt(name, bytes, true);
}

int FileReplacement::prepareAt(std::string_view name, std::string_view bytes, bool mayBeNew) {
  abandon();
  std::string path = resolveDosPath(name);
  if (path.empty()) return kBadFileName;
  path = followLinks(path);

  // The old file must be one the door may write as it stands: a board that
  // made it read-only or immutable keeps it so. O_NONBLOCK: a FIFO must not
  // hold the door until a reader comes.
  int savedErrno = 0;
  struct stat info;
  const int old = openRetryingInterrupts(path, O_WRONLY | O_NONBLOCK | O_NOCTTY, savedErrno);
  if (old < 0 && mayBeNew && savedErrno == ENOENT) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    info = {};
    info.st_mode = S_IFREG | (0644 & ~mask);
    info.st_uid = ::geteuid();
    info.st_gid = ::getegid();
  } else {
    if (old < 0) return savedErrno == ENXIO ? kPathFileAccess : openFailureCode(savedErrno, path);
    const bool known = sys().fstat(old, &info) == 0;
    savedErrno = errno;
    closeOnce(old);
    if (!known) return codeFromErrno(savedErrno);
    if (!S_ISREG(info.st_mode)) return kPathFileAccess;
  }

  // A name of our own beside the file; one left by a node that was killed
  // between prepare and commit is not ours to reuse, so the next is taken.
  const std::string dir = parentOf(path);
  const std::string stem =
      joinPath(dir, "." + lastComponent(path) + "." + std::to_string(::getpid()) + ".new");
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = attempt == 0 ? stem : stem + std::to_string(attempt);
    // Private until it has the old file's mode: a PCBOARD.SYS holds the
    // caller's password.
    do {
      fd = sys().open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      savedErrno = errno;
    } while (fd < 0 && savedErrno == EINTR);
    if (fd < 0 && savedErrno != EEXIST) return openFailureCode(savedErrno, temporary);
  }
  if (fd < 0) return codeFromErrno(savedErrno);

  int code = writeAll(fd, bytes);
  // The owner first: a change of owner may clear the set-id bits that the
  // mode then puts back.
  if (code == kOk && (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) &&
      sys().fchown(fd, info.st_uid, info.st_gid) != 0)
    code = codeFromErrno(errno == EPERM ? EACCES : errno);
  if (code == kOk && sys().fchmod(fd, info.st_mode & 07777) != 0) code = codeFromErrno(errno);
  if (code == kOk) code = fsyncRetryingInterrupts(fd);
  const int closed = closeOnce(fd);
  if (code == kOk) code = closed;
  if (code != kOk) {
    sys().unlink(temporary.c_str());
    return code;
  }
  target_ = path;
  temporary_ = temporary;
  return kOk;
}

int FileReplacement::commit(bool& renameFailed) {
  renameFailed = true;
  if (!prepared()) return kBadFileNumber;
  if (sys().rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int code = codeFromErrno(errno);
    abandon();
    return code;
  }
  temporary_.clear();
  renameFailed = false;
  return flushDirectory(parentOf(target_));
}

int FileReplacement::removeCommitted() {
  if (prepared() || target_.empty()) return kBadFileNumber;
  if (sys().unlink(target_.c_str()) != 0 && errno != ENOENT) return codeFromErrno(errno);
  return flushDirectory(parentOf(target_));
}

void FileReplacement::abandon() {
  if (temporary_.empty()) return;
  sys().unlink(temporary_.c_str());
  temporary_.clear();
}

int createFileWhole(std::string_view name, std::string_view bytes, bool& existed) {
  existed = false;
  std::string path = resolveDosPath(name);
  if (path.empty()) return kBadFileName;
  const std::string stem = joinPath(
      parentOf(path), "." + lastComponent(path) + "." + std::to_string(::getpid()) + ".create");
  std::string temporary;
  int fd = -1;
  int savedErrno = 0;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = attempt == 0 ? stem : stem + std::to_string(attempt);
    do {
      fd =
          sys().open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileCreationMode);
      savedErrno = errno;
    } while (fd < 0 && savedErrno == EINTR);
    if (fd < 0 && savedErrno != EEXIST) return openFailureCode(savedErrno, temporary);
  }
  if (fd < 0) return codeFromErrno(savedErrno);

  int code = writeAll(fd, bytes);
  if (code == kOk) code = fsyncRetryingInterrupts(fd);
  const int closed = closeOnce(fd);
  if (code == kOk) code = closed;
  if (code == kOk && sys().link(temporary.c_str(), path.c_str()) != 0) {
    savedErrno = errno;
    if (savedErrno == EEXIST)
      existed = true;
    else
      code = codeFromErrno(savedErrno);
  }
  sys().unlink(temporary.c_str());
  if (code != kOk) return code;
  return flushDirectory(parentOf(path));
}

}  // namespace dosfile
