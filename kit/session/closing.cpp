// Closing the door: the goodbye, the drop file written back by kind, the
// sharing retries put back and the caller's port closed.
#include <cmath>
#include <string>

#include "driver/serial/serial.h"
#include "kit/door/door.h"
#include "kit/session/handback.h"
#include "kit/session/session.h"
#include "kit/terminal/terminal.h"
#include "sys/sys.h"

namespace {

bool blank(const std::string& text) {
  return text.find_first_not_of(' ') == std::string::npos;
}

void standardClosing() {
  DoorPrint("Closing Door ", 0, 0, 10);
  for (int i = 0; i < 3; ++i) {
    DoorDelay(1);
    DoorPrint(". ", 0, 0, 13);
  }
  DoorPrint("Click!", 0, 1, 12);
  DoorPrint("Returning you to PCBoard ", 0, 0, 14);
  DoorPrint(". . . ", 0, 0, 13);
  DoorPrint("Please wait ", 0, 0, 15);
  DoorPrint(". . .", 0, 1, 13);
}

void applicationClosing() {
  const float colour1 =
      door().closingColor1 == 0 || door().closingColor1 > 15 ? 10 : door().closingColor1;
  const float colour2 =
      door().closingColor2 == 0 || door().closingColor2 > 15 ? 13 : door().closingColor2;
  DoorPrint(door().closingLine1, 0, 1, colour1);
  DoorPrint(door().closingLine2, 0, 1, colour2);
}

}  // namespace

void RunClosingSteps(bool goodbye) {
  // The application says "no goodbye" with a first colour of -1.
  if (goodbye && door().closingColor1 != -1) {
    if (blank(door().closingLine1)) {
      standardClosing();
    } else {
      applicationClosing();
    }
  }

  WriteBackAtClose();

  if (door().networkMode == 1) SetShareRetry(3, 1);
  if (door().baudRate == 1 || door().comPortName == "COM0:") return;
  ComClose(static_cast<int>(std::nearbyint(door().comPort)));
}
