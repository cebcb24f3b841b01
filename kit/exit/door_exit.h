// The one way out of the door. Every end of a call (the caller quits, the
// carrier drops, time is up, the caller idles, the sysop sends him back, a
// start-up error) throws DoorExit from wherever it is reached; RunDoor
// catches it, runs the closing steps when asked to, restores the line and
// the console and returns 0. Output and input end the door through here
// without knowing the closing steps.
#pragma once

#include <string>

struct DoorExit {
  bool runClosing = true;  // false for start-up errors: nothing is written back
  // The start error's lines, for the sysop's terminal once the console's own
  // screen is gone (the local screen showed them until then).
  std::string report;
};

// Ends the door through the closing steps; never returns.
[[noreturn]] void DoorClose();
