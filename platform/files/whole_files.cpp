// Files by name, whole: removed, made complete beside their name and linked
// into place, or replaced by a rename over the old file, each step flushed so
// that a power loss leaves the old file or the new one.
#include "platform/files/whole_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/files/dos_names.h"
#include "platform/files/file_io.h"

namespace dosfile {

namespace {

// The file a name finally stands for: a link's target, so that replacing
// the file keeps the board's link.
std::string followLinks(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : path;
}

// Flushes the directory's entries, so that a rename in it survives a power loss.
FileCode flushDirectory(const FileSyscalls& sys, const std::string& dir) {
  int savedErrno = 0;
  const int fd =
      io::openRetryingInterrupts(sys, dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY, savedErrno);
  if (fd < 0) return codeFromErrno(savedErrno);
  FileCode code = FileCode::Ok;
  while (sys.fsync(fd) != 0) {
    savedErrno = errno;
    if (savedErrno == EINTR) continue;
    // Some file systems cannot flush a directory and say so with EINVAL:
    // there is nothing more the door can do for them.
    if (savedErrno != EINVAL) code = codeFromErrno(savedErrno);
    break;
  }
  io::closeOnce(sys, fd);
  return code;
}

std::string stemBeside(const std::string& path) {
  return io::joinPath(io::parentOf(path),
                      "." + io::lastComponent(path) + "." + std::to_string(::getpid()) + ".new");
}

}  // namespace

std::string replacementStem(const FileSyscalls& sys, std::string_view name) {
  const std::string path = resolveDosPath(sys, name);
  return path.empty() ? path : stemBeside(followLinks(path));
}

void removeReplacementLeftovers(const FileSyscalls& sys, const std::string& stem) {
  const std::string dir = io::parentOf(stem);
  const std::string start = io::lastComponent(stem);
  for (const std::string& name : io::directoryEntries(sys, dir.empty() ? "." : dir))
    if (name.compare(0, start.size(), start) == 0) sys.unlink(io::joinPath(dir, name).c_str());
}

FileCode removeFile(const FileSyscalls& sys, std::string_view name) {
  std::string path = resolveDosPath(sys, name);
  if (path.empty()) return FileCode::BadFileName;
  if (sys.unlink(path.c_str()) == 0) return FileCode::Ok;
  return io::openFailureCode(sys, errno, path);
}

FileCode syncDirectoryOf(const FileSyscalls& sys, std::string_view name) {
  const std::string path = resolveDosPath(sys, name);
  if (path.empty()) return FileCode::BadFileName;
  return flushDirectory(sys, io::parentOf(path));
}

FileReplacement::~FileReplacement() {
  abandon();
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : sys_(other.sys_), target_(std::move(other.target_)), temporary_(std::move(other.temporary_)) {
  other.temporary_.clear();
}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
  if (this != &other) {
    abandon();
    sys_ = other.sys_;
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    other.temporary_.clear();
  }
  return *this;
}

FileCode FileReplacement::prepare(std::string_view name, std::string_view bytes) {
  return prepareAt(name, bytes, false);
}

FileCode FileReplacement::prepareNew(std::string_view name, std::string_view bytes) {
  return prepareAt(name, bytes, true);
}

FileCode FileReplacement::prepareAt(std::string_view name, std::string_view bytes, bool mayBeNew) {
  abandon();
  const FileSyscalls& sys = *sys_;
  std::string path = resolveDosPath(sys, name);
  if (path.empty()) return FileCode::BadFileName;
  path = followLinks(path);

  // The old file must be one the door may write as it stands: a board that
  // made it read-only or immutable keeps it so. O_NONBLOCK: a FIFO must not
  // hold the door until a reader comes.
  int savedErrno = 0;
  struct stat info;
  const int old =
      io::openRetryingInterrupts(sys, path, O_WRONLY | O_NONBLOCK | O_NOCTTY, savedErrno);
  if (old < 0 && mayBeNew && savedErrno == ENOENT) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    info = {};
    info.st_mode = S_IFREG | (0644 & ~mask);
    info.st_uid = ::geteuid();
    info.st_gid = ::getegid();
  } else {
    if (old < 0)
      return savedErrno == ENXIO ? FileCode::PathFileAccess
                                 : io::openFailureCode(sys, savedErrno, path);
    const bool known = sys.fstat(old, &info) == 0;
    savedErrno = errno;
    io::closeOnce(sys, old);
    if (!known) return codeFromErrno(savedErrno);
    if (!S_ISREG(info.st_mode)) return FileCode::PathFileAccess;
  }

