// A file of another program edited in place under that program's own lock:
// a whole-file flock, as WWIV takes one around every read and write of its
// user.lst. flock and the door's region locks (open-file-description fcntl
// locks) do not see each other on Linux, so such a file must be locked the
// way its owner locks it. System calls go through the table it is given;
// results are the door's failure codes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files/file_codes.h"
#include "platform/files/file_syscalls.h"

namespace dosfile {

class FlockedFile {
 public:
  // The system calls it makes go through sys, which must outlive it.
  explicit FlockedFile(const FileSyscalls& sys) : sys_(&sys) {}
  ~FlockedFile();
  FlockedFile(const FlockedFile&) = delete;
  FlockedFile& operator=(const FlockedFile&) = delete;

  // Opens an existing file for reading and writing (never creates it).
  FileCode open(const std::string& path);
  bool isOpen() const { return fd_ >= 0; }

  // Takes the exclusive whole-file lock. Its owner holds the lock only for
  // the moment of a read or write, so a refused try is tried again after a
  // pause, at most `tries` times in all; 70 when it is still held then, or
  // at once when giveUp says so between tries (an end signal). The pauses go
  // through the table's nanosleep, so tests count them instead of waiting.
  FileCode lockExclusive(int tries, int pauseMs, const std::function<bool()>& giveUp = {});
  FileCode unlock();
  bool locked() const { return locked_; }

  FileCode length(long& bytes);
  // Exactly count bytes at offset; 62 when the file ends before them.
  FileCode readAt(long offset, std::size_t count, std::string& bytes);
  FileCode writeAt(long offset, std::string_view bytes);
  // Puts what was written on the disk.
  FileCode sync();
  // Closes the file (its lock goes with it); the close's code.
  FileCode close();

 private:
  const FileSyscalls* sys_;
  int fd_ = -1;
  bool locked_ = false;
};

// The whole of a small file that must already be there (a board's drop file,
// read once more at the end of a call): never creates it.
FileCode readWholeFile(const FileSyscalls& sys, const std::string& path, std::string& bytes);

}  // namespace dosfile
