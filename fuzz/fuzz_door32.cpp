// The board's DOOR32.SYS as any board may leave it; the comm handle it names
// is judged by checks that take every handle for a socket or a terminal, so
// that the fuzzer reaches every path without real descriptors.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/dropfile_fuzz.h"

namespace {
bool any(int fd) {
  return fd >= 0;
}
bool none(int) {
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses what the handle is.
  const dropfile::DescriptorChecks checks =
      data[0] & 1 ? dropfile::DescriptorChecks{any, none} : dropfile::DescriptorChecks{none, any};
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzzsupport::checkDropFile(
      bytes, -7, true,
      [&](std::string_view file, DoorSession& session) {
        return dropfile::ParseDoor32(file, checks, session);
      },
      [](std::string_view readBack, const DoorSession&, float minutesLeft, std::string& out) {
        return dropfile::FormatDoor32(readBack, minutesLeft, out);
      });
  return 0;
}
