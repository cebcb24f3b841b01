/*
 * Ends the call by throwing a DoorExit that requests the closing steps.
 */
#include "kit/exit/door_exit.h"

void DoorClose() {
  throw DoorExit{true};
}
