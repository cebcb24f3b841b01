// Intent files: made whole and locked before they get their name, claimed by
// a finder only when their maker's lock is gone.
#include "platform/files/intent_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/files/file_io.h"

namespace dosfile {

namespace {

// The whole file, write-locked through fd's open file description.
bool lockWhole(const FileSyscalls& sys, int fd, int& savedErrno) {
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = 0;
  while (sys.lock(fd, F_OFD_SETLK, &region) != 0) {
    savedErrno = errno;
    if (savedErrno != EINTR) return false;
  }
  return true;
}

FileCode flushDirectory(const FileSyscalls& sys, const std::string& dir) {
  int savedErrno = 0;
  const int fd =
      io::openRetryingInterrupts(sys, dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY, savedErrno);
  if (fd < 0) return codeFromErrno(savedErrno);
  FileCode code = io::fsyncRetryingInterrupts(sys, fd);
  // A file system that cannot flush a directory says so with EINVAL.
  if (code == codeFromErrno(EINVAL)) code = FileCode::Ok;
  io::closeOnce(sys, fd);
  return code;
}

// How long a maker waits for a finder that took the lock of its new file
// before the maker could: the finder holds it only to remove the file.
constexpr int kLockTries = 200;
constexpr long kLockPauseMs = 5;

// A new file "<stem>[-n].making", locked. Hidden and without the suffix: no
// finder of intents looks at it while it is made, only one that removes
// the files whose maker died over them. That one may take the lock in the
// moment between this open and its lock, and remove the file: it is then
// made again. -1 with savedErrno when it cannot be made (EAGAIN: its lock
// stayed taken).
int openHeldNew(const FileSyscalls& sys, const std::string& stem, std::string& temporary,
                int& savedErrno) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = stem + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".making";
    int fd = -1;
    do {
      fd = sys.open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      savedErrno = errno;
    } while (fd < 0 && savedErrno == EINTR);
    if (fd < 0 && savedErrno == EEXIST) continue;  // a dead process of the same number left it
    if (fd < 0) return -1;
    bool granted = false;
    for (int tries = 0; !granted && tries < kLockTries; ++tries) {
      granted = lockWhole(sys, fd, savedErrno);
      if (!granted && savedErrno != EAGAIN && savedErrno != EACCES) break;
      if (!granted) pauseMilliseconds(sys, kLockPauseMs);
    }
    if (!granted) {
      io::closeOnce(sys, fd);
      if (savedErrno == EACCES) savedErrno = EAGAIN;
      return -1;
    }
    struct stat info {};
    if (sys.fstat(fd, &info) == 0 && info.st_nlink > 0) return fd;
    io::closeOnce(sys, fd);  // removed before it was held: made again
  }
  savedErrno = EEXIST;
  return -1;
}

}  // namespace

IntentFile::~IntentFile() {
  release();
}

FileCode IntentFile::create(const std::string& dir, std::string_view prefix,
                            std::string_view suffix, std::string_view bytes) {
  release();
  const FileSyscalls& sys = *sys_;
  const std::string own = std::to_string(::getpid());
  std::string temporary;
  int savedErrno = 0;
  const int fd =
      openHeldNew(sys, io::joinPath(dir, "." + std::string(prefix) + own), temporary, savedErrno);
  if (fd < 0)
    return savedErrno == EAGAIN ? FileCode::PermissionDenied
                                : io::openFailureCode(sys, savedErrno, temporary);
  FileCode code = io::writeAll(sys, fd, bytes, 0);
  if (code == FileCode::Ok) code = io::fsyncRetryingInterrupts(sys, fd);
  std::string path;
  for (int attempt = 0; code == FileCode::Ok && path.empty(); ++attempt) {
    const std::string name = std::string(prefix) + own +
                             (attempt == 0 ? "" : "-" + std::to_string(attempt)) +
                             std::string(suffix);
    const std::string candidate = io::joinPath(dir, name);
    if (sys.link(temporary.c_str(), candidate.c_str()) == 0) {
      path = candidate;
    } else if (errno != EEXIST || attempt >= 100) {
      code = codeFromErrno(errno);
    }
  }
  sys.unlink(temporary.c_str());
  if (code == FileCode::Ok) code = flushDirectory(sys, dir);
  if (code != FileCode::Ok) {
    if (!path.empty()) sys.unlink(path.c_str());
    io::closeOnce(sys, fd);
    return code;
  }
  fd_ = fd;
  path_ = path;
  return FileCode::Ok;
}

