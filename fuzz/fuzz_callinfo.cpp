// The board's CALLINFO.BBS as any board, editor or damaged disk may leave it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/dropfile_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzzsupport::checkDropFile(bytes, -7, true, dropfile::ParseCallInfo, dropfile::FormatCallInfo);
  return 0;
}
