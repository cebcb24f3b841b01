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

// An empty string counts as blank as well, because the search finds nothing in it, so an
// application that never set its first line gets the standard goodbye.
bool blank(const std::string& text) {
  return text.find_first_not_of(' ') == std::string::npos;
}

void standardClosing(Door& call) {
  DoorPrint(call, "Closing Door ", 0, 0, 10);
  for (int i = 0; i < 3; ++i) {
    DoorDelay(call, 1);
    DoorPrint(call, ". ", 0, 0, 13);
  }
  DoorPrint(call, "Click!", 0, 1, 12);
  DoorPrint(call, "Returning you to PCBoard ", 0, 0, 14);
  DoorPrint(call, ". . . ", 0, 0, 13);
  DoorPrint(call, "Please wait ", 0, 0, 15);
  DoorPrint(call, ". . .", 0, 1, 13);
}

void applicationClosing(Door& call, const ClosingLines& lines) {
  // A colour of 0 or above 15 falls back to the standard goodbye's own: 16 becomes 10 on the first
  // line and 13 on the second.
  const float colour1 = lines.colour1 == 0 || lines.colour1 > 15 ? 10 : lines.colour1;
  const float colour2 = lines.colour2 == 0 || lines.colour2 > 15 ? 13 : lines.colour2;
  DoorPrint(call, lines.line1, 0, 1, colour1);
  DoorPrint(call, lines.line2, 0, 1, colour2);
}

}  // namespace

ClosingLines ClosingLinesOf(const ClosingRecord& record) {
  return {record.closingLine1, record.closingLine2, record.closingColor1, record.closingColor2};
}

void RunClosingSteps(Door& call, const ClosingLines& lines, bool goodbye) {
  // The application says "no goodbye" with a first colour of -1.
  if (goodbye && lines.colour1 != -1) {
    if (blank(lines.line1)) {
      standardClosing(call);
    } else {
      applicationClosing(call, lines);
    }
  }

  // Runs whether or not a goodbye was shown, and before the retries change, so the drop file is
  // written under the session's own sharing setting.
  WriteBackAtClose(call);

  const DoorSession& session = call.session;
  if (session.networkMode) call.system.SetShareRetry(3, 1);
  if (IsLocal(session) || session.comPortName == "COM0:") return;
  // The port number is kept as a float; rounding first keeps 1.9999 from being cut to port 1.
  call.serial.ComClose(static_cast<int>(std::nearbyint(session.comPort)));
}
