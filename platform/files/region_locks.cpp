// Region locks with DOS's mandatory meaning, on open-file-description locks:
// they conflict between two opens of one process as between two nodes, and
// stay until the open that took them closes. Reads and writes of a shared
// open test the range first and retry as the sharing setting says.
//
// Lock order, for whoever holds more than one: the header record before any
// other record, so that two nodes never each wait for the other's.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/files/file_io.h"
#include "platform/files/file_table.h"

namespace dosfile {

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
FileCode testRegion(const FileSyscalls& sys, int fd, off_t offset, off_t length,
                    bool& lockedByOther) {
  struct flock region = regionOf(F_WRLCK, offset, length);
  if (sys.lock(fd, F_OFD_GETLK, &region) != 0) {
    lockedByOther = false;
    return codeFromErrno(errno);
  }
  lockedByOther = region.l_type != F_UNLCK;
  return FileCode::Ok;
}

void pauseOneRetry(const FileSyscalls& sys, int delay) {
  long millis = static_cast<long>(delay) * kShareRetryPauseMs;
  if (millis <= 0) return;
  pauseMilliseconds(sys, millis);
}

}  // namespace

// DOS's mandatory region locks: a read or write of a range that another open
// holds locked is retried as the sharing-retry setting says, then refused.
FileCode FileTable::waitRegionFree(const Entry& entry, long offset, long length) {
  if (!entry.shared || length <= 0) return FileCode::Ok;
  int retries = std::max(0, retryCount_);
  for (int attempt = 0;; ++attempt) {
    bool locked = false;
    if (FileCode code = testRegion(*sys_, entry.fd, offset, length, locked); code != FileCode::Ok)
      return code;
    if (!locked) return FileCode::Ok;
    if (attempt >= retries) return FileCode::PermissionDenied;
    pauseOneRetry(*sys_, std::max(0, retryDelay_));
  }
}

FileCode FileTable::setRegion(int number, short type, long offset, long length) {
  Entry* entry = entryFor(number);
  if (entry == nullptr) return FileCode::BadFileNumber;
  if (offset < 0 || length <= 0) return FileCode::BadRecordNumber;
  // Linux grants an exclusive lock only through a descriptor open for
  // writing; a read-only open takes a shared one, which still refuses every
  // other node's lock and is still seen by their read and write tests.
  if (type == F_WRLCK && !entry->writable) type = F_RDLCK;
  struct flock region = regionOf(type, offset, length);
  if (sys_->lock(entry->fd, F_OFD_SETLK, &region) == 0) return FileCode::Ok;
  int savedErrno = errno;
  if (savedErrno == EAGAIN || savedErrno == EACCES) return FileCode::PermissionDenied;
  return codeFromErrno(savedErrno);
}

namespace {

// The byte range of records first..last, or false when it is not a valid one.
bool recordRange(OpenMode mode, long recordLength, long first, long last, off_t& offset,
                 off_t& length) {
  if (first < 1 || last < first) return false;
  long size = mode == OpenMode::Random ? recordLength : 1;
  if (first - 1 > LONG_MAX / size || last > LONG_MAX / size) return false;
  offset = static_cast<off_t>(first - 1) * size;
  length = static_cast<off_t>(last - first + 1) * size;
  return true;
}

}  // namespace

FileCode FileTable::lockRange(int number, long first, long last, short type) {
  Entry* entry = entryFor(number);
  if (entry == nullptr) return FileCode::BadFileNumber;
  if (entry->mode != OpenMode::Random && entry->mode != OpenMode::Binary)
    return FileCode::BadFileMode;
  off_t offset = 0, length = 0;
  if (!recordRange(entry->mode, entry->recordLength, first, last, offset, length))
    return FileCode::BadRecordNumber;
  return noted(setRegion(number, type, offset, length), number,
               type == F_UNLCK ? "unlocking" : "locking");
}

void FileTable::setShareRetry(int count, int delay) {
  retryCount_ = count;
  retryDelay_ = delay;
}

FileCode FileTable::lockRecords(int number, long first, long last) {
  return lockRange(number, first, last, F_WRLCK);
}

FileCode FileTable::unlockRecords(int number, long first, long last) {
  return lockRange(number, first, last, F_UNLCK);
}

FileCode FileTable::lockBytes(int number, long offset, long length) {
  return setRegion(number, F_WRLCK, offset, length);
}

FileCode FileTable::unlockBytes(int number, long offset, long length) {
  return setRegion(number, F_UNLCK, offset, length);
}

bool FileTable::anyLockByOthers(int number) {
  Entry* entry = entryFor(number);
  if (entry == nullptr) return false;
  bool locked = false;
  if (testRegion(*sys_, entry->fd, 0, 0, locked) != FileCode::Ok) return true;
  return locked;
}

bool FileTable::bytesLockedByOthers(int number, long offset, long length) {
  Entry* entry = entryFor(number);
  if (entry == nullptr) return false;
  bool locked = false;
  if (testRegion(*sys_, entry->fd, offset, length, locked) != FileCode::Ok) return true;
  return locked;
}

RegionLock::RegionLock(FileTable& files, int number, long first, long last)
    : files_(&files), number_(number), first_(first), last_(last) {
  status_ = files.lockRecords(number, first, last);
  held_ = status_ == FileCode::Ok;
}

RegionLock::~RegionLock() {
  release();
}

RegionLock::RegionLock(RegionLock&& other) noexcept
    : files_(other.files_),
      number_(other.number_),
      first_(other.first_),
      last_(other.last_),
      status_(other.status_),
      held_(other.held_) {
  other.held_ = false;
}

RegionLock& RegionLock::operator=(RegionLock&& other) noexcept {
  if (this != &other) {
    release();
    files_ = other.files_;
    number_ = other.number_;
    first_ = other.first_;
    last_ = other.last_;
    status_ = other.status_;
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

FileCode RegionLock::release() {
  if (!held_) return FileCode::Ok;
  held_ = false;
  return files_->unlockRecords(number_, first_, last_);
}

}  // namespace dosfile
