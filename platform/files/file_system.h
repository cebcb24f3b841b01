// Which kind of file system holds the door's directory, asked once at start.
// On one that several machines share, a machine's client may serve a read
// from its cache after another machine wrote, even though the reader holds
// the byte-range lock: the lock holds, the data behind it does not. The door
// then opens its shared files past the client's caches where the file system
// offers that, and tells the sysop which settings keep it safe.
#pragma once

#include <string>

#include "platform/files/file_codes.h"
#include "platform/files/file_syscalls.h"

namespace dosfile {

enum class FileSystemKind {
  Local,    // a disk of this machine: the kernel's cache is the only one
  Network,  // NFS, SMB and the like: a client cache per machine
  Fuse,     // a file system in user space (GlusterFS, sshfs, ...): anything may lie under it
};

struct FileSystemInfo {
  FileSystemKind kind = FileSystemKind::Local;
  std::string name = "local";  // "nfs", "cifs", "fuse", ... for the sysop's warning
  long magic = 0;              // statfs's f_type
};

// Asks statfs about path (a directory or a file in it). 0, or the failure code.
FileCode probeFileSystem(const FileSyscalls& sys, const std::string& path, FileSystemInfo& info);

// Whether what a lock holder reads may come from a cache another machine's
// write has not reached.
inline bool sharedCachesMayBeStale(const FileSystemInfo& info) {
  return info.kind != FileSystemKind::Local;
}

}  // namespace dosfile
