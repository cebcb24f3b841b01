// The two status lines on the sysop's screen (rows 24 and 25, window 2).
#include <string>

#include "driver/screen/screen.h"
#include "kit/door/door.h"
#include "kit/numbers/numbers.h"
#include "kit/record/door_session.h"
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
std::string StatusTitle(const DoorConfig& config) {
  constexpr std::size_t kTitleColumns = 48;
  std::string title = config.programName + " " + config.programVersion;
  if (title.size() >= kTitleColumns) return title.substr(0, kTitleColumns);
  return std::string((kTitleColumns - title.size()) / 2, ' ') + title;
}

void DrawStatusLine(Door& call) {
  int savedRow = 1;
  int savedColumn = 1;
  call.screen.WinGetCursor(call.session.currentWindow, savedRow, savedColumn);
  call.screen.setCursorVisible(false);
  call.session.currentWindow = 2;

  const std::string speed =
      !IsLocal(call.session) ? std::to_string(call.session.baudRate) : "Local";
  std::string node = bareNumber(call.session.nodeNumber);
  if (node.size() == 1) node += ' ';

  LocalLocate(call, 24, 1);
  if (call.session.networkMode) {
    LocalColor(call, 14, 4);
    LocalPrint(call, node, 0);
  } else {
    LocalColor(call, 0, 7);
    LocalPrint(call, "  ", 0);
  }
  // A node text longer than two characters loses its third to the speed.
  LocalLocate(call, 24, 3);
  LocalColor(call, 0, 7);
  LocalPrint(call, " (" + speed + ") " + call.session.userName, 0);

  LocalTab(call, 40);
  std::string switches = "(";
  if (call.session.printerOn == BoardSwitch::On) switches += 'P';
  if (call.session.pageBellOn == BoardSwitch::On) switches += 'B';
  if (call.session.callerAlarmOn == BoardSwitch::On) switches += 'A';
  LocalPrint(call, switches + ")", 0);

  LocalTab(call, 46);
  std::string graphics = "(";
  if (call.session.ansiGraphics == Graphics::Avt) graphics += "AVT";
  if (call.session.ansiGraphics == Graphics::Ansi) graphics += "GR";
  if (call.session.ansiGraphics == Graphics::None) graphics += "NGR";
  LocalPrint(call, graphics + ")", 0);

  LocalTab(call, 62);
  LocalPrint(call, "Timeleft : " + NumberText(call.session.minutesLeft), 0);
  LocalTab(call, 80);

  LocalLocate(call, 25, 1);
  LocalColor(call, 1, 7);
  LocalPrint(call, " Portalsmith 4.0", 0);
  LocalColor(call, 0, 7);
  LocalPrint(call, StatusTitle(call.session), 0);
  LocalTab(call, 68);
  LocalPrint(call, call.session.startTime, 0);

  LocalColor(call, 23, 0);
  std::string flags;
  if (call.session.exitToDosFlag) flags += 'X';
  if (call.session.sysopNextFlag) flags += 'N';
  LocalPrint(call, flags, 0);
  LocalColor(call, 0, 7);
  if (!call.session.exitToDosFlag && !call.session.sysopNextFlag) LocalPrint(call, " ", 0);
  LocalPrint(call, call.clocks.clock().timeText().substr(0, 5), 0);
  LocalTab(call, 80);

  call.screen.setCursorVisible(true);
  // The colour goes back in the status window, before the switch, so the
  // caller area keeps the colour it had.
  LocalColor(call, call.session.inputColor, call.session.backColor);
  call.session.currentWindow = 1;
  LocalLocate(call, static_cast<float>(savedRow), static_cast<float>(savedColumn));
}
