#include "kit/door/door.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The running door: the one pointer of the kit outside an object. It only
// ever points at a door that lives (the constructor sets it, the destructor
// gives it back), so nothing reaches a door that is gone.
Door* running = nullptr;

}  // namespace

Door::Door() : previous_(running) {
  running = this;
}

Door::~Door() {
  running = previous_;
}

RunningDoor::RunningDoor(Door& door) : previous_(running) {
  running = &door;
}

RunningDoor::~RunningDoor() {
  running = previous_;
}

Door& TheDoor() {
  if (running == nullptr) {
    std::fputs("clepsyra: no door is running (a Door object must be made first)\n", stderr);
    std::abort();
  }
  return *running;
}
