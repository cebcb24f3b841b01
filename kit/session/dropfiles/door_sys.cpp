// DOOR.SYS: 31 lines, one value each.
#include <algorithm>
#include <cctype>

#include "kit/session/dropfiles/dropfiles.h"
#include "kit/session/dropfiles/line_table.h"

namespace dropfile {

namespace {

using namespace table;
using S = DoorSession;

bool startsWithNoCase(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != start[i]) return false;
  }
  return true;
}

// "COM1:" (or "COM1"): the port number from its 4th character on; "COM0"
// is a caller at the board's own keyboard.
void readPort(S& session, std::string_view line) {
  const std::string item = ItemText(line);
  session.comPort = item.size() > 3 ? static_cast<float>(LeadingNumber(item.substr(3))) : 0;
  if (startsWithNoCase(item, "COM0")) {
    session.baudRate = 1;
    session.comPort = 0;
  }
}

void readSpeed(S& session, std::string_view line) {
  if (!IsLocal(session)) assignNumber(session.baudRate, LeadingNumber(line));
}

// The serial driver knows 8 data bits without parity and 7 with even
// parity; anything but 7 is taken as the common 8.
void readDataBits(S& session, std::string_view line) {
  session.dataBits = LeadingNumber(line) == 7 ? 7 : 8;
}

// The board's node, kept for the status line and written back as it was: a
// multi-node board must not find its node turned into 1.
void readNode(S& session, std::string_view line) {
  const double node = LeadingNumber(line);
  session.nodeNumber = node >= 1 ? static_cast<float>(node) : 1;
}

// A locked port runs at 19200, the top speed of the modems of its day; a
// board that gives a higher speed for it is believed, since opening a port
// locked at 38400 at 19200 would garble the line.
constexpr std::int32_t kLockedPortSpeed = 19200;
void readPortLocked(S& session, std::string_view line) {
  if (!IsLocal(session) && ItemText(line) == "Y") {
    session.baudRate = std::max(session.baudRate, kLockedPortSpeed);
  }
}

bool isLetterSwitch(std::string_view line) {
  const std::string item = ItemText(line);
  return !item.empty() && (std::toupper(static_cast<unsigned char>(item[0])) == 'Y' ||
                           std::toupper(static_cast<unsigned char>(item[0])) == 'N');
}

// The console switches: most boards write Y and N there, older ones -1 and 0.
// Both are read as the switch they say, and each is written back in the form
// the board used; a number that is neither goes back as the file holds it.
template <auto Member>
void readSwitch(S& session, std::string_view line) {
  if (isLetterSwitch(line)) {
    session.*Member = std::toupper(static_cast<unsigned char>(ItemText(line)[0])) == 'Y'
                          ? BoardSwitch::On
                          : BoardSwitch::Off;
  } else {
    session.*Member = SwitchOf(static_cast<float>(LeadingNumber(line)));
  }
}
template <int Line, auto Member>
std::string writeSwitch(const S& session, const WriteContext& context) {
  const std::string& read = readBackLine(context, Line);
  if (isLetterSwitch(read)) return session.*Member == BoardSwitch::On ? "Y" : "N";
  switch (session.*Member) {
    case BoardSwitch::On:
      return PrintForm(-1);
    case BoardSwitch::Off:
      return PrintForm(0);
    case BoardSwitch::Other:
      break;
  }
  return PrintForm(static_cast<float>(LeadingNumber(read)));
}

std::string dataBitsReadBack(const S&, const WriteContext& context) {
  return PrintForm(static_cast<float>(LeadingNumber(readBackLine(context, 3))));
}

std::string secondsLeft(const S&, const WriteContext& context) {
  return PrintFormInteger(WholeTimeField(static_cast<double>(context.minutesLeft) * 60));
}

void readGraphics(S& session, std::string_view line) {
  session.ansiGraphics = ItemText(line) == "GR" ? Graphics::Ansi : Graphics::None;
}
std::string writeGraphics(const S& session, const WriteContext&) {
  if (session.ansiGraphics == Graphics::Ansi) return "GR";
  return session.dataBits == 7 ? "7E" : "NG";
}

