// The file table: opening by DOS mode, text lines, records and raw bytes.
// Every system call goes through the table's own FileSyscalls.
#include "platform/files/file_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/files/file_io.h"

namespace dosfile {

namespace {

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

constexpr std::size_t kReadChunk = 4096;
constexpr char kCtrlZ = '\x1a';

// A positioned write that leaves no part of itself behind the old end of the
// file when it fails: a full disk that cuts an appended record short would
// otherwise leave its first bytes there, a torn record for every later read.
FileCode pwriteWhole(const FileSyscalls& sys, int fd, std::string_view bytes, off_t offset) {
  struct stat before;
  const bool known = sys.fstat(fd, &before) == 0;
  const FileCode code = io::writeAll(sys, fd, bytes, offset);
  if (code != FileCode::Ok && known && offset + static_cast<off_t>(bytes.size()) > before.st_size)
    sys.ftruncate(fd, before.st_size);
  return code;
}

// Reads up to count bytes at offset; fewer only at the end of the file.
FileCode preadAll(const FileSyscalls& sys, int fd, std::size_t count, off_t offset,
                  std::string& bytes) {
  bytes.assign(count, '\0');
  std::size_t have = 0;
  while (have < count) {
    ssize_t got =
        sys.pread(fd, bytes.data() + have, count - have, offset + static_cast<off_t>(have));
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
  return FileCode::Ok;
}

// A buffer of whole aligned blocks for direct I/O.
struct AlignedBlocks {
  explicit AlignedBlocks(std::size_t size) : size(size) {
    void* memory = nullptr;
    if (::posix_memalign(&memory, kDirectIoAlignment, size) == 0) data = static_cast<char*>(memory);
  }
  ~AlignedBlocks() { std::free(data); }
  AlignedBlocks(const AlignedBlocks&) = delete;
  AlignedBlocks& operator=(const AlignedBlocks&) = delete;
  char* data = nullptr;
  std::size_t size;
};

off_t alignDown(off_t offset) {
  return offset - offset % static_cast<off_t>(kDirectIoAlignment);
}

off_t alignUp(off_t offset) {
  return alignDown(offset + static_cast<off_t>(kDirectIoAlignment) - 1);
}

// Reads the whole blocks first..end into blocks (fewer bytes at the end of
// the file); got is how many.
FileCode preadBlocks(const FileSyscalls& sys, int fd, off_t first, AlignedBlocks& blocks,
                     std::size_t& got) {
  got = 0;
  while (got < blocks.size) {
    const ssize_t n =
        sys.pread(fd, blocks.data + got, blocks.size - got, first + static_cast<off_t>(got));
    if (n < 0) {
      const int savedErrno = errno;
      if (savedErrno == EINTR) continue;
      return codeFromErrno(savedErrno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    // A short read ends at the end of the file; the next block would start
    // unaligned.
    if (got % kDirectIoAlignment != 0) break;
  }
  return FileCode::Ok;
}

// Reads count bytes at offset through the blocks around them.
FileCode preadDirect(const FileSyscalls& sys, int fd, std::size_t count, off_t offset,
                     std::string& bytes) {
  bytes.clear();
  const off_t first = alignDown(offset);
  const off_t end = alignUp(offset + static_cast<off_t>(count));
  AlignedBlocks blocks(static_cast<std::size_t>(end - first));
  if (blocks.data == nullptr) return FileCode::DeviceIoError;  // no memory for the blocks
  std::size_t got = 0;
  if (FileCode code = preadBlocks(sys, fd, first, blocks, got); code != FileCode::Ok) return code;
  const auto skip = static_cast<std::size_t>(offset - first);
  if (got > skip) bytes.assign(blocks.data + skip, std::min(count, got - skip));
  return FileCode::Ok;
}

bool recordOffset(long recordLength, long record, long& offset) {
  if (record < 1 || record - 1 > LONG_MAX / recordLength) return false;
  offset = (record - 1) * recordLength;
  return true;
}

}  // namespace

FileTable::FileTable() : FileTable(realFileSyscalls()) {}

FileTable::FileTable(const FileSyscalls& syscalls)
    : sys_(std::make_unique<FileSyscalls>(syscalls)) {}

FileTable::~FileTable() {
  closeAllFiles();
}

void FileTable::restoreSyscalls() {
  *sys_ = realFileSyscalls();
}

FileTable::Entry* FileTable::entryFor(int number) {
  if (number < 1 || number > kMaxFileNumber) return nullptr;
  Entry& entry = entries_[number];
  return entry.fd < 0 ? nullptr : &entry;
}

int FileTable::lowestFreeFileNumber() const {
  for (int number = 1; number <= kMaxFileNumber; ++number)
    if (entries_[number].fd < 0) return number;
  return 0;
}

FileCode FileTable::openFile(int number, std::string_view name, OpenMode mode, int recordLength,
                             bool shared) {
  if (number == 0 && lowestFreeFileNumber() == 0) return FileCode::TooManyFiles;
  if (number < 1 || number > kMaxFileNumber) return FileCode::BadFileNumber;
  if (entryFor(number) != nullptr) return FileCode::FileAlreadyOpen;
  const FileSyscalls& sys = *sys_;
  int savedErrno = 0;
  int flags = flagsFor(mode);
  const int direct =
      bypassCaches_ && (mode == OpenMode::Random || mode == OpenMode::Binary) ? O_DIRECT : 0;
  // The name as written is nearly always the file's own: an open that finds
  // it has resolved it, where resolving first would stat it too. Without
  // O_CREAT, so that a miss never makes a file beside a case variant of its
  // name; any failure takes the resolving way below.
  std::string path = plainDosPath(name);
  int fd = path.empty()
               ? -1
               : io::openRetryingInterrupts(sys, path, (flags & ~O_CREAT) | direct, savedErrno);
  if (fd < 0) {
    path = resolveDosPath(name);
    if (path.empty()) {
      noteFailure(FileCode::BadFileName, name, "opening");
      return FileCode::BadFileName;
    }
    fd = io::openRetryingInterrupts(sys, path, flags | direct, savedErrno);
  }
  if (fd < 0 && direct != 0 && savedErrno == EINVAL)
    fd = io::openRetryingInterrupts(sys, path, flags, savedErrno);
  bool writable = (flags & O_ACCMODE) != O_RDONLY;
  if (fd < 0 && (mode == OpenMode::Random || mode == OpenMode::Binary) &&
      (savedErrno == EACCES || savedErrno == EROFS)) {
    fd = io::openRetryingInterrupts(sys, path, O_RDONLY | direct, savedErrno);
    if (fd < 0 && direct != 0 && savedErrno == EINVAL)
      fd = io::openRetryingInterrupts(sys, path, O_RDONLY, savedErrno);
    writable = false;
  }
  if (fd < 0) {
    const FileCode code = io::openFailureCode(sys, savedErrno, path);
    noteFailure(code, path, "opening", savedErrno);
    return code;
  }

  // Linux opens a directory for reading; DOS refuses it. (An open for
  // writing the kernel refuses itself: EISDIR.)
  struct stat info {};
  if (writable) {
    info.st_mode = S_IFREG;
  } else if (sys.fstat(fd, &info) != 0) {
    savedErrno = errno;
    io::closeOnce(sys, fd);
    noteFailure(codeFromErrno(savedErrno), path, "opening", savedErrno);
    return codeFromErrno(savedErrno);
  }
  if (S_ISDIR(info.st_mode)) {
    io::closeOnce(sys, fd);
    noteFailure(FileCode::PathFileAccess, path, "opening", EISDIR);
    return FileCode::PathFileAccess;
  }

  Entry& entry = entries_[number];
  entry = Entry{};
  entry.fd = fd;
  entry.mode = mode;
  entry.recordLength = recordLength > 0 ? recordLength : kDefaultRecordLength;
  entry.shared = shared;
  entry.writable = writable;
  entry.path = path;
  if (direct != 0) {
    const int status = sys.statusFlags(fd);
    entry.direct = status >= 0 && (status & O_DIRECT) != 0;
  }
  if (entry.direct && writable) {
    // Writes go through a second open without O_DIRECT: direct writes
    // would have to be whole aligned blocks, and writing back a block
    // around a record could make the file look longer for a moment. The
    // locks stay on the first open; the save syncs the file before it
    // releases them, so what it wrote is on the server by then.
    const int second = io::openRetryingInterrupts(sys, path, O_RDWR, savedErrno);
    if (second < 0) {
      entry = Entry{};
      io::closeOnce(sys, fd);
      return io::openFailureCode(sys, savedErrno, path);
    }
    entry.plainFd = second;
  }
  return FileCode::Ok;
}

bool FileTable::bypassesCache(int number) const {
  return isOpen(number) && entries_[number].direct;
}

FileCode FileTable::closeFile(int number) {
  Entry* entry = entryFor(number);
  if (entry == nullptr) return FileCode::BadFileNumber;
  const int fd = entry->fd;
  const int plain = entry->plainFd;
  *entry = Entry{};
  const FileCode second = plain >= 0 ? io::closeOnce(*sys_, plain) : FileCode::Ok;
  const FileCode first = io::closeOnce(*sys_, fd);
  return first != FileCode::Ok ? first : second;
}

void FileTable::closeAllFiles() {
  for (int number = 1; number <= kMaxFileNumber; ++number)
    if (isOpen(number)) closeFile(number);
}

bool FileTable::isOpen(int number) const {
  return number >= 1 && number <= kMaxFileNumber && entries_[number].fd >= 0;
}

// ---------------------------------------------------------------------------
// Text lines

// Reads more of an Input file into its buffer; gotMore is false at the end
// of the text.
FileCode FileTable::fillBuffer(Entry& entry, bool& gotMore) {
  gotMore = false;
  if (entry.endOfText) return FileCode::Ok;
  if (entry.used > 0) {
    entry.buffer.erase(0, entry.used);
    entry.used = 0;
  }
  char chunk[kReadChunk];
  ssize_t got;
  do {
    got = sys_->read(entry.fd, chunk, sizeof chunk);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return codeFromErrno(errno);
  if (got == 0) {
    entry.endOfText = true;
    return FileCode::Ok;
  }
  std::string_view fresh(chunk, static_cast<std::size_t>(got));
  std::size_t stop = fresh.find(kCtrlZ);
  if (stop != std::string_view::npos) {
    fresh = fresh.substr(0, stop);
    entry.endOfText = true;
  }
  entry.buffer.append(fresh);
  gotMore = !fresh.empty();
  return FileCode::Ok;
}

FileCode FileTable::readLine(int number, std::string& line) {
  line.clear();
  Entry* entry = entryFor(number);
  if (entry == nullptr) return FileCode::BadFileNumber;
  if (entry->mode != OpenMode::Input) return FileCode::BadFileMode;
  for (;;) {
    std::size_t end = entry->buffer.find('\n', entry->used);
    if (end != std::string::npos) {
      std::size_t stop = end;
      if (stop > entry->used && entry->buffer[stop - 1] == '\r') --stop;
      line.assign(entry->buffer, entry->used, stop - entry->used);
      entry->used = end + 1;
      return FileCode::Ok;
    }
    bool gotMore = false;
    if (FileCode code = fillBuffer(*entry, gotMore); code != FileCode::Ok)
      return noted(code, number, "reading");
    if (!gotMore && entry->endOfText) break;
  }
  // The last line without an end.
  if (entry->used >= entry->buffer.size()) return noted(FileCode::InputPastEnd, number, "reading");
  std::size_t stop = entry->buffer.size();
  if (entry->buffer[stop - 1] == '\r') --stop;
  line.assign(entry->buffer, entry->used, stop - entry->used);
  entry->used = entry->buffer.size();
  return FileCode::Ok;
}

bool FileTable::atEnd(int number) {
  Entry* entry = entryFor(number);
  if (entry == nullptr) return true;
  if (entry->mode != OpenMode::Input) return true;
  while (entry->used >= entry->buffer.size()) {
    bool gotMore = false;
    if (fillBuffer(*entry, gotMore) != FileCode::Ok) return true;
    if (!gotMore && entry->endOfText) return entry->used >= entry->buffer.size();
  }
  return false;
}

FileCode FileTable::writeText(int number, std::string_view text) {
  Entry* entry = entryFor(number);
  if (entry == nullptr) return FileCode::BadFileNumber;
  if (entry->mode != OpenMode::Output && entry->mode != OpenMode::Append)
    return FileCode::BadFileMode;
  return noted(io::writeAll(*sys_, entry->fd, text), number, "writing");
}

FileCode FileTable::writeLine(int number, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  return writeText(number, line);
}

// ---------------------------------------------------------------------------
// Records and bytes

FileCode FileTable::recordPlace(int number, long record, Entry*& entry, long& offset) {
  entry = entryFor(number);
  if (entry == nullptr) return FileCode::BadFileNumber;
  if (entry->mode != OpenMode::Random) return FileCode::BadFileMode;
  if (!recordOffset(entry->recordLength, record, offset)) return FileCode::BadRecordNumber;
  return FileCode::Ok;
}

FileCode FileTable::getRecord(int number, long record, std::string& bytes) {
  bytes.clear();
  Entry* entry = nullptr;
  long offset = 0;
  if (FileCode code = recordPlace(number, record, entry, offset); code != FileCode::Ok) return code;
  std::size_t length = static_cast<std::size_t>(entry->recordLength);
  if (FileCode code = waitRegionFree(*entry, offset, static_cast<long>(length));
      code != FileCode::Ok)
    return noted(code, number, "reading");
  const FileCode code = entry->direct ? preadDirect(*sys_, entry->fd, length, offset, bytes)
                                      : preadAll(*sys_, entry->fd, length, offset, bytes);
  if (code != FileCode::Ok) return noted(code, number, "reading");
  bytes.resize(length, '\0');
  return FileCode::Ok;
}

FileCode FileTable::putRecord(int number, long record, std::string_view bytes) {
  Entry* entry = nullptr;
  long offset = 0;
  if (FileCode code = recordPlace(number, record, entry, offset); code != FileCode::Ok) return code;
  std::size_t length = static_cast<std::size_t>(entry->recordLength);
  if (bytes.size() > length) return FileCode::FieldOverflow;
  if (!entry->writable) return noted(FileCode::PathFileAccess, number, "writing");
  if (FileCode code = waitRegionFree(*entry, offset, static_cast<long>(length));
      code != FileCode::Ok)
    return noted(code, number, "writing");
  std::string padded(bytes);
  padded.resize(length, '\0');
  return noted(pwriteWhole(*sys_, entry->writeFd(), padded, offset), number, "writing");
}

FileCode FileTable::readBytes(int number, long offset, std::size_t count, std::string& bytes) {
  bytes.clear();
  Entry* entry = entryFor(number);
  if (entry == nullptr) return FileCode::BadFileNumber;
  if (entry->mode != OpenMode::Random && entry->mode != OpenMode::Binary)
    return FileCode::BadFileMode;
  if (offset < 0 || count > static_cast<std::size_t>(LONG_MAX)) return FileCode::BadRecordNumber;
  if (FileCode code = waitRegionFree(*entry, offset, static_cast<long>(count));
      code != FileCode::Ok)
    return code;
  if (entry->direct) return preadDirect(*sys_, entry->fd, count, offset, bytes);
  return preadAll(*sys_, entry->fd, count, offset, bytes);
}

FileCode FileTable::writeBytes(int number, long offset, std::string_view bytes) {
  Entry* entry = entryFor(number);
  if (entry == nullptr) return FileCode::BadFileNumber;
  if (entry->mode != OpenMode::Random && entry->mode != OpenMode::Binary)
    return FileCode::BadFileMode;
  if (offset < 0) return FileCode::BadRecordNumber;
  if (!entry->writable) return noted(FileCode::PathFileAccess, number, "writing");
  if (FileCode code = waitRegionFree(*entry, offset, static_cast<long>(bytes.size()));
      code != FileCode::Ok)
    return noted(code, number, "writing");
  return noted(pwriteWhole(*sys_, entry->writeFd(), bytes, offset), number, "writing");
}

FileCode FileTable::fileLength(int number, long& length) {
  length = 0;
  Entry* entry = entryFor(number);
  if (entry == nullptr) return FileCode::BadFileNumber;
  if (entry->direct) {
    // The client's idea of the length may be older than another machine's
    // append; a read past it would give nothing.
    struct statx info {};
    if (sys_->statx(entry->fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &info) != 0)
      return codeFromErrno(errno);
    length = static_cast<long>(info.stx_size);
    return FileCode::Ok;
  }
  struct stat info;
  if (sys_->fstat(entry->fd, &info) != 0) return codeFromErrno(errno);
  length = static_cast<long>(info.st_size);
  return FileCode::Ok;
}

FileCode FileTable::syncFile(int number) {
  Entry* entry = entryFor(number);
  if (entry == nullptr) return FileCode::BadFileNumber;
  if (entry->plainFd >= 0) {
    if (FileCode code = io::fsyncRetryingInterrupts(*sys_, entry->plainFd); code != FileCode::Ok)
      return noted(code, number, "putting on the disk");
  }
  return noted(io::fsyncRetryingInterrupts(*sys_, entry->fd), number, "putting on the disk");
}

FileCode FileTable::truncateFile(int number, long length) {
  Entry* entry = entryFor(number);
  if (entry == nullptr) return FileCode::BadFileNumber;
  if (length < 0) return FileCode::BadRecordNumber;
  for (;;) {
    if (sys_->ftruncate(entry->writeFd(), static_cast<off_t>(length)) == 0) return FileCode::Ok;
    const int savedErrno = errno;
    if (savedErrno != EINTR) return noted(codeFromErrno(savedErrno), number, "cutting");
  }
}

// ---------------------------------------------------------------------------
// Failures in words

void FileTable::noteFailure(FileCode code, std::string_view path, std::string_view operation,
                            int error) {
  if (code == FileCode::Ok) return;
  lastFailure_.code = code;
  lastFailure_.error = error;
  lastFailure_.path = std::string(path);
  lastFailure_.operation = operation;
}

FileCode FileTable::noted(FileCode code, int number, std::string_view operation) {
  if (code == FileCode::Ok) return code;
  // errno is the system's reason only when it is what gave this code; a
  // code of the table's own rules (a text that ended) keeps none.
  const int error = errno;
  const bool fromSystem = error != 0 && codeFromErrno(error) == code;
  const Entry* entry = entryFor(number);
  noteFailure(code, entry == nullptr ? std::string_view() : std::string_view(entry->path),
              operation, fromSystem ? error : 0);
  return code;
}

std::string_view CodeWords(FileCode code) {
  switch (code) {
    case FileCode::Ok:
      return "no error";
    case FileCode::FieldOverflow:
      return "a record longer than the file's records";
    case FileCode::BadFileNumber:
      return "the file is not open";
    case FileCode::FileNotFound:
      return "no such file";
    case FileCode::BadFileMode:
      return "the file is not open for that";
    case FileCode::FileAlreadyOpen:
      return "the file is already open";
    case FileCode::DeviceIoError:
      return "input/output error";
    case FileCode::DiskFull:
      return "no space left on the disk";
    case FileCode::InputPastEnd:
      return "the file ends before the line that was read";
    case FileCode::BadRecordNumber:
      return "no such record";
    case FileCode::BadFileName:
      return "not a file name";
    case FileCode::TooManyFiles:
      return "too many files open";
    case FileCode::PermissionDenied:
      return "locked by another node, or not permitted";
    case FileCode::PathFileAccess:
      return "permission denied (read-only, or a directory)";
    case FileCode::PathNotFound:
      return "a directory of the path is missing";
  }
  return "unknown error";
}

std::string FailureReason(const FileFailure& failure) {
  if (failure.error != 0) return std::strerror(failure.error);
  return std::string(CodeWords(failure.code));
}

}  // namespace dosfile
