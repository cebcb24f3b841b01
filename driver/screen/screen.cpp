#include "driver/screen/screen.h"

#include <optional>
#include <ostream>

std::ostream& operator<<(std::ostream& out, WinStatus status) {
  return out << codeNumber(status);
}

// Transitional: the door's owner object holds this instance (next step).
namespace {

std::optional<Screen>& transitionalSlot() {
  // Never destroyed: the console may still draw the screen from an exit
  // handler. A reset makes the new one in the same storage, so a reference
  // to its video state taken before stays good.
  static auto* const slot = new std::optional<Screen>(std::in_place);
  return *slot;
}

}  // namespace

Screen& transitionalScreen() {
  return *transitionalSlot();
}

void screenReset() {
  std::optional<Screen>& slot = transitionalSlot();
  const std::uint64_t generation = slot->videoState().generation;
  slot.emplace();  // the beep goes too: a test's handler must not outlive it
  slot->videoState().generation = generation + 1;
}
// End of the transitional block.
