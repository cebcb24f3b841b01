#include "platform/files/flocked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/dos_files.h"
#include "platform/files/files_faults.h"

namespace dosfile {

namespace {

FileSyscalls& sys() {
  return fileSyscalls();
}

void pause(int ms) {
  timespec wanted{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  timespec left{};
  while (sys().nanosleep(&wanted, &left) != 0 && errno == EINTR) wanted = left;
}

}  // namespace

FlockedFile::~FlockedFile() {
  close();
}

int FlockedFile::open(const std::string& path) {
  close();
  int fd;
  do {
    fd = sys().open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return codeFromErrno(errno);
  fd_ = fd;
  return kOk;
}

int FlockedFile::lockExclusive(int tries, int pauseMs, const std::function<bool()>& giveUp) {
  if (fd_ < 0) return kBadFileNumber;
  if (locked_) return kOk;
  for (int attempt = 1;; ++attempt) {
    if (sys().flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      locked_ = true;
      return kOk;
    }
    const int saved = errno;
    if (saved == EINTR) continue;
    if (saved != EWOULDBLOCK) return codeFromErrno(saved);
    if (attempt >= tries || (giveUp && giveUp())) return kPermissionDenied;
    pause(pauseMs);
  }
}

int FlockedFile::unlock() {
  if (fd_ < 0 || !locked_) return kOk;
  locked_ = false;
  if (sys().flock(fd_, LOCK_UN) != 0) return codeFromErrno(errno);
  return kOk;
}

int FlockedFile::length(long& bytes) {
  if (fd_ < 0) return kBadFileNumber;
  struct stat info {};
  if (sys().fstat(fd_, &info) != 0) return codeFromErrno(errno);
  bytes = static_cast<long>(info.st_size);
  return kOk;
}

int FlockedFile::readAt(long offset, std::size_t count, std::string& bytes) {
  if (fd_ < 0) return kBadFileNumber;
  bytes.assign(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got =
        sys().pread(fd_, bytes.data() + done, count - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return codeFromErrno(errno);
    if (got == 0) return kInputPastEnd;
    done += static_cast<std::size_t>(got);
  }
  return kOk;
}

int FlockedFile::writeAt(long offset, std::string_view bytes) {
  if (fd_ < 0) return kBadFileNumber;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = sys().pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                     offset + static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return codeFromErrno(errno);
    if (put == 0) return kDiskFull;
    done += static_cast<std::size_t>(put);
  }
  return kOk;
}

int FlockedFile::sync() {
  if (fd_ < 0) return kBadFileNumber;
  if (sys().fsync(fd_) != 0) return codeFromErrno(errno);
  return kOk;
}

int FlockedFile::close() {
  if (fd_ < 0) return kOk;
  const int fd = fd_;
  fd_ = -1;
  locked_ = false;
  // Never retried after EINTR: the descriptor is gone either way on Linux.
  if (sys().close(fd) != 0) return codeFromErrno(errno);
  return kOk;
}

int readWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  int fd;
  do {
    fd = sys().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return codeFromErrno(errno);
  int code = kOk;
  char buffer[4096];
  for (;;) {
    const ssize_t got = sys().read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) code = codeFromErrno(errno);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  sys().close(fd);
  return code;
}

}  // namespace dosfile