FileCode IntentFile::claim(const std::string& path) {
  release();
  const FileSyscalls& sys = *sys_;
  int savedErrno = 0;
  const int fd = io::openRetryingInterrupts(sys, path, O_RDWR | O_CLOEXEC, savedErrno);
  if (fd < 0) return io::openFailureCode(sys, savedErrno, path);
  if (!lockWhole(sys, fd, savedErrno)) {
    io::closeOnce(sys, fd);
    return savedErrno == EAGAIN || savedErrno == EACCES ? FileCode::PermissionDenied
                                                        : codeFromErrno(savedErrno);
  }
  // Its maker may have finished it between the open and the lock.
  struct stat info {};
  if (sys.fstat(fd, &info) != 0 || info.st_nlink == 0) {
    io::closeOnce(sys, fd);
    return FileCode::FileNotFound;
  }
  fd_ = fd;
  path_ = path;
  return FileCode::Ok;
}

FileCode IntentFile::read(std::string& bytes) {
  bytes.clear();
  if (fd_ < 0) return FileCode::BadFileNumber;
  char buffer[4096];
  for (off_t offset = 0;;) {
    const ssize_t got = sys_->pread(fd_, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return codeFromErrno(errno);
    if (got == 0) return FileCode::Ok;
    bytes.append(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
}

FileCode IntentFile::append(std::string_view bytes) {
  if (fd_ < 0) return FileCode::BadFileNumber;
  struct stat info {};
  if (sys_->fstat(fd_, &info) != 0) return codeFromErrno(errno);
  FileCode code = io::writeAll(*sys_, fd_, bytes, info.st_size);
  if (code == FileCode::Ok) code = io::fsyncRetryingInterrupts(*sys_, fd_);
  return code;
}

FileCode IntentFile::finish() {
  if (fd_ < 0) return FileCode::BadFileNumber;
  FileCode code = FileCode::Ok;
  if (sys_->unlink(path_.c_str()) != 0 && errno != ENOENT) code = codeFromErrno(errno);
  if (code == FileCode::Ok) code = flushDirectory(*sys_, io::parentOf(path_));
  release();
  return code;
}

void IntentFile::release() {
  if (fd_ < 0) return;
  io::closeOnce(*sys_, fd_);
  fd_ = -1;
}

void RemoveAbandonedIntents(const FileSyscalls& sys, const std::string& dir,
                            std::string_view prefix) {
  for (const std::string& name : IntentFilesIn(sys, dir, "." + std::string(prefix), ".making")) {
    IntentFile making(sys);
    if (making.claim(io::joinPath(dir, name)) == FileCode::Ok) making.finish();
  }
}

std::vector<std::string> IntentFilesIn(const FileSyscalls& sys, const std::string& dir,
                                       std::string_view prefix, std::string_view suffix) {
  std::vector<std::string> found;
  for (std::string& name : io::directoryEntries(sys, dir)) {
    const std::string_view view(name);
    if (view.size() > prefix.size() + suffix.size() && view.substr(0, prefix.size()) == prefix &&
        view.substr(view.size() - suffix.size()) == suffix)
      found.push_back(std::move(name));
  }
  return found;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::unique_ptr<char, decltype(&std::free)> here(::getcwd(nullptr, 0), &std::free);
  if (!here) return path;
  if (path == ".") return here.get();
  return io::joinPath(here.get(), path);
}

bool FileIsAt(const FileSyscalls& sys, const std::string& path) {
  return io::pathExists(sys, path);
}

}  // namespace dosfile