  // A name of our own beside the file; one left by a node that was killed
  // between prepare and commit is not ours to reuse, so the next is taken.
  const std::string dir = io::parentOf(path);
  const std::string stem = stemBeside(path);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = attempt == 0 ? stem : stem + std::to_string(attempt);
    // Private until it has the old file's mode: a PCBOARD.SYS holds the
    // caller's password.
    do {
      fd = sys.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      savedErrno = errno;
    } while (fd < 0 && savedErrno == EINTR);
    if (fd < 0 && savedErrno != EEXIST) return io::openFailureCode(sys, savedErrno, temporary);
  }
  if (fd < 0) return codeFromErrno(savedErrno);

  FileCode code = io::writeAll(sys, fd, bytes, 0);
  // The owner first: a change of owner may clear the set-id bits that the
  // mode then puts back.
  // Where the door may not give the file its owner and group, it keeps the
  // door's (as a board's file the door made itself): the board that lets
  // the door replace its file reads it as before, and the caller's save goes
  // on. The group alone is tried too, for a door user in the file's group.
  if (code == FileCode::Ok && (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) &&
      sys.fchown(fd, info.st_uid, info.st_gid) != 0) {
    int failure = errno;
    if (failure == EPERM) {
      failure = 0;
      if (info.st_gid != ::getegid() && sys.fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0 &&
          errno != EPERM)
        failure = errno;
    }
    if (failure != 0) code = codeFromErrno(failure);
  }
  if (code == FileCode::Ok && sys.fchmod(fd, info.st_mode & 07777) != 0)
    code = codeFromErrno(errno);
  if (code == FileCode::Ok) code = io::fsyncRetryingInterrupts(sys, fd);
  const FileCode closed = io::closeOnce(sys, fd);
  if (code == FileCode::Ok) code = closed;
  // The new file's name on the disk too: once a save counts on it, a power
  // loss must not take it away and leave the old file looking replaced.
  if (code == FileCode::Ok) code = flushDirectory(sys, dir);
  if (code != FileCode::Ok) {
    sys.unlink(temporary.c_str());
    return code;
  }
  target_ = path;
  temporary_ = temporary;
  return FileCode::Ok;
}

FileCode FileReplacement::commit(bool& renameFailed) {
  renameFailed = true;
  if (!prepared()) return FileCode::BadFileNumber;
  if (sys_->rename(temporary_.c_str(), target_.c_str()) != 0) return codeFromErrno(errno);
  temporary_.clear();
  renameFailed = false;
  return flushDirectory(*sys_, io::parentOf(target_));
}

FileCode FileReplacement::removeCommitted() {
  if (prepared() || target_.empty()) return FileCode::BadFileNumber;
  if (sys_->unlink(target_.c_str()) != 0 && errno != ENOENT) return codeFromErrno(errno);
  return flushDirectory(*sys_, io::parentOf(target_));
}

void FileReplacement::abandon() {
  if (temporary_.empty()) return;
  sys_->unlink(temporary_.c_str());
  temporary_.clear();
}

FileCode createFileWhole(const FileSyscalls& sys, std::string_view name, std::string_view bytes,
                         bool& existed) {
  existed = false;
  std::string path = resolveDosPath(sys, name);
  if (path.empty()) return FileCode::BadFileName;
  const std::string stem =
      io::joinPath(io::parentOf(path),
                   "." + io::lastComponent(path) + "." + std::to_string(::getpid()) + ".create");
  std::string temporary;
  int fd = -1;
  int savedErrno = 0;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = attempt == 0 ? stem : stem + std::to_string(attempt);
    do {
      fd = sys.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    io::kFileCreationMode);
      savedErrno = errno;
    } while (fd < 0 && savedErrno == EINTR);
    if (fd < 0 && savedErrno != EEXIST) return io::openFailureCode(sys, savedErrno, temporary);
  }
  if (fd < 0) return codeFromErrno(savedErrno);

  FileCode code = io::writeAll(sys, fd, bytes, 0);
  if (code == FileCode::Ok) code = io::fsyncRetryingInterrupts(sys, fd);
  const FileCode closed = io::closeOnce(sys, fd);
  if (code == FileCode::Ok) code = closed;
  if (code == FileCode::Ok && sys.link(temporary.c_str(), path.c_str()) != 0) {
    savedErrno = errno;
    if (savedErrno == EEXIST)
      existed = true;
    else
      code = codeFromErrno(savedErrno);
  }
  sys.unlink(temporary.c_str());
  if (code != FileCode::Ok) return code;
  return flushDirectory(sys, io::parentOf(path));
}

}  // namespace dosfile
