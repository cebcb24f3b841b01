#include "platform/files/flocked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/file_codes.h"
#include "platform/files/file_syscalls.h"

namespace dosfile {

FlockedFile::~FlockedFile() {
  close();
}

FileCode FlockedFile::open(const std::string& path) {
  close();
  int fd;
  do {
    fd = sys_->open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return codeFromErrno(errno);
  fd_ = fd;
  return FileCode::Ok;
}

FileCode FlockedFile::lockExclusive(int tries, int pauseMs, const std::function<bool()>& giveUp) {
  if (fd_ < 0) return FileCode::BadFileNumber;
  if (locked_) return FileCode::Ok;
  for (int attempt = 1;; ++attempt) {
    if (sys_->flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      locked_ = true;
      return FileCode::Ok;
    }
    const int saved = errno;
    if (saved == EINTR) continue;
    if (saved != EWOULDBLOCK) return codeFromErrno(saved);
    if (attempt >= tries || (giveUp && giveUp())) return FileCode::PermissionDenied;
    pauseMilliseconds(*sys_, pauseMs);
  }
}

FileCode FlockedFile::unlock() {
  if (fd_ < 0 || !locked_) return FileCode::Ok;
  locked_ = false;
  if (sys_->flock(fd_, LOCK_UN) != 0) return codeFromErrno(errno);
  return FileCode::Ok;
}

FileCode FlockedFile::length(long& bytes) {
  if (fd_ < 0) return FileCode::BadFileNumber;
  struct stat info {};
  if (sys_->fstat(fd_, &info) != 0) return codeFromErrno(errno);
  bytes = static_cast<long>(info.st_size);
  return FileCode::Ok;
}

FileCode FlockedFile::readAt(long offset, std::size_t count, std::string& bytes) {
  if (fd_ < 0) return FileCode::BadFileNumber;
  bytes.assign(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got =
        sys_->pread(fd_, bytes.data() + done, count - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return codeFromErrno(errno);
    if (got == 0) return FileCode::InputPastEnd;
    done += static_cast<std::size_t>(got);
  }
  return FileCode::Ok;
}

FileCode FlockedFile::writeAt(long offset, std::string_view bytes) {
  if (fd_ < 0) return FileCode::BadFileNumber;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = sys_->pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                     offset + static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return codeFromErrno(errno);
    if (put == 0) return FileCode::DiskFull;
    done += static_cast<std::size_t>(put);
  }
  return FileCode::Ok;
}

FileCode FlockedFile::sync() {
  if (fd_ < 0) return FileCode::BadFileNumber;
  if (sys_->fsync(fd_) != 0) return codeFromErrno(errno);
  return FileCode::Ok;
}

FileCode FlockedFile::close() {
  if (fd_ < 0) return FileCode::Ok;
  const int fd = fd_;
  fd_ = -1;
  locked_ = false;
  // Never retried after EINTR: the descriptor is gone either way on Linux.
  if (sys_->close(fd) != 0) return codeFromErrno(errno);
  return FileCode::Ok;
}

FileCode readWholeFile(const FileSyscalls& sys, const std::string& path, std::string& bytes) {
  bytes.clear();
  int fd;
  do {
    fd = sys.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return codeFromErrno(errno);
  FileCode code = FileCode::Ok;
  char buffer[4096];
  for (;;) {
    const ssize_t got = sys.read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) code = codeFromErrno(errno);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  sys.close(fd);
  return code;
}

}  // namespace dosfile
