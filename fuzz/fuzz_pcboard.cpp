// The board's PCBOARD.SYS record in the PCBoard 14 and PCBoard 12 layouts
// (the first byte chooses), as any board or damaged disk may leave it: read,
// the port settings derived, written back into the same record and read again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/dropfile_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int layout = data[0] % 3;  // 14, 12 as PCB121, 12 as PCB122
  const std::string_view kind = layout == 1 ? "PCB121" : "PCB122";
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto parse = [&](std::string_view record, DoorSession& session) {
    return layout == 0 ? dropfile::ParsePcb14(record, session)
                       : dropfile::ParsePcb12(record, kind, session);
  };
  const auto format = [&](std::string_view readBack, const DoorSession& session, float minutesLeft,
                          std::string& out) {
    out = std::string(readBack);
    if (layout == 0) {
      dropfile::FormatPcb14(session, session.timeAdjustment, out);
    } else {
      dropfile::FormatPcb12(session, minutesLeft, out);
    }
    return dropfile::Problem();
  };
  fuzzsupport::checkDropFile(bytes, -7, false, parse, format);
  return 0;
}
