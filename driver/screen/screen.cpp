#include "driver/screen/screen.h"

#include <optional>
#include <ostream>

std::ostream& operator<<(std::ostream& out, WinStatus status) {
  return out << codeNumber(status);
}
