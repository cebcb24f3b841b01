// DOS names on Linux: DOS's spelling removed, then every component that is
// not there as written matched against the directory ignoring case, so that
// a sysop's "CLEPSYRA.SHR" finds his Clepsyra.shr.
#include "platform/files/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/files/file_io.h"

namespace dosfile {

namespace io {

bool pathExists(const FileSyscalls& sys, const std::string& path) {
  struct stat info;
  return sys.stat(path.c_str(), &info) == 0;
}

bool isDirectory(const FileSyscalls& sys, const std::string& path) {
  struct stat info;
  return sys.stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> directoryEntries(const FileSyscalls& sys, const std::string& dir) {
  std::vector<std::string> names;
  // Read with getdents64 into a buffer of our own: opendir would stat the
  // directory and allocate its buffer first, two calls more for each search.
  const int fd = sys.open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return names;
  alignas(dirent64) char buffer[8192];
  for (;;) {
    const ssize_t got = sys.getdents(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
  }
  sys.close(fd);
  std::sort(names.begin(), names.end());  // byte order decides between case variants
  return names;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string parentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace io

namespace {

// The name of dir's entry that equals component ignoring case, or "".
std::string matchIgnoringCase(const FileSyscalls& sys, const std::string& dir,
                              const std::string& component) {
  for (const std::string& name : io::directoryEntries(sys, dir))
    if (::strcasecmp(name.c_str(), component.c_str()) == 0) return name;
  return {};
}

}  // namespace

// The name with DOS's spelling removed: up to a NUL, '\' as '/', and no
// trailing blanks or dots (except a final "." or ".." component).
std::string plainDosPath(std::string_view name) {
  std::string path(name.substr(0, name.find('\0')));
  std::replace(path.begin(), path.end(), '\\', '/');
  for (;;) {
    std::size_t slash = path.rfind('/');
    std::string_view last =
        std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    if (last == "." || last == "..") break;
    if (!path.empty() && (path.back() == ' ' || path.back() == '.'))
      path.pop_back();
    else
      break;
  }
  return path;
}

std::string resolveDosPath(const FileSyscalls& sys, std::string_view name) {
  std::string path = plainDosPath(name);
  if (path.empty() || io::pathExists(sys, path)) return path;
  return resolveMissingDosPath(sys, path);
}

std::string resolveMissingDosPath(const FileSyscalls& sys, const std::string& path) {
  if (path.empty()) return path;
  std::string resolved = path.front() == '/' ? "/" : "";
  std::size_t start = 0;
  bool matching = true;  // once a component is missing, the rest stays as given
  bool asGiven = true;   // every component so far kept its spelling
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    // The whole path as given is known to be missing: its last component
    // needs no second look before the directory is searched.
    const bool knownMissing = asGiven && end == path.size();
    if (matching && component != "." && component != ".." &&
        (knownMissing ||
         !io::pathExists(sys, io::joinPath(resolved.empty() ? "." : resolved, component)))) {
      std::string found = matchIgnoringCase(sys, resolved, component);
      if (found.empty()) {
        matching = false;
      } else {
        asGiven = asGiven && found == component;
        component = found;
      }
    }
    resolved = io::joinPath(resolved, component);
  }
  return resolved;
}

}  // namespace dosfile
