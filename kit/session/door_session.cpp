/*
 * Holds the one session record and resets it to its defaults.
 */
#include "kit/session/door_session.h"

DoorSession door;

void resetDoorSession() {
  door = DoorSession{};
}
