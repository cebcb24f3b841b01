// A small file that tells of a change one process has begun and not yet
// finished, held by that process for as long as the change runs: its maker
// keeps an open-file-description lock on it, which the kernel (or the file
// server, for a directory shared over the network) lets go the moment the
// process dies, however it dies. Whoever finds such a file and can take its
// lock knows that its maker is gone and the change was left unfinished. A
// process number alone would not do: on another machine sharing the
// directory it names nothing, and on this one it may be some new program's.
//
// The file is written whole and on disk under a name no finder looks at, and
// locked, before it is linked to its own name; so a finder never meets one
// half written or not yet held.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_codes.h"
#include "platform/files/file_syscalls.h"

namespace dosfile {

class IntentFile {
 public:
  // The system calls it makes go through sys, which must outlive it.
  explicit IntentFile(const FileSyscalls& sys) : sys_(&sys) {}
  // Closes the file: its lock goes, the file stays for a finder.
  ~IntentFile();
  IntentFile(const IntentFile&) = delete;
  IntentFile& operator=(const IntentFile&) = delete;

  // The maker: writes bytes to a new file in dir named prefix + a part of
  // its own + suffix, on disk with its name, and keeps it locked. 0, or the
  // failure code (nothing is left behind then).
  FileCode create(const std::string& dir, std::string_view prefix, std::string_view suffix,
                  std::string_view bytes);
  // A finder: opens the file at path and takes its lock. 0 when its maker is
  // gone (the lock granted, the file still there), 70 while its maker holds
  // it, 53 when it went meanwhile (finished by its maker).
  FileCode claim(const std::string& path);
  // The file's bytes (the maker's or a claimed one).
  FileCode read(std::string& bytes);
  // The maker: bytes added at the end, on disk when it returns 0.
  FileCode append(std::string_view bytes);
  // The change is finished: the file is removed and the directory flushed,
  // so that no finder meets it after a power loss. The lock goes at the close.
  FileCode finish();
  // Lets go without removing the file (a finder that leaves it to its maker).
  void release();

  bool held() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  const FileSyscalls* sys_;
  int fd_ = -1;
  std::string path_;
};

// Removes the intent files in dir that their makers (create with prefix)
// died over before they had their name.
void RemoveAbandonedIntents(const FileSyscalls& sys, const std::string& dir,
                            std::string_view prefix);

// The names in dir that begin with prefix and end with suffix, in byte order.
std::vector<std::string> IntentFilesIn(const FileSyscalls& sys, const std::string& dir,
                                       std::string_view prefix, std::string_view suffix);

// Whether a file is at path (a board's file a finder asks after).
bool FileIsAt(const FileSyscalls& sys, const std::string& path);
// path as it is named from any directory: a relative one joined to the
// current directory, so that a finder started elsewhere finds it.
std::string AbsolutePath(const std::string& path);

}  // namespace dosfile
