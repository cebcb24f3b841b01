// What stands at a path, for the tools that must know before they open it:
// opening a missing file for records would create it, and a directory names
// the file inside it. The look goes through the table of system calls it is
// given, so a test can make it fail.
#pragma once

#include <string>

#include "platform/files/file_syscalls.h"

namespace dosfile {

enum class PathKind {
  Missing,    // nothing of that name (ENOENT)
  Directory,  // a directory
  Entry,      // anything else that is there: a file, a device, a pipe
  Unknown,    // the look failed otherwise (no access on the way, a loop, ...)
};

struct PathStatus {
  PathKind kind = PathKind::Unknown;
  int error = 0;  // errno of a failed look, else 0

  bool exists() const { return kind == PathKind::Directory || kind == PathKind::Entry; }
};

PathStatus pathStatus(const FileSyscalls& sys, const std::string& path);

}  // namespace dosfile
