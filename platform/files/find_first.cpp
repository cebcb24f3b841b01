// DOS's find-first on Linux: a name or a pattern, matched ignoring case, with
// DOS's attribute filter and its packed date and time.
#include "platform/files/find_first.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/files/dos_names.h"
#include "platform/files/file_io.h"

namespace dosfile {

namespace {

std::uint16_t packedTime(const struct tm& local) {
  return static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                    (local.tm_sec / 2));
}

// DOS dates run from 1980 to 2107; times outside are clamped to the ends.
std::uint16_t packedDate(const struct tm& local) {
  int year = local.tm_year + 1900;
  if (year < 1980) return (0 << 9) | (1 << 5) | 1;
  if (year > 2107) return static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
  return static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) |
                                    local.tm_mday);
}

std::uint8_t dosAttribute(const std::string& name, const struct stat& info) {
  std::uint8_t attribute = 0;
  if (S_ISDIR(info.st_mode))
    attribute |= kAttrDirectory;
  else
    attribute |= kAttrArchive;
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attribute |= kAttrReadOnly;
  if (!name.empty() && name.front() == '.' && name != "." && name != "..") attribute |= kAttrHidden;
  return attribute;
}

// DOS finds normal files always, and directories and hidden entries only when
// the search attribute asks for them.
bool attributeWanted(std::uint8_t found, int wanted) {
  if ((found & kAttrDirectory) != 0 && (wanted & kAttrDirectory) == 0) return false;
  if ((found & kAttrHidden) != 0 && (wanted & kAttrHidden) == 0) return false;
  return true;
}

void fillFindData(const std::string& name, const struct stat& info, FindData& data) {
  struct tm local {};
  time_t when = info.st_mtime;
  localtime_r(&when, &local);
  data.attribute = dosAttribute(name, info);
  data.time = packedTime(local);
  data.date = packedDate(local);
  data.size = info.st_size > static_cast<off_t>(UINT32_MAX)
                  ? UINT32_MAX
                  : static_cast<std::uint32_t>(info.st_size);
  data.name = name;
}

// The stat failure of an entry as find-first reports it.
FindResult findFailure(const FileSyscalls& sys, int savedErrno, const std::string& path) {
  if (savedErrno == ENOENT) {
    std::string dir = io::parentOf(path);
    return !dir.empty() && !io::isDirectory(sys, dir) ? FindResult::NoPath : FindResult::NoFile;
  }
  if (savedErrno == ENOTDIR) return FindResult::NoPath;
  if (savedErrno == EACCES || savedErrno == EPERM) return FindResult::AccessDenied;
  return FindResult::NoPath;
}

}  // namespace

namespace {

// find-first, with the entry's date and time only when `dated` (they take
// the local time zone, which a test of presence does not need).
FindResult findEntry(const FileSyscalls& sys, std::string_view name, int attribute, FindData& data,
                     bool dated) {
  data = FindData{};
  // A name as written that is there is found by the one stat that resolving
  // it would make; only a miss searches the directories.
  std::string path = plainDosPath(name);
  if (path.empty()) return FindResult::NoFile;
  struct stat info;
  const bool plainFound = sys.stat(path.c_str(), &info) == 0;
  if (!plainFound) path = resolveMissingDosPath(sys, path);
  std::string dir = io::parentOf(path);
  std::string pattern = io::lastComponent(path);

  if (pattern.find_first_of("*?") == std::string::npos) {
    if (!plainFound && sys.stat(path.c_str(), &info) != 0) return findFailure(sys, errno, path);
    if (!attributeWanted(dosAttribute(pattern, info), attribute)) return FindResult::NoFile;
    if (dated) fillFindData(pattern, info, data);
    return FindResult::Found;
  }

  if (!dir.empty() && !io::isDirectory(sys, dir)) return FindResult::NoPath;
  // DOS's "*.*" matches names without an extension too.
  if (pattern == "*.*") pattern = "*";
  for (const std::string& entry : io::directoryEntries(sys, dir)) {
    if (::fnmatch(pattern.c_str(), entry.c_str(), FNM_CASEFOLD | FNM_PERIOD) != 0) continue;
    if (sys.stat(io::joinPath(dir, entry).c_str(), &info) != 0) continue;
    if (!attributeWanted(dosAttribute(entry, info), attribute)) continue;
    if (dated) fillFindData(entry, info, data);
    return FindResult::Found;
  }
  return FindResult::NoMore;
}

}  // namespace

FindResult findFirst(const FileSyscalls& sys, std::string_view name, int attribute,
                     FindData& data) {
  return findEntry(sys, name, attribute, data, true);
}

bool entryPresent(const FileSyscalls& sys, std::string_view name) {
  FindData data;
  const FindResult result =
      findEntry(sys, name.substr(0, name.find('\0')), kAttrAnyEntry, data, false);
  return result != FindResult::NoFile && result != FindResult::NoMore;
}

}  // namespace dosfile
