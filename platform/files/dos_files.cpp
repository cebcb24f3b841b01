// The file table the door's code reaches through the free functions of
// dos_files.h, and the guards that take it when they are given none.
#include "platform/files/dos_files.h"

#include "platform/files/file_status.h"
#include "platform/files/flocked_file.h"

namespace dosfile {

// Transitional: the door's owner object holds this instance (next step).
FileTable& transitionalFiles() {
  // Never destroyed: a file closed by a destructor at exit must still find
  // its table.
  static FileTable& files = *new FileTable();
  return files;
}

RegionLock::RegionLock(int number, long first, long last)
    : RegionLock(transitionalFiles(), number, first, last) {}

FileReplacement::FileReplacement() : FileReplacement(transitionalFiles().syscalls()) {}

FlockedFile::FlockedFile() : FlockedFile(transitionalFiles().syscalls()) {}

PathStatus pathStatus(const std::string& path) {
  return pathStatus(transitionalFiles().syscalls(), path);
}

FileCode readWholeFile(const std::string& path, std::string& bytes) {
  return readWholeFile(transitionalFiles().syscalls(), path, bytes);
}

}  // namespace dosfile
