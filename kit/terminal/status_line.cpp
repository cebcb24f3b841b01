// The two status lines on the sysop's screen (rows 24 and 25, window 2).
#include <string>

#include "driver/screen/screen.h"
#include "kit/door/door.h"
#include "kit/numbers/numbers.h"
#include "kit/session/door_session.h"
#include "kit/terminal/terminal.h"
#include "platform/clock.h"

namespace {

// A number as the door prints it, without the blank in front.
std::string bareNumber(float value) {
  std::string text = NumberText(value);
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

}  // namespace

// The centred application title of row 25 gets 48 columns; a longer title is
// cut to them, so the start time and the clock keep their columns.
std::string StatusTitle() {
  constexpr std::size_t kTitleColumns = 48;
  std::string title = door().programName + " " + door().programVersion;
  if (title.size() >= kTitleColumns) return title.substr(0, kTitleColumns);
  return std::string((kTitleColumns - title.size()) / 2, ' ') + title;
}

void DrawStatusLine() {
  int savedRow = 1;
  int savedColumn = 1;
  WinGetCursor(door().currentWindow, savedRow, savedColumn);
  setCursorVisible(false);
  door().currentWindow = 2;

  const std::string speed = door().baudRate != 1 ? std::to_string(door().baudRate) : "Local";
  std::string node = bareNumber(door().nodeNumber);
  if (node.size() == 1) node += ' ';

  LocalLocate(24, 1);
  if (door().networkMode == 1) {
    LocalColor(14, 4);
    LocalPrint(node, 0);
  } else {
    LocalColor(0, 7);
    LocalPrint("  ", 0);
  }
  // A node text longer than two characters loses its third to the speed.
  LocalLocate(24, 3);
  LocalColor(0, 7);
  LocalPrint(" (" + speed + ") " + door().userName, 0);

  LocalTab(40);
  std::string switches = "(";
  if (door().printerOn == -1) switches += 'P';
  if (door().pageBellOn == -1) switches += 'B';
  if (door().callerAlarmOn == -1) switches += 'A';
  LocalPrint(switches + ")", 0);

  LocalTab(46);
  std::string graphics = "(";
  if (door().ansiGraphics == 2) graphics += "AVT";
  if (door().ansiGraphics == 1) graphics += "GR";
  if (door().ansiGraphics == 0) graphics += "NGR";
  LocalPrint(graphics + ")", 0);

  LocalTab(62);
  LocalPrint("Timeleft : " + NumberText(door().minutesLeft), 0);
  LocalTab(80);

  LocalLocate(25, 1);
  LocalColor(1, 7);
  LocalPrint(" Portalsmith 4.0", 0);
  LocalColor(0, 7);
  LocalPrint(StatusTitle(), 0);
  LocalTab(68);
  LocalPrint(door().startTime, 0);

  LocalColor(23, 0);
  std::string flags;
  if (door().exitToDosFlag == -1) flags += 'X';
  if (door().sysopNextFlag == -1) flags += 'N';
  LocalPrint(flags, 0);
  LocalColor(0, 7);
  if (door().exitToDosFlag == 0 && door().sysopNextFlag == 0) LocalPrint(" ", 0);
  LocalPrint(theClock().timeText().substr(0, 5), 0);
  LocalTab(80);

  setCursorVisible(true);
  // The colour goes back in the status window, before the switch, so the
  // caller area keeps the colour it had.
  LocalColor(door().inputColor, door().backColor);
  door().currentWindow = 1;
  LocalLocate(static_cast<float>(savedRow), static_cast<float>(savedColumn));
}
