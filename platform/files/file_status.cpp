#include "platform/files/file_status.h"

#include <sys/stat.h>

#include <cerrno>

namespace dosfile {

PathStatus pathStatus(const FileSyscalls& sys, const std::string& path) {
  struct stat info {};
  if (sys.stat(path.c_str(), &info) != 0) {
    const int error = errno;
    return {error == ENOENT ? PathKind::Missing : PathKind::Unknown, error};
  }
  return {S_ISDIR(info.st_mode) ? PathKind::Directory : PathKind::Entry, 0};
}

}  // namespace dosfile
