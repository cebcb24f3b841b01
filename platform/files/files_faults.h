// For tests: a file table's system calls swapped for a while, to force a
// failure (a full disk on write, an I/O error, a refused open) or to count
// the pauses of the sharing retries without sleeping. Production code never
// changes a table.
#pragma once

#include "platform/files/dos_files.h"
#include "platform/files/file_syscalls.h"
#include "platform/files/file_table.h"

namespace dosfile {

// Swaps a table's system calls for the life of the object and restores them
// afterwards.
class ScopedFileSyscalls {
 public:
  explicit ScopedFileSyscalls(FileTable& files) : files_(files), saved_(files.syscalls()) {}
  ~ScopedFileSyscalls() { files_.syscalls() = saved_; }
  ScopedFileSyscalls(const ScopedFileSyscalls&) = delete;
  ScopedFileSyscalls& operator=(const ScopedFileSyscalls&) = delete;
  FileSyscalls& operator*() { return files_.syscalls(); }
  FileSyscalls* operator->() { return &files_.syscalls(); }

 private:
  FileTable& files_;
  FileSyscalls saved_;
};

}  // namespace dosfile
