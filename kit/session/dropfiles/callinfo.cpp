// Wildcat's CALLINFO.BBS: 29 items, each on its own line.
#include "kit/numbers/numbers.h"
#include "kit/session/dropfiles/dropfiles.h"
#include "kit/session/dropfiles/line_table.h"

namespace dropfile {

namespace {

using namespace table;
using S = DoorSession;

// Wildcat's speed codes; other codes leave the speed as it was.
struct SpeedCode {
  int code;
  std::int32_t speed;
};
// A code names a speed and is not one itself: 3 stands for 9600. The session keeps the speed
// alone, so the code can't be taken from it again at close.
constexpr SpeedCode kSpeedCodes[] = {{0, 2400}, {1, 300}, {2, 1200}, {3, 9600}};

// A line without a leading number counts as 0 and so gives 2400. A code outside the table, such as
// 5, matches no row and baudRate keeps its earlier value.
void readSpeedCode(S& session, std::string_view line) {
  const double code = LeadingNumber(line);
  for (const SpeedCode& row : kSpeedCodes) {
    if (code == row.code) session.baudRate = row.speed;
  }
}

// The match is exact and case-sensitive, so an empty item or "Color" gives no graphics.
void readColour(S& session, std::string_view line) {
  session.ansiGraphics = ItemText(line) == "COLOR" ? Graphics::Ansi : Graphics::None;
}
std::string writeColour(const S& session, const WriteContext&) {
  return session.ansiGraphics == Graphics::Ansi ? "COLOR" : "MONO";
}

// Anything but NOVICE, an empty item included, makes the caller an expert.
void readExpertMode(S& session, std::string_view line) {
  session.expertMode = ItemText(line) == "NOVICE" ? "N" : "Y";
}
std::string writeExpertMode(const S& session, const WriteContext&) {
  return session.expertMode.str() == "N" ? "NOVICE" : "EXPERT";
}

// The whole item must be 7. The blank that writeDataBits puts in front does no harm, since
// ItemText skips it: " 7" is read as 7 again.
void readDataBits(S& session, std::string_view line) {
  session.dataBits = ItemText(line) == "7" ? 7 : 8;
}
// A blank before the digit, none after it.
std::string writeDataBits(const S& session, const WriteContext&) {
  return NumberText(static_cast<float>(session.dataBits));
}

std::string writeLocal(const S& session, const WriteContext&) {
  return !IsLocal(session) ? "REMOTE" : "LOCAL";
}

// "COM1": the port number in its last character.
void readPort(S& session, std::string_view line) {
  const std::string item = ItemText(line);
  // An empty item has no last character, and size() - 1 would wrap around, so it gives port 0
  // instead.
  session.comPort =
      item.empty() ? 0 : static_cast<float>(LeadingNumber(item.substr(item.size() - 1)));
}
std::string writePort(const S& session, const WriteContext&) {
  std::string number = NumberText(session.comPort);
  // NumberText puts a blank before a non-negative number; without this step port 1 would come out
  // as "COM 1".
  if (!number.empty() && number.front() == ' ') number.erase(0, 1);
  return "COM" + number;
}

// Rows are read from top to bottom. Item 2 is written from the file read back, as the session
// holds no code, and item 5 from the minutes at close, not from minutesAtEntry.
constexpr LineRow kCallInfo[] = {
    {1, "user's full name", itemInto<&S::userName>, textOf<&S::userName>},
    {2, "speed code", readSpeedCode, integerReadBack<2>},
    {3, "city", lineInto<&S::city>, textOf<&S::city>},
    {4, "security level", numberInto<&S::securityLevel>, numberOf<&S::securityLevel>},
    {5, "minutes left", numberInto<&S::minutesAtEntry>, minutesLeftOf},
    {6, "COLOR or MONO", readColour, writeColour},
    {7, "password", itemInto<&S::password>, textOf<&S::password>},
    {8, "user record number", numberInto<&S::userRecordNumber>, numberOf<&S::userRecordNumber>},
    {9, "(number)", numberInto<&S::callInfoItem9>, numberOf<&S::callInfoItem9>},
    {10, "logon time", itemInto<&S::logonTime>, textOf<&S::logonTime>},
    {11, "(text)", itemInto<&S::callInfoItem11>, textOf<&S::callInfoItem11>},
    {12, "conferences", itemInto<&S::conferencesJoined>, textOf<&S::conferencesJoined>},
    {13, "(number)", numberInto<&S::callInfoItem13>, numberOf<&S::callInfoItem13>},
    {14, "(number)", numberInto<&S::callInfoItem14>, numberOf<&S::callInfoItem14>},
    {15, "download limit K", numberInto<&S::downloadLimitK>, numberOf<&S::downloadLimitK>},
    {16, "downloaded K today", numberInto<&S::downloadKToday>, numberOf<&S::downloadKToday>},
    {17, "home phone", itemInto<&S::homePhone>, textOf<&S::homePhone>},
    {18, "last date called", itemInto<&S::lastDateOn>, textOf<&S::lastDateOn>},
    {19, "NOVICE or EXPERT", readExpertMode, writeExpertMode},
    {20, "default protocol", itemInto<&S::defaultProtocol>, textOf<&S::defaultProtocol>},
    {21, "(text)", itemInto<&S::callInfoItem21>, textOf<&S::callInfoItem21>},
    {22, "number of calls", numberInto<&S::timesOn>, numberOf<&S::timesOn>},
    {23, "page length", numberInto<&S::pageLength>, numberOf<&S::pageLength>},
    {24, "(number)", numberInto<&S::callInfoItem24>, numberOf<&S::callInfoItem24>},
    {25, "uploads", numberInto<&S::uploadCount>, numberOf<&S::uploadCount>},
    {26, "downloads", numberInto<&S::downloadCount>, numberOf<&S::downloadCount>},
    {27, "data bits", readDataBits, writeDataBits},
    // Applied after item 29, so that LOCAL wins over the port.
    {28, "LOCAL or REMOTE", nullptr, writeLocal},
    {29, "port, e.g. COM1", readPort, writePort},
};
// Reading picks a line by the row's number but writing follows the table's order, so a misplaced
// row would put values on the wrong lines.
static_assert(std::size(kCallInfo) == kCallInfoLines && rowsInOrder(kCallInfo));

}  // namespace

// A refused file leaves the session untouched, as nothing is stored before loadText accepts it.
Problem ParseCallInfo(std::string_view bytes, DoorSession& session) {
  TextFile file;
  if (Problem problem = loadText(bytes, "CALLINFO.BBS", kCallInfoLines, file); !problem.empty()) {
    return problem;
  }
  readRows(file, kCallInfo, session);
  // Index 27 is item 28. With code 3, LOCAL and COM1, the rows leave 9600 and port 1; this turns
  // them into speed 1, the mark of a local caller, and port 0.
  if (ItemText(file.lines[27].text) == "LOCAL") {
    session.baudRate = 1;
    session.comPort = 0;
  }
  // Needs userName, which row 1 has just filled.
  splitName(session);
  // No row sets these three fields, so they get fixed values here.
  session.pageBellOn = BoardSwitch::Off;
  session.callerAlarmOn = BoardSwitch::Off;
  session.nodeNumber = 1;
  return {};
}

// The length is checked anew because the rows index into this file, not the one parsed at entry.
// On a problem, out keeps what it held.
Problem FormatCallInfo(std::string_view readBack, const DoorSession& session, float minutesLeft,
                       std::string& out) {
  TextFile file;
  if (Problem problem = loadText(readBack, "CALLINFO.BBS", kCallInfoLines, file);
      !problem.empty()) {
    return problem;
  }
  out = writeRows(kCallInfo, session, WriteContext{file, minutesLeft});
  return {};
}

}  // namespace dropfile
