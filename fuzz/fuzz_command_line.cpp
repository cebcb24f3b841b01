// The command tail a BBS hands the door, and the port settings start-up
// derives from its IRQ= and ADDR=&H tokens. Whatever the tail holds, the
// configuration name is upper-cased and comes first, every keyword found is
// cut from the tail, and a path given with DEVICE= or DROPFILE= keeps its case.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "kit/door/door.h"
#include "kit/record/door_session.h"
#include "kit/session/session.h"

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view tail(reinterpret_cast<const char*>(data), size);
  const CommandLine line = ParseCommandLine(tail);
  for (const char c : line.configName) {
    require(!(c >= 'a' && c <= 'z'), "the configuration name is upper-cased");
    require(c != '\0' && c != '\r', "the tail is cut at a NUL or CR");
  }
  require(line.configName.empty() || line.configName.front() != ' ', "leading blanks are skipped");
  if (!line.irqToken.empty()) require(line.irqToken.rfind("IRQ=", 0) == 0, "the IRQ token is IRQ=");
  if (!line.addressToken.empty()) {
    require(line.addressToken.rfind("ADDR=&H", 0) == 0, "the address token is ADDR=&H");
  }
  if (line.device)
    require(tail.find(line.devicePath) != tail.npos, "DEVICE= keeps the path as given");
  if (line.dropFile) {
    require(tail.find(line.dropFilePath) != tail.npos, "DROPFILE= keeps the path as given");
  }

  // The port settings from the tokens, for each kind of line.
  fuzzsupport::freshDoor();
  for (const line::Kind kind : {line::Kind::Device, line::Kind::Stdio, line::Kind::Socket}) {
    door().lineKind = kind;
    const CallerPortSettings settings = CallerPortFor(door(), line.irqToken, line.addressToken);
    require(settings.setAddress == (settings.irq != 0 && settings.address != 0),
            "the address is set only with both an IRQ and an address");
    if (kind != line::Kind::Device) require(settings.port >= 1, "stdio and sockets take a port");
  }
  return 0;
}