constexpr LineRow kDoorSys[] = {
    {1, "port, e.g. COM1:", readPort, itemReadBack<1>},
    {2, "speed", readSpeed, integerReadBack<2>},
    {3, "data bits, 7 or 8", readDataBits, dataBitsReadBack},
    {4, "node number", readNode, numberOf<&S::nodeNumber>},
    {5, "port locked", readPortLocked, itemReadBack<5>},
    {6, "display switch", readSwitch<&S::displayOn>, writeSwitch<6, &S::displayOn>},
    {7, "printer switch", readSwitch<&S::printerOn>, writeSwitch<7, &S::printerOn>},
    {8, "page bell", readSwitch<&S::pageBellOn>, writeSwitch<8, &S::pageBellOn>},
    {9, "caller alarm", readSwitch<&S::callerAlarmOn>, writeSwitch<9, &S::callerAlarmOn>},
    {10, "user's full name", itemInto<&S::userName>, textOf<&S::userName>},
    {11, "city", lineInto<&S::city>, textOf<&S::city>},
    {12, "home phone", itemInto<&S::homePhone>, textOf<&S::homePhone>},
    {13, "data phone", itemInto<&S::dataPhone>, textOf<&S::dataPhone>},
    {14, "password", itemInto<&S::password>, textOf<&S::password>},
    {15, "security level", numberInto<&S::securityLevel>, numberOf<&S::securityLevel>},
    {16, "number of calls", numberInto<&S::timesOn>, numberOf<&S::timesOn>},
    {17, "last date called", itemInto<&S::lastDateOn>, textOf<&S::lastDateOn>},
    {18, "seconds left", nullptr, secondsLeft},
    {19, "minutes left", numberInto<&S::minutesAtEntry>, minutesLeftOf},
    {20, "graphics: GR, NG, 7E", readGraphics, writeGraphics},
    {21, "page length", numberInto<&S::pageLength>, numberOf<&S::pageLength>},
    {22, "expert mode Y/N", itemInto<&S::expertMode>, textOf<&S::expertMode>},
    {23, "conferences", itemInto<&S::conferencesJoined>, textOf<&S::conferencesJoined>},
    {24, "conference exited from", numberInto<&S::conferenceNumber>,
     numberOf<&S::conferenceNumber>},
    {25, "expiry date", itemInto<&S::expiryDateShort>, textOf<&S::expiryDateShort>},
    {26, "user record number", numberInto<&S::userRecordNumber>, numberOf<&S::userRecordNumber>},
    {27, "default protocol", itemInto<&S::defaultProtocol>, textOf<&S::defaultProtocol>},
    {28, "uploads", numberInto<&S::uploadCount>, numberOf<&S::uploadCount>},
    {29, "downloads", numberInto<&S::downloadCount>, numberOf<&S::downloadCount>},
    {30, "downloaded K today", numberInto<&S::downloadKToday>, numberOf<&S::downloadKToday>},
    {31, "download limit K", numberInto<&S::downloadLimitK>, numberOf<&S::downloadLimitK>},
};
static_assert(std::size(kDoorSys) == kDoorSysLines && rowsInOrder(kDoorSys));

}  // namespace

Problem ParseDoorSys(std::string_view bytes, DoorSession& session) {
  TextFile file;
  if (Problem problem = loadText(bytes, "DOOR.SYS", kDoorSysLines, file); !problem.empty()) {
    return problem;
  }
  readRows(file, kDoorSys, session);
  splitName(session);
  return {};
}

Problem FormatDoorSys(std::string_view readBack, const DoorSession& session, float minutesLeft,
                      std::string& out) {
  TextFile file;
  if (Problem problem = loadText(readBack, "DOOR.SYS", kDoorSysLines, file); !problem.empty()) {
    return problem;
  }
  out = writeRows(kDoorSys, session, WriteContext{file, minutesLeft});
  return {};
}

}  // namespace dropfile
