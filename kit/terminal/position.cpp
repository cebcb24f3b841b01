// Text at a place of the screen, for full-screen layouts of ANSI callers.
#include "driver/screen/screen.h"
#include "kit/door/door.h"
#include "kit/session/door_session.h"
#include "kit/terminal/terminal.h"

void WriteAt(std::string_view text, float row, float column, float foreground, float background) {
  if (!CallerHasAnsi(door())) return;
  int savedRow = 0, savedColumn = 0;
  WinGetCursor(door().currentWindow, savedRow, savedColumn);
  DoorLocate(row, column);
  float savedBackground = door().backColor;
  door().backColor = background;
  DoorPrint(text, 0, 0, foreground);
  door().backColor = savedBackground;
  DoorLocate(static_cast<float>(savedRow), static_cast<float>(savedColumn));
}
