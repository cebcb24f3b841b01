// Files handled by name, whole: removed, made complete or not at all, and
// replaced so that a reader finds the old file or the new one, never a mix.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/file_codes.h"
#include "platform/files/file_syscalls.h"

namespace dosfile {

// Removes a file: 0, or the failure code (53, 76, 75 ...).
FileCode removeFile(const FileSyscalls& sys, std::string_view name);

// Puts the directory entry of a file just made on the disk (fsync of the
// directory that holds name), so that the new file itself survives a power
// loss; a file system that cannot sync a directory counts as done.
FileCode syncDirectoryOf(const FileSyscalls& sys, std::string_view name);

// The start of the names a FileReplacement of name gives its new files in
// this process (a path beside the file name finally stands for): a call's
// intent names it before any new file is made, so that whoever settles
// after a crash can remove what a killed process left.
std::string replacementStem(const FileSyscalls& sys, std::string_view name);
// Removes every file beside stem whose name begins as stem's does.
void removeReplacementLeftovers(const FileSyscalls& sys, const std::string& stem);

// Makes a file that does not exist yet, complete or not at all: the bytes are
// written and flushed beside its name, then linked to the name only where no
// file of that name is (a file another program made meanwhile is left as it
// is, and existed says so), and the directory is flushed. Whoever opens the
// name never finds it half written. 0, or the failure code (61 a full disk,
// 75 a directory the program may not write).
FileCode createFileWhole(const FileSyscalls& sys, std::string_view name, std::string_view bytes,
                         bool& existed);

// Replaces an existing file whole, so that whoever reads it, and whatever
// happens to the disk or the program meanwhile, finds either the old file or
// the complete new one. prepare writes the new bytes to a new file in the same
// directory (a rename never crosses a file system), flushes it to disk and
// gives it the old file's mode and owner; nothing of the old file has changed
// then. commit renames the new file over the old one and flushes the
// directory. A replacement that is not committed removes its new file.
//
// prepare refuses what the door may not or cannot replace as it stands: a
// file it may not write (read-only, immutable: 75), one that is not a regular
// file (75), a missing one (53), a directory where it may not create the new
// file (75), a full disk or a file-size limit (61). An owner and group the
// door may not give the new file (a group it is no member of) are not
// refused: the new file keeps the door's own, with the old file's mode. A symbolic link is
// followed: the file it names is replaced and the link stays.
class FileReplacement {
 public:
  // The system calls it makes go through sys, which must outlive it.
  explicit FileReplacement(const FileSyscalls& sys) : sys_(&sys) {}
  ~FileReplacement();
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&& other) noexcept;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  FileCode prepare(std::string_view name, std::string_view bytes);
  // The same for a file the board reads when the door has made it (MODUSER.DAT):
  // a missing file is made new (mode 0644 less the umask, the door's owner).
  FileCode prepareNew(std::string_view name, std::string_view bytes);
  bool prepared() const { return !temporary_.empty(); }
  // The new file's own name beside the old one, while it is prepared.
  const std::string& temporaryPath() const { return temporary_; }
  // 0 when the new file is in place and on disk. renameFailed tells a
  // failure that left the old file (the rename) from one after it (the
  // directory's flush: the new file is in place, but may not survive a
  // power loss).
  FileCode commit(bool& renameFailed);
  void abandon();
  // Forgets the new file without removing it: it stays beside the old one
  // for whoever settles the change it belongs to.
  void keep() { temporary_.clear(); }
  // Removes the committed file again (its reader must not find it after
  // all): 0, or the failure code.
  FileCode removeCommitted();
  const std::string& path() const { return target_; }

 private:
  FileCode prepareAt(std::string_view name, std::string_view bytes, bool mayBeNew);

  const FileSyscalls* sys_;
  std::string target_;
  std::string temporary_;
};

}  // namespace dosfile
