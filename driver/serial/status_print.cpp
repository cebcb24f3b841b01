// Apart from serial.cpp so that only what prints a status (the tests) links
// the streams; the door itself never does, and is smaller and starts in
// fewer pages without them.
#include <ostream>

#include "driver/serial/serial.h"

std::ostream& operator<<(std::ostream& out, ComStatus status) {
  return out << codeNumber(status);
}
