// Text at a place of the screen, for full-screen layouts of ANSI callers.
#include "driver/screen/screen.h"
#include "kit/door/door.h"
#include "kit/record/door_session.h"
#include "kit/terminal/terminal.h"

void WriteAt(Door& call, std::string_view text, float row, float column, float foreground,
             float background) {
  if (!CallerHasAnsi(call.session)) return;
  int savedRow = 0, savedColumn = 0;
  call.screen.WinGetCursor(call.session.currentWindow, savedRow, savedColumn);
  DoorLocate(call, row, column);
  float savedBackground = call.session.backColor;
  call.session.backColor = background;
  DoorPrint(call, text, 0, 0, foreground);
  call.session.backColor = savedBackground;
  DoorLocate(call, static_cast<float>(savedRow), static_cast<float>(savedColumn));
}
