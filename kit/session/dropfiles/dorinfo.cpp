// DORINFOx.DEF of RBBS-style boards: 12 lines.
#include "kit/session/dropfiles/dropfiles.h"
#include "kit/session/dropfiles/line_table.h"

namespace dropfile {

namespace {

using namespace table;
using S = DoorSession;

// Graphics 0 is plain text, 1 ANSI, 2 ANSI colour shown as AVT; any other
// number is ANSI too. The file gets back the number it holds.
void readGraphics(S& session, std::string_view line) {
  const auto number = static_cast<float>(LeadingNumber(line));
  session.ansiGraphics = Graphics::OtherAnsi;
  if (number == 0) session.ansiGraphics = Graphics::None;
  if (number == 1) session.ansiGraphics = Graphics::Ansi;
  if (number == 2) session.ansiGraphics = Graphics::Avt;
}

constexpr LineRow kDorInfo[] = {
    {1, "BBS name", nullptr, lineReadBack<1>},
    {2, "sysop first name", nullptr, lineReadBack<2>},
    {3, "sysop last name", nullptr, lineReadBack<3>},
    {4, "port, e.g. COM1 (read after the file)", nullptr, lineReadBack<4>},
    {5, "speed line, e.g. 2400 BAUD,N,8,1 (read after the file)", nullptr, lineReadBack<5>},
    {6, "(number)", nullptr, singleReadBack<6>},
    {7, "user's first name", lineInto<&S::userFirstName>, lineReadBack<7>},
    {8, "user's last name", lineInto<&S::userLastName>, lineReadBack<8>},
    {9, "city", lineInto<&S::city>, textOf<&S::city>},
    {10, "graphics 0, 1, 2", readGraphics, singleReadBack<10>},
    {11, "security level", numberInto<&S::securityLevel>, numberOf<&S::securityLevel>},
    {12, "minutes left", numberInto<&S::minutesAtEntry>, minutesLeftOf},
};
static_assert(std::size(kDorInfo) == kDorInfoLines && rowsInOrder(kDorInfo));

// "COM1": the port number from its 4th character on.
void readPort(S& session, std::string_view line) {
  session.comPort = line.size() > 3 ? static_cast<float>(LeadingNumber(line.substr(3))) : 0;
}

// "2400 BAUD,N,8,1": the speed before the first blank, the data bits 8
// places after it. Boards that write only the speed give 8 data bits: such
// a line is a speed, not a broken file.
void readSpeedLine(S& session, std::string_view line) {
  assignNumber(session.baudRate, LeadingNumber(line));
  const std::size_t blank = line.find(' ');
  const std::size_t bitsAt = blank == line.npos ? line.npos : blank + 8;
  session.dataBits = bitsAt < line.size() && LeadingNumber(line.substr(bitsAt, 1)) == 7 ? 7 : 8;
}

}  // namespace

Problem ParseDorInfo(std::string_view bytes, DoorSession& session) {
  TextFile file;
  if (Problem problem = loadText(bytes, "DORINFO", kDorInfoLines, file); !problem.empty()) {
    return problem;
  }
  readRows(file, kDorInfo, session);
  readPort(session, file.lines[3].text);
  readSpeedLine(session, file.lines[4].text);
  // WWIV writes a user's alias on line 7 and leaves line 8 empty: the name
  // is then line 7 alone, as the board knows him, with no blank after it.
  session.userName = session.userLastName.empty()
                         ? session.userFirstName
                         : session.userFirstName + " " + session.userLastName;
  if (session.baudRate == 0) {
    session.baudRate = 1;
    session.comPort = 0;
  }
  session.pageBellOn = BoardSwitch::Off;
  session.callerAlarmOn = BoardSwitch::Off;
  session.nodeNumber = 1;
  return {};
}

Problem FormatDorInfo(std::string_view readBack, const DoorSession& session, float minutesLeft,
                      std::string& out) {
  TextFile file;
  if (Problem problem = loadText(readBack, "DORINFO", kDorInfoLines, file); !problem.empty()) {
    return problem;
  }
  out = writeRows(kDorInfo, session, WriteContext{file, minutesLeft});
  return {};
}

}  // namespace dropfile
