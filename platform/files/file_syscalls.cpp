// The real system calls behind the table, the one table from errno to a
// failure code, and the descriptor steps every part of the file services
// shares.
#include "platform/files/file_syscalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "platform/files/file_codes.h"
#include "platform/files/file_io.h"

namespace dosfile {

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
int realStatfs(const char* path, struct statfs* info) {
  return ::statfs(path, info);
}
int realStatx(int fd, const char* path, int flags, unsigned int mask, struct statx* info) {
  return ::statx(fd, path, flags, mask, info);
}
int realStatusFlags(int fd) {
  return ::fcntl(fd, F_GETFL);
}
ssize_t realGetdents(int fd, void* buffer, size_t size) {
  return ::getdents64(fd, buffer, size);
}

constexpr FileSyscalls kRealSyscalls{
    realOpen, ::close,  ::read,       ::write,     ::pread,     ::pwrite,        realLock, ::fstat,
    realStat, ::unlink, realGetdents, ::nanosleep, ::ftruncate, ::fsync,         ::flock,  ::fchmod,
    ::fchown, ::rename, ::link,       realStatfs,  realStatx,   realStatusFlags,
};

struct ErrnoCode {
  int error;
  FileCode code;
};

constexpr std::array kErrnoCodes{
    ErrnoCode{ENOENT, FileCode::FileNotFound},      ErrnoCode{ENOTDIR, FileCode::PathNotFound},
    ErrnoCode{EACCES, FileCode::PathFileAccess},    ErrnoCode{EPERM, FileCode::PathFileAccess},
    ErrnoCode{EROFS, FileCode::PathFileAccess},     ErrnoCode{EISDIR, FileCode::PathFileAccess},
    ErrnoCode{ENOSPC, FileCode::DiskFull},          ErrnoCode{EDQUOT, FileCode::DiskFull},
    ErrnoCode{EFBIG, FileCode::DiskFull},           ErrnoCode{EIO, FileCode::DeviceIoError},
    ErrnoCode{EMFILE, FileCode::TooManyFiles},      ErrnoCode{ENFILE, FileCode::TooManyFiles},
    ErrnoCode{ENAMETOOLONG, FileCode::BadFileName}, ErrnoCode{EINVAL, FileCode::BadFileName},
    ErrnoCode{EBADF, FileCode::BadFileNumber},      ErrnoCode{EAGAIN, FileCode::PermissionDenied},
    ErrnoCode{ENOLCK, FileCode::PermissionDenied},
};

}  // namespace

const FileSyscalls& realFileSyscalls() {
  return kRealSyscalls;
}

std::string codeText(FileCode code) {
  return " (error " + std::to_string(codeNumber(code)) + ")";
}

FileCode codeFromErrno(int savedErrno, bool pathDirMissing) {
  if (savedErrno == ENOENT && pathDirMissing) return FileCode::PathNotFound;
  for (const ErrnoCode& row : kErrnoCodes)
    if (row.error == savedErrno) return row.code;
  return FileCode::DeviceIoError;
}

void pauseMilliseconds(const FileSyscalls& sys, long ms, bool (*stop)()) {
  struct timespec wanted {
    ms / 1000, (ms % 1000) * 1000000L
  };
  struct timespec left {};
  while (sys.nanosleep(&wanted, &left) != 0 && errno == EINTR && (stop == nullptr || !stop()))
    wanted = left;
}

namespace io {

FileCode openFailureCode(const FileSyscalls& sys, int savedErrno, const std::string& path) {
  if (savedErrno != ENOENT) return codeFromErrno(savedErrno);
  std::string dir = parentOf(path);
  return codeFromErrno(savedErrno, !dir.empty() && !isDirectory(sys, dir));
}

int openRetryingInterrupts(const FileSyscalls& sys, const std::string& path, int flags,
                           int& savedErrno) {
  for (;;) {
    int fd = sys.open(path.c_str(), flags | O_CLOEXEC, kFileCreationMode);
    savedErrno = errno;
    if (fd >= 0 || savedErrno != EINTR) return fd;
  }
}

FileCode closeOnce(const FileSyscalls& sys, int fd) {
  if (sys.close(fd) == 0) return FileCode::Ok;
  int savedErrno = errno;
  return savedErrno == EINTR ? FileCode::Ok : codeFromErrno(savedErrno);
}

FileCode writeAll(const FileSyscalls& sys, int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t put = offset == kAtFilePosition
                            ? sys.write(fd, bytes.data(), bytes.size())
                            : sys.pwrite(fd, bytes.data(), bytes.size(), offset);
    if (put < 0) {
      int savedErrno = errno;
      if (savedErrno == EINTR) continue;
      return codeFromErrno(savedErrno);
    }
    if (put == 0) return FileCode::DiskFull;
    bytes.remove_prefix(static_cast<std::size_t>(put));
    if (offset != kAtFilePosition) offset += put;
  }
  return FileCode::Ok;
}

FileCode fsyncRetryingInterrupts(const FileSyscalls& sys, int fd) {
  while (sys.fsync(fd) != 0) {
    const int savedErrno = errno;
    if (savedErrno != EINTR) return codeFromErrno(savedErrno);
  }
  return FileCode::Ok;
}

}  // namespace io

}  // namespace dosfile
