// The system calls under the DOS file services, as a table of function
// pointers: each FileTable holds one, and whatever does I/O without a file
// number (names, find-first, whole-file writes, flocked files) is handed the
// table to use. Tests fill one entry to force a failure (a full disk on
// write, an I/O error, a refused open) or to count the pauses of the sharing
// retries without sleeping.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <time.h>

namespace dosfile {

struct FileSyscalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buffer, size_t count, off_t offset);
  int (*lock)(int fd, int command, struct flock* region);  // fcntl with a struct flock
  int (*fstat)(int fd, struct stat* info);
  int (*stat)(const char* path, struct stat* info);
  int (*unlink)(const char* path);
  // A directory's entries (getdents64), read from a descriptor opened with
  // O_DIRECTORY into the caller's buffer: bytes filled, 0 at the end.
  ssize_t (*getdents)(int fd, void* buffer, size_t size);
  // The pauses (sharing retries, lock waits); the one real sleep of the file
  // services.
  int (*nanosleep)(const struct timespec* wanted, struct timespec* left);
  int (*ftruncate)(int fd, off_t length);
  int (*fsync)(int fd);
  // Whole-file locks, as other programs (WWIV's user.lst) take them.
  int (*flock)(int fd, int operation);
  // A file replaced whole: given the old file's mode and owner, renamed
  // over it.
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*rename)(const char* from, const char* to);
  // A file made whole beside its name, linked into place only where no file
  // of that name is.
  int (*link)(const char* from, const char* to);
  // Which file system holds a path (the door's directory at start).
  int (*statfs)(const char* path, struct statfs* info);
  // An open file's attributes with flags (AT_STATX_FORCE_SYNC asks a network
  // file system's server rather than the client's cache).
  int (*statx)(int fd, const char* path, int flags, unsigned int mask, struct statx* info);
  // The descriptor's status flags (F_GETFL), to tell whether an open kept
  // O_DIRECT.
  int (*statusFlags)(int fd);
};

// Every entry the real system call.
const FileSyscalls& realFileSyscalls();

// Sleeps ms milliseconds through the table's nanosleep. A signal that cuts the
// sleep short resumes it for the rest, unless stop (when given) says the
// waiter must look at once.
void pauseMilliseconds(const FileSyscalls& sys, long ms, bool (*stop)() = nullptr);

}  // namespace dosfile
