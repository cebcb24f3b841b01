// Closing the door: the goodbye, the drop file written back by kind, the
// sharing retries put back and the caller's port closed.
#include <cmath>
#include <string>

#include "driver/serial/serial.h"
#include "kit/session/session.h"
#include "kit/terminal/terminal.h"
#include "sys/sys.h"

namespace {

// The writer of each kind; a row marked prefix matches any kind that begins
// with its word. Every row is tested, in this order.
struct KindWriter {
  const char* kind;
  bool prefix;
  void (*writer)();
};
constexpr KindWriter kWriters[] = {
    {"PCB145", false, WritePcbSys},    {"PCB14", false, WritePcbSys},
    {"PCB12", true, WritePcbSys12},    {"DOORSYS", false, WriteDoorSys},
    {"WILDCAT", false, WriteCallInfo}, {"RBBS", false, WriteDorInfo},
    {"DOOR32", false, WriteDoor32},
};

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
      door.closingColor1 == 0 || door.closingColor1 > 15 ? 10 : door.closingColor1;
  const float colour2 =
      door.closingColor2 == 0 || door.closingColor2 > 15 ? 13 : door.closingColor2;
  DoorPrint(door.closingLine1, 0, 1, colour1);
  DoorPrint(door.closingLine2, 0, 1, colour2);
}

}  // namespace

void DoorClose() {
  throw DoorExit{true};
}

void RunClosingSteps() {
  if (door.closingColor1 != -1) {
    if (blank(door.closingLine1)) {
      standardClosing();
    } else {
      applicationClosing();
    }
  }

  const std::string_view kind = door.dropFileKind;
  for (const KindWriter& row : kWriters) {
    const bool hit = row.prefix ? kind.substr(0, std::string_view(row.kind).size()) == row.kind
                                : kind == row.kind;
    if (hit) row.writer();
  }

  if (door.networkMode == 1) SetShareRetry(3, 1);
  if (door.baudRate == 1 || door.comPortName == "COM0:") return;
  ComClose(static_cast<int>(std::nearbyint(door.comPort)));
}
