// Start-up as a board sets it up: the configuration file (its first four
// lines and the event line after them), the drop file it names (one of each
// kind, any content) and the keywords of the command tail, read by DoorStart
// from real files in a scratch directory; then, for a caller the drop file
// puts at the board's own keyboard, the closing steps write the drop file
// back. The caller's line is a device that does not exist, so no real port
// is ever opened: start-up then ends on its error, as it must.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/screen/screen.h"
#include "fuzz/fuzz_support.h"
#include "kit/door/door.h"
#include "kit/record/door_session.h"
#include "kit/session/session.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/files/dos_files.h"

namespace {

constexpr const char* kDropNames[] = {"DOOR.SYS", "CALLINFO.BBS", "DORINFO1.DEF", "PCBOARD.SYS",
                                      "DOOR32.SYS"};
constexpr const char* kKeywords[] = {"NETWORK", "PS2",    "PCB121", "PCB122", "DOORSYS",   "RBBS",
                                     "WILDCAT", "DOOR32", "LOCAL",  "IRQ=4",  "ADDR=&H2F8"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::startDoorRun();

  FuzzedDataProvider input(data, size);
  const std::string dropName = kDropNames[input.ConsumeIntegralInRange<int>(0, 4)];
  std::string tail = "door.cfg DEVICE=/nonexistent/clepsyra-fuzz-line";
  const auto keywords = input.ConsumeIntegral<std::uint16_t>();
  for (std::size_t i = 0; i < std::size(kKeywords); ++i) {
    if (keywords & (1u << i)) tail += std::string(" ") + kKeywords[i];
  }
  // The sysop's answers, should the door ask who is calling.
  console::pushKeys(input.ConsumeRandomLengthString(24));
  const std::string configRest = input.ConsumeRandomLengthString(256);
  fuzzsupport::writeScratchFile("door.cfg", dropName + "\r\n" + configRest);
  fuzzsupport::writeScratchFile(dropName, input.ConsumeRemainingBytesAsString());

  try {
    DoorStart(tail);
    RunClosingSteps(TheDoor(), ClosingLinesOf(door()));
  } catch (const DoorExit&) {
    // A start-up error, or the end of a local call.
  }
  dosfile::closeAllFiles();
  fuzzsupport::endDoorRun();
  return 0;
}
