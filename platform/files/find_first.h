// DOS's find-first over a directory: the attribute bits, the find data and
// the presence test that start-up and OpenFile share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/file_codes.h"
#include "platform/files/file_syscalls.h"

namespace dosfile {

// DOS attribute bits, as find-first reports and filters them.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;
// Every attribute a find-first asks for to see every entry (63): a presence
// test counts a directory or a hidden file of that name as there.
inline constexpr int kAttrAnyEntry =
    kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory | kAttrArchive;
static_assert(kAttrAnyEntry == 63);

// Find-first: found, 2 no such file, 3 a directory of the path is missing,
// 18 no match for a pattern with * or ?. Directories are found only when the
// attribute has 10h, hidden entries (names beginning with '.') only with 02h.
struct FindData {
  std::uint8_t attribute = 0;
  std::uint16_t time = 0;  // DOS packed time
  std::uint16_t date = 0;  // DOS packed date
  std::uint32_t size = 0;
  std::string name;  // the entry's name as it is on disk
};
FindResult findFirst(const FileSyscalls& sys, std::string_view name, int attribute, FindData& data);

// The presence test of start-up and of opening for input: find-first with
// every attribute, and missing only on "no such file" and "no more files",
// so a directory of that name, and a name whose directory is missing, count
// as there. The name may end in a NUL.
bool entryPresent(const FileSyscalls& sys, std::string_view name);

}  // namespace dosfile
