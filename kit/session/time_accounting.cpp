// The caller's time rests on one number, the minute of the day at which it
// runs out (sessionEndMinute), plus the running total of the changes made
// during the door (timeAdjustment); and the two status lines on the sysop's
// screen.
#include <algorithm>
#include <cmath>
#include <string>

#include "driver/screen/screen.h"
#include "kit/session/session.h"
#include "kit/terminal/terminal.h"
#include "platform/clock.h"

namespace {

constexpr int kMinutesPerDay = 1440;
constexpr double kSecondsPerDay = 86400;

// An end minute that passed midnight is counted from the next day's start.
void wrapEndMinute() {
  if (door.sessionEndMinute > kMinutesPerDay) door.sessionEndMinute -= kMinutesPerDay;
}

// A number as the door prints it, without the blank in front.
std::string bareNumber(float value) {
  std::string text = NumberText(value);
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

// The end minute of one day cannot hold a day or more of time: the single wrap
// at 1440 would silently drop whole days (a sysop's 9999 minutes would come
// back as 1359). Such a total keeps 1439 minutes on the end minute and the rest
// in reservedMinutes, so MinutesLeft stays exact; ordinary totals keep the end
// minute arithmetic as it always was.
void holdTotal(float total) {
  const float onClock = std::min(total, static_cast<float>(kMinutesPerDay - 1));
  door.reservedMinutes = total - onClock;
  door.sessionEndMinute = static_cast<float>(CurrentMinute()) + onClock;
  wrapEndMinute();
}

bool needsReserve(float total) {
  return door.reservedMinutes > 0 || total >= kMinutesPerDay;
}

}  // namespace

void StartSessionTime(float minutes) {
  door.reservedMinutes = 0;
  if (needsReserve(minutes)) {
    holdTotal(minutes);
    return;
  }
  door.sessionEndMinute = static_cast<float>(CurrentMinute()) + minutes;
  wrapEndMinute();
}

int CurrentMinute() {
  return static_cast<int>(std::floor(theClock().secondsSinceMidnight() / 60));
}

float MinutesLeft() {
  const int now = CurrentMinute();
  if (now <= door.sessionEndMinute)
    return door.sessionEndMinute - static_cast<float>(now) + door.reservedMinutes;
  // The end lies after the next midnight.
  return door.sessionEndMinute + static_cast<float>(kMinutesPerDay - now) + door.reservedMinutes;
}

void AdjustTime(float minutes) {
  door.timeAdjustment += minutes;
  const float total = MinutesLeft() + minutes;
  if (needsReserve(total)) {
    holdTotal(total);
    return;
  }
  door.sessionEndMinute += minutes;
  wrapEndMinute();
}

void CreditElapsed(double clockReading) {
  double now = std::floor(theClock().secondsSinceMidnight());
  if (clockReading > now) now += kSecondsPerDay;  // the counter passed midnight
  // The whole minutes are given back exactly as any other change of time.
  AdjustTime(static_cast<float>(std::floor((now - clockReading) / 60)));
}

// The centred application title of row 25 gets 48 columns; a longer title is
// cut to them, so the start time and the clock keep their columns.
std::string StatusTitle() {
  constexpr std::size_t kTitleColumns = 48;
  std::string title = door.programName + " " + door.programVersion;
  if (title.size() >= kTitleColumns) return title.substr(0, kTitleColumns);
  return std::string((kTitleColumns - title.size()) / 2, ' ') + title;
}

void DrawStatusLine() {
  int savedRow = 1;
  int savedColumn = 1;
  WinGetCursor(door.currentWindow, savedRow, savedColumn);
  setCursorVisible(false);
  door.currentWindow = 2;

  const std::string speed = door.baudRate != 1 ? std::to_string(door.baudRate) : "Local";
  std::string node = bareNumber(door.nodeNumber);
  if (node.size() == 1) node += ' ';

  LocalLocate(24, 1);
  if (door.networkMode == 1) {
    LocalColor(14, 4);
    LocalPrint(node, 0);
  } else {
    LocalColor(0, 7);
    LocalPrint("  ", 0);
  }
  // A node text longer than two characters loses its third to the speed.
  LocalLocate(24, 3);
  LocalColor(0, 7);
  LocalPrint(" (" + speed + ") " + door.userName, 0);

  LocalTab(40);
  std::string switches = "(";
  if (door.printerOn == -1) switches += 'P';
  if (door.pageBellOn == -1) switches += 'B';
  if (door.callerAlarmOn == -1) switches += 'A';
  LocalPrint(switches + ")", 0);

  LocalTab(46);
  std::string graphics = "(";
  if (door.ansiGraphics == 2) graphics += "AVT";
  if (door.ansiGraphics == 1) graphics += "GR";
  if (door.ansiGraphics == 0) graphics += "NGR";
  LocalPrint(graphics + ")", 0);

  LocalTab(62);
  LocalPrint("Timeleft : " + NumberText(door.minutesLeft), 0);
  LocalTab(80);

  LocalLocate(25, 1);
  LocalColor(1, 7);
  LocalPrint(" Portalsmith 4.0", 0);
  LocalColor(0, 7);
  LocalPrint(StatusTitle(), 0);
  LocalTab(68);
  LocalPrint(door.startTime, 0);

  LocalColor(23, 0);
  std::string flags;
  if (door.exitToDosFlag == -1) flags += 'X';
  if (door.sysopNextFlag == -1) flags += 'N';
  LocalPrint(flags, 0);
  LocalColor(0, 7);
  if (door.exitToDosFlag == 0 && door.sysopNextFlag == 0) LocalPrint(" ", 0);
  LocalPrint(theClock().timeText().substr(0, 5), 0);
  LocalTab(80);

  setCursorVisible(true);
  // The colour goes back in the status window, before the switch, so the
  // caller area keeps the colour it had.
  LocalColor(door.inputColor, door.backColor);
  door.currentWindow = 1;
  LocalLocate(static_cast<float>(savedRow), static_cast<float>(savedColumn));
}
