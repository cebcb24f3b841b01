/*
 * Asks statfs for the type number of the file system under a path and looks it up in a fixed table
 * to get a kind and a short name. The answer starts as a local disk and changes only on a match,
 * so an unlisted type counts as Local.
 */
#include "platform/files/file_system.h"

#include <sys/vfs.h>

#include <array>
#include <cerrno>
#include <string_view>

namespace dosfile {

namespace {

// magic has to fit in 32 bits, since the lookup compares it with a value masked to that width.
struct KnownFileSystem {
  unsigned long magic;
  std::string_view name;
  FileSystemKind kind;
};

// statfs's f_type of the file systems a door directory is shared on.
constexpr std::array kKnownFileSystems{
    KnownFileSystem{0x65735546, "fuse", FileSystemKind::Fuse},
    KnownFileSystem{0x6969, "nfs", FileSystemKind::Network},
    KnownFileSystem{0xFF534D42, "cifs", FileSystemKind::Network},
    KnownFileSystem{0xFE534D42, "smb2", FileSystemKind::Network},
    KnownFileSystem{0x517B, "smb", FileSystemKind::Network},
    KnownFileSystem{0x01021997, "9p", FileSystemKind::Network},
    KnownFileSystem{0x00C36400, "ceph", FileSystemKind::Network},
    KnownFileSystem{0x5346414F, "afs", FileSystemKind::Network},
    KnownFileSystem{0x6B414653, "afs", FileSystemKind::Network},
    KnownFileSystem{0x73757245, "coda", FileSystemKind::Network},
    KnownFileSystem{0x564C, "ncp", FileSystemKind::Network},
    KnownFileSystem{0x47504653, "gpfs", FileSystemKind::Network},
    KnownFileSystem{0x0BD00BD0, "lustre", FileSystemKind::Network},
};

}  // namespace

// info is reset before the call, so after a failure it reads as a local disk; the returned code
// tells the two apart.
FileCode probeFileSystem(const FileSyscalls& sys, const std::string& path, FileSystemInfo& info) {
  info = FileSystemInfo{};
  struct statfs answer {};
  int result = 0;
  do {
    result = sys.statfs(path.c_str(), &answer);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return codeFromErrno(errno);
  // f_type is signed on some architectures: compare its low 32 bits.
  const auto magic = static_cast<unsigned long>(answer.f_type) & 0xFFFFFFFFUL;
  // Kept even when no row matches, so an unlisted type can still be identified by its number.
  info.magic = static_cast<long>(magic);
  for (const KnownFileSystem& known : kKnownFileSystems) {
    if (known.magic != magic) continue;
    info.kind = known.kind;
    info.name = std::string(known.name);
    break;
  }
  return FileCode::Ok;
}

}  // namespace dosfile
