// DOOR.SYS, CALLINFO.BBS, DORINFOx.DEF and DOOR32.SYS: the session read from
// a fixture of each kind, and the file written back compared byte for byte
// with the file the board must find.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "kit/session/boards.h"
#include "kit/session/dropfiles/dropfiles.h"

namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TEST_SOURCE_DIR) + "/fixtures/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a file with some of them replaced (1-based), CR LF after each.
std::string withLines(const std::string& bytes, const std::map<int, std::string>& replaced) {
  dropfile::TextFile file = dropfile::SplitLines(bytes);
  std::string out;
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    const auto hit = replaced.find(static_cast<int>(i + 1));
    out += (hit == replaced.end() ? file.lines[i].text : hit->second) + "\r\n";
  }
  return out;
}

std::vector<std::string> lines(const std::string& bytes) {
  std::vector<std::string> texts;
  for (const dropfile::TextLine& line : dropfile::SplitLines(bytes).lines)
    texts.push_back(line.text);
  return texts;
}

std::string padded(std::string_view text, std::size_t width) {
  std::string result(text);
  result.resize(width, ' ');
  return result;
}

// ---- Written back: each kind's fixture read, then written back with 35
// minutes left, byte for byte the file the board must find ----

struct WriteBackCase {
  const char* name;
  const char* fixture;  // compared with <fixture>.expected
  dropfile::Problem (*writeBack)(const std::string& read, std::string& written);
};

template <dropfile::Problem (*parse)(std::string_view, DoorSession&),
          dropfile::Problem (*format)(std::string_view, const DoorSession&, float, std::string&)>
dropfile::Problem readAndWriteBack(const std::string& read, std::string& written) {
  DoorSession s;
  if (dropfile::Problem problem = parse(read, s); !problem.empty()) return "read: " + problem;
  return format(read, s, 35, written);
}

// DOOR32.SYS gets only its minutes left written: nothing read goes back.
dropfile::Problem door32WriteBack(const std::string& read, std::string& written) {
  return dropfile::FormatDoor32(read, 35, written);
}

class WrittenBack : public testing::TestWithParam<WriteBackCase> {};

TEST_P(WrittenBack, EveryLineInOrderWithTheNewTime) {
  const WriteBackCase& c = GetParam();
  const std::string read = fixture(c.fixture);
  std::string written;
  ASSERT_EQ(c.writeBack(read, written), "");
  EXPECT_EQ(written, fixture(std::string(c.fixture) + ".expected"));
}

INSTANTIATE_TEST_SUITE_P(
    TextKinds, WrittenBack,
    testing::Values(
        WriteBackCase{"DoorSys", "DOOR.SYS",
                      readAndWriteBack<dropfile::ParseDoorSys, dropfile::FormatDoorSys>},
        WriteBackCase{"CallInfo", "CALLINFO.BBS",
                      readAndWriteBack<dropfile::ParseCallInfo, dropfile::FormatCallInfo>},
        // Its graphics 2 (AVT) is written back as 2.
        WriteBackCase{"DorInfo", "DORINFO1.DEF",
                      readAndWriteBack<dropfile::ParseDorInfo, dropfile::FormatDorInfo>},
        WriteBackCase{"Door32", "door32.sys", door32WriteBack}),
    [](const testing::TestParamInfo<WriteBackCase>& info) { return info.param.name; });

// ---- DOOR.SYS ----

TEST(DoorSys, ReadsTheFixture) {
  DoorSession s;
  ASSERT_EQ(dropfile::ParseDoorSys(fixture("DOOR.SYS"), s), "");
  EXPECT_EQ(s.comPort, 2);
  EXPECT_EQ(s.baudRate, 38400);
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.nodeNumber, 3);
  EXPECT_EQ(s.displayOn, BoardSwitch::On);
  EXPECT_EQ(s.printerOn, BoardSwitch::Off);
  EXPECT_EQ(s.pageBellOn, BoardSwitch::On);
  EXPECT_EQ(s.callerAlarmOn, BoardSwitch::On);
  EXPECT_EQ(s.userName, "JOHN SMITH");
  EXPECT_EQ(s.userFirstName, "JOHN");
  EXPECT_EQ(s.userLastName, "SMITH");
  EXPECT_EQ(s.city.trimmed(), "Springfield, IL");
  EXPECT_EQ(s.homePhone.trimmed(), "217 555-1234");
  EXPECT_EQ(s.dataPhone.trimmed(), "217 555-9876");
  EXPECT_EQ(s.password.trimmed(), "SECRET");
  EXPECT_EQ(s.securityLevel, 110);
  EXPECT_EQ(s.timesOn, 42);
  EXPECT_EQ(s.lastDateOn.trimmed(), "01/14/27");
  EXPECT_EQ(s.minutesAtEntry, 45);
  EXPECT_EQ(s.ansiGraphics, Graphics::Ansi);
  EXPECT_EQ(s.pageLength, 24);
  EXPECT_EQ(s.expertMode.str(), "N");
  EXPECT_EQ(s.conferencesJoined.trimmed(), "1,2,3");
  EXPECT_EQ(s.conferenceNumber, 7);
  EXPECT_EQ(s.expiryDateShort.trimmed(), "12/31/27");
  EXPECT_EQ(s.userRecordNumber, 17);
  EXPECT_EQ(s.defaultProtocol.trimmed(), "Z");
  EXPECT_EQ(s.uploadCount, 5);
  EXPECT_EQ(s.downloadCount, 12);
  EXPECT_EQ(s.downloadKToday, 300);
  EXPECT_EQ(s.downloadLimitK, 2048);
}

TEST(DoorSys, EdgeCases) {
  const std::string base = fixture("DOOR.SYS");
  const struct {
    const char* name;
    std::map<int, std::string> lines;
    std::int32_t baudRate;
    float comPort;
  } cases[] = {
      {"COM0: is local whatever the speed", {{1, "COM0:"}, {2, "38400"}}, 1, 0},
      {"COM2:", {{1, "COM2:"}, {5, "N"}}, 38400, 2},
      {"COM1 without a colon", {{1, "COM1"}, {5, "N"}}, 38400, 1},
      {"locked port at 2400 runs at 19200", {{2, "2400"}, {5, "Y"}}, 19200, 2},
      {"a blank before the Y", {{2, "2400"}, {5, " Y"}}, 19200, 2},
      {"unlocked port keeps the speed", {{2, "2400"}, {5, "N"}}, 2400, 2},
      // A port locked at a higher speed than 19200 stays at that speed.
      {"locked port at 38400", {{2, "38400"}, {5, "Y"}}, 38400, 2},
      {"locked port of a local caller", {{1, "COM0:"}, {2, "2400"}, {5, "Y"}}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DoorSession s;
    ASSERT_EQ(dropfile::ParseDoorSys(withLines(base, c.lines), s), "");
    EXPECT_EQ(s.baudRate, c.baudRate);
    EXPECT_EQ(s.comPort, c.comPort);
  }
}

TEST(DoorSys, WrittenFormsOfSwitchesNodeAndGraphics) {
  const std::string base = fixture("DOOR.SYS");
  const struct {
    const char* name;
    std::map<int, std::string> lines;
    std::map<int, std::string> written;  // line: text written back
  } cases[] = {
      {"numeric switches stay numbers",
       {{6, "-1"}, {7, "0"}, {8, "0"}, {9, "-1"}},
       {{6, "-1 "}, {7, " 0 "}, {8, " 0 "}, {9, "-1 "}}},
      {"lower-case letters", {{6, "y"}, {7, "n"}}, {{6, "Y"}, {7, "N"}}},
      {"node 1", {{4, "1"}}, {{4, " 1 "}}},
      {"no node is node 1", {{4, "0"}}, {{4, " 1 "}}},
      {"a 7-bit plain caller", {{3, "7"}, {20, "7E"}}, {{3, " 7 "}, {20, "7E"}}},
      {"an 8-bit plain caller", {{20, "NG"}}, {{20, "NG"}}},
      {"odd data bits are written back as read", {{3, "0"}}, {{3, " 0 "}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string read = withLines(base, c.lines);
    DoorSession s;
    ASSERT_EQ(dropfile::ParseDoorSys(read, s), "");
    std::string written;
    ASSERT_EQ(dropfile::FormatDoorSys(read, s, 35, written), "");
    const std::vector<std::string> out = lines(written);
    for (const auto& [line, text] : c.written) EXPECT_EQ(out[line - 1], text) << "line " << line;
  }
}

TEST(DoorSys, ACommaInALineMovesNoOtherValue) {
  DoorSession s;
  ASSERT_EQ(dropfile::ParseDoorSys(withLines(fixture("DOOR.SYS"), {{23, "1,2,3"}}), s), "");
  EXPECT_EQ(s.conferencesJoined.str(), padded("1,2,3", 50));
  EXPECT_EQ(s.conferenceNumber, 7);
  EXPECT_EQ(s.expiryDateShort.trimmed(), "12/31/27");
  EXPECT_EQ(s.downloadLimitK, 2048);
}

TEST(DoorSys, SysopWithALastNameIsSplitWithoutTheBlank) {
  DoorSession s;
  ASSERT_EQ(dropfile::ParseDoorSys(withLines(fixture("DOOR.SYS"), {{10, "Sysop Jones"}}), s), "");
  EXPECT_EQ(s.userFirstName, "Sysop");
  EXPECT_EQ(s.userLastName, "Jones");
}

// The first n lines of a file, each ended by the given end.
std::string firstLines(const std::string& bytes, std::size_t n, const std::string& end) {
  std::string out;
  const std::vector<std::string> all = lines(bytes);
  for (std::size_t i = 0; i < n && i < all.size(); ++i) out += all[i] + end;
  return out;
}

TEST(DoorSys, ThirtyOneLinesAndBlankLinesAfterThem) {
  const std::string read = firstLines(fixture("DOOR.SYS"), 31, "\n") + "\n\n";
  DoorSession s;
  ASSERT_EQ(dropfile::ParseDoorSys(read, s), "");
  std::string written;
  ASSERT_EQ(dropfile::FormatDoorSys(read, s, 35, written), "");
  EXPECT_EQ(written, firstLines(fixture("DOOR.SYS.expected"), 31, "\r\n") + "\r\n\r\n");
}

TEST(TextDropFiles, RefuseShortAndBinaryFiles) {
  const std::string shortDoorSys = firstLines(fixture("DOOR.SYS"), 30, "\r\n");
  const std::string binary = std::string("-1 0-1 0 Y38400", 15) + std::string(113, '\0');
  DoorSession s;
  EXPECT_EQ(dropfile::ParseDoorSys(shortDoorSys, s),
            "is too short for a DOOR.SYS: 30 lines, 31 needed!");
  EXPECT_NE(dropfile::ParseDoorSys(binary, s).find("is not a text file"), std::string::npos);
  EXPECT_NE(dropfile::ParseCallInfo(binary, s).find("is not a text file"), std::string::npos);
  EXPECT_EQ(dropfile::ParseCallInfo("JOHN\r\n", s),
            "is too short for a CALLINFO.BBS: 1 lines, 29 needed!");
  EXPECT_EQ(dropfile::ParseDorInfo("", s), "is too short for a DORINFO: 0 lines, 12 needed!");
  EXPECT_NE(dropfile::ParseDoor32("2\n5\n", dropfile::SystemDescriptorChecks(), s), "");
  std::string out;
  EXPECT_NE(dropfile::FormatDoorSys(shortDoorSys, s, 35, out), "");
  EXPECT_EQ(out, "") << "nothing to write from a failed read";
}

// ---- CALLINFO.BBS ----

TEST(CallInfo, ReadsTheFixture) {
  DoorSession s;
  ASSERT_EQ(dropfile::ParseCallInfo(fixture("CALLINFO.BBS"), s), "");
  EXPECT_EQ(s.userName, "JOHN SMITH");
  EXPECT_EQ(s.userFirstName, "JOHN");
  EXPECT_EQ(s.baudRate, 9600);
  EXPECT_EQ(s.city.trimmed(), "Springfield, IL");
  EXPECT_EQ(s.securityLevel, 110);
  EXPECT_EQ(s.minutesAtEntry, 45);
  EXPECT_EQ(s.ansiGraphics, Graphics::Ansi);
  EXPECT_EQ(s.password.trimmed(), "SECRET");
  EXPECT_EQ(s.userRecordNumber, 17);
  EXPECT_EQ(s.logonTime.str(), "11:58");
  EXPECT_EQ(s.callInfoItem14, 1.5);
  EXPECT_EQ(s.expertMode.str(), "Y");
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.comPort, 1);
  EXPECT_EQ(s.pageBellOn, BoardSwitch::Off);
  EXPECT_EQ(s.callerAlarmOn, BoardSwitch::Off);
  EXPECT_EQ(s.nodeNumber, 1);
}

TEST(CallInfo, EdgeCases) {
  const std::string base = fixture("CALLINFO.BBS");
  const struct {
    const char* name;
    std::map<int, std::string> lines;
    std::int32_t baudRate;
    float comPort;
    std::map<int, std::string> written;
  } cases[] = {
      {"speed code 0", {{2, "0"}}, 2400, 1, {{2, " 0 "}, {28, "REMOTE"}}},
      {"speed code 1", {{2, "1"}}, 300, 1, {}},
      {"speed code 2", {{2, "2"}}, 1200, 1, {}},
      {"speed code 4 leaves the start value, a remote caller",
       {{2, "4"}},
       0,
       1,
       {{2, " 4 "}, {28, "REMOTE"}}},
      {"LOCAL wins over speed and port",
       {{2, "3"}, {28, "LOCAL"}, {29, "COM2"}},
       1,
       0,
       {{28, "LOCAL"}, {29, "COM0"}}},
      {"port from the last character", {{29, "COM2"}}, 9600, 2, {{29, "COM2"}}},
      {"mono, novice, 7 bits",
       {{6, "MONO"}, {19, "NOVICE"}, {27, "7"}},
       9600,
       1,
       {{6, "MONO"}, {19, "NOVICE"}, {27, " 7"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string read = withLines(base, c.lines);
    DoorSession s;
    ASSERT_EQ(dropfile::ParseCallInfo(read, s), "");
    EXPECT_EQ(s.baudRate, c.baudRate);
    EXPECT_EQ(s.comPort, c.comPort);
    std::string written;
    ASSERT_EQ(dropfile::FormatCallInfo(read, s, 35, written), "");
    const std::vector<std::string> out = lines(written);
    for (const auto& [line, text] : c.written) EXPECT_EQ(out[line - 1], text) << "item " << line;
  }
}

// ---- DORINFO ----

TEST(DorInfo, ReadsTheFixture) {
  DoorSession s;
  ASSERT_EQ(dropfile::ParseDorInfo(fixture("DORINFO1.DEF"), s), "");
  EXPECT_EQ(s.comPort, 1);
  EXPECT_EQ(s.baudRate, 38400);
  EXPECT_EQ(s.dataBits, 7);
  EXPECT_EQ(s.userFirstName, "JOHN");
  EXPECT_EQ(s.userLastName, "SMITH");
  EXPECT_EQ(s.userName, "JOHN SMITH");
  EXPECT_EQ(s.city.trimmed(), "Springfield, IL");
  EXPECT_EQ(s.ansiGraphics, Graphics::Avt);  // shown as AVT
  EXPECT_EQ(s.securityLevel, 110);
  EXPECT_EQ(s.minutesAtEntry, 45);
  EXPECT_EQ(s.nodeNumber, 1);
}

TEST(DorInfo, SpeedLines) {
  const std::string base = fixture("DORINFO1.DEF");
  const struct {
    const char* line5;
    std::int32_t baudRate;
    int dataBits;
    float comPort;
  } cases[] = {
      {"0 BAUD,N,8,1", 1, 8, 0},
      {"38400 BAUD,E,7,1", 38400, 7, 1},
      {"2400 BAUD,N,8,1", 2400, 8, 1},
      {"19200", 19200, 8, 1},  // only the speed
      {"0", 1, 8, 0},
      {"9600 BAUD", 9600, 8, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line5);
    DoorSession s;
    ASSERT_EQ(dropfile::ParseDorInfo(withLines(base, {{5, c.line5}}), s), "");
    EXPECT_EQ(s.baudRate, c.baudRate);
    EXPECT_EQ(s.dataBits, c.dataBits);
    EXPECT_EQ(s.comPort, c.comPort);
  }
}

TEST(DorInfo, SysopWithALastName) {
  DoorSession s;
  ASSERT_EQ(dropfile::ParseDorInfo(withLines(fixture("DORINFO1.DEF"), {{7, "Sysop"}}), s), "");
  EXPECT_EQ(s.userFirstName, "Sysop");
  EXPECT_EQ(s.userName, "Sysop SMITH");
}

// WWIV 5 with aliases on writes the alias on line 7 and leaves line 8
// empty (bbs/dropfile.cpp, CreateDoorInfoDropFile): the caller is his alias,
// with no blank after it, or WWIV's own record of him would not be his. With
// real names it splits the real name at its first blank, which joins again.
TEST(DorInfo, TheFileOfWwiv) {
  const struct {
    const char* line7;
    const char* line8;
    const char* name;
  } cases[] = {
      {"JCALLER", "", "JCALLER"},
      {"John", "Caller", "John Caller"},
      {"John", "van Caller", "John van Caller"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DoorSession s;
    ASSERT_EQ(dropfile::ParseDorInfo(
                  withLines(fixture("wwiv5-dorinfo1.def"), {{7, c.line7}, {8, c.line8}}), s),
              "");
    EXPECT_EQ(s.userName, c.name);
    EXPECT_EQ(s.userFirstName, c.line7);
    EXPECT_EQ(s.userLastName, c.line8);
  }
  DoorSession s;
  ASSERT_EQ(dropfile::ParseDorInfo(fixture("wwiv5-dorinfo1.def"), s), "");
  EXPECT_EQ(s.userName, "JCALLER");
  EXPECT_EQ(s.minutesAtEntry, 59);
  EXPECT_EQ(s.ansiGraphics, Graphics::Ansi);
  // The empty line 8 goes back empty.
  std::string written;
  ASSERT_EQ(dropfile::FormatDorInfo(fixture("wwiv5-dorinfo1.def"), s, 49, written), "");
  EXPECT_EQ(lines(written).at(7), "");
  EXPECT_EQ(lines(written).at(6), "JCALLER");
}

// ---- DOOR32.SYS ----

bool always(int) {
  return true;
}
bool never(int) {
  return false;
}

TEST(Door32, ReadsTheFixtureOnAnInheritedSocket) {
  DoorSession s;
  ASSERT_EQ(dropfile::ParseDoor32(fixture("door32.sys"), {always, never}, s), "");
  EXPECT_EQ(s.lineKind, line::Kind::Socket);
  EXPECT_EQ(s.socketHandle, 5);
  EXPECT_EQ(s.baudRate, 38400);
  EXPECT_EQ(s.userRecordNumber, 17);
  EXPECT_EQ(s.userName, "John Smith");
  EXPECT_EQ(s.userFirstName, "John");
  EXPECT_EQ(s.userLastName, "Smith");
  EXPECT_EQ(s.securityLevel, 110);
  EXPECT_EQ(s.minutesAtEntry, 45);
  EXPECT_EQ(s.ansiGraphics, Graphics::Ansi);
  EXPECT_EQ(s.nodeNumber, 3);
}

TEST(Door32, WritesOnlyTheMinutesLeftAndKeepsMixedLineEnds) {
  std::string written;
  const std::string mixed = "2\r\n5\n38400\r\nBBS\nx\r\nJohn Smith\nj\n110\r\n45\r\n1\n3";
  ASSERT_EQ(dropfile::FormatDoor32(mixed, 0, written), "");
  EXPECT_EQ(written, "2\r\n5\n38400\r\nBBS\nx\r\nJohn Smith\nj\n110\r\n0\r\n1\n3");
}

TEST(Door32, TheLineOfTheCaller) {
  const std::string base = fixture("door32.sys");
  const struct {
    const char* name;
    std::map<int, std::string> lines;
    bool socket;
    bool terminal;
    bool fromCommandLine;
    line::Kind kind;
    std::int32_t baudRate;
    float comPort;
    int socketHandle;
    std::string devicePath;
  } cases[] = {
      {"type 2 on an open socket", {}, true, false, false, line::Kind::Socket, 38400, 1, 5, ""},
      {"type 2 with handle -1 takes stdio",
       {{2, "-1"}},
       true,
       false,
       false,
       line::Kind::Stdio,
       38400,
       1,
       -1,
       ""},
      {"type 2 on no open socket takes stdio",
       {},
       false,
       false,
       false,
       line::Kind::Stdio,
       38400,
       1,
       -1,
       ""},
      {"type 0 is local",
       {{1, "0"}, {2, "0"}},
       false,
       false,
       false,
       line::Kind::Device,
       1,
       0,
       -1,
       ""},
      {"type 0 with a line from the command line",
       {{1, "0"}, {3, "0"}},
       false,
       false,
       true,
       line::Kind::Stdio,
       38400,
       1,
       -1,
       ""},
      {"type 2 with a line from the command line",
       {},
       true,
       false,
       true,
       line::Kind::Stdio,
       38400,
       1,
       -1,
       ""},
      {"type 1 on an inherited terminal",
       {{1, "1"}, {2, "7"}},
       false,
       true,
       false,
       line::Kind::Device,
       38400,
       1,
       -1,
       "/dev/fd/7"},
      {"type 1 with a port number",
       {{1, "1"}, {2, "2"}, {3, "19200"}},
       false,
       false,
       false,
       line::Kind::Device,
       19200,
       2,
       -1,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DoorSession s;
    if (c.fromCommandLine) {
      s.lineKind = line::Kind::Stdio;
      s.lineFromCommandLine = true;
    }
    const dropfile::DescriptorChecks checks{c.socket ? always : never, c.terminal ? always : never};
    ASSERT_EQ(dropfile::ParseDoor32(withLines(base, c.lines), checks, s), "");
    EXPECT_EQ(s.lineKind, c.kind);
    EXPECT_EQ(s.baudRate, c.baudRate);
    EXPECT_EQ(s.comPort, c.comPort);
    EXPECT_EQ(s.socketHandle, c.socketHandle);
    EXPECT_EQ(s.devicePath, c.devicePath);
  }
}

// Files as WWIV 5 on Linux (bbs/dropfile.cpp) and IcyBoard (doors/door32_sys.rs)
// write them: comm type 0 for every door, WWIV's line 9 in seconds. With
// BOARD= the caller is on stdio from the start (the start-up sets the line
// as STDIO would), so comm type 0 makes no local sysop of him; without it the
// same file reads as a local sysop with 3540 minutes.
TEST(Door32, TheFilesOfWwivAndIcyBoard) {
  const struct {
    const char* board;  // nullptr: no BOARD=
    const char* file;
    line::Kind kind;
    std::int32_t baudRate;
    float minutes;
    float minutesAtClose;
  } cases[] = {
      {"WWIV", "wwiv5-door32.sys", line::Kind::Stdio, 38400, 59, 49},
      {"ICYBOARD", "icyboard-door32.sys", line::Kind::Stdio, 57600, 58, 48},
      {nullptr, "wwiv5-door32.sys", line::Kind::Device, 1, 3540, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    DoorSession s;
    s.board = c.board != nullptr ? FindBoard(c.board) : nullptr;
    if (s.board != nullptr) {
      s.lineKind = line::Kind::Stdio;
      s.lineFromCommandLine = true;
    }
    const std::string read = fixture(c.file);
    ASSERT_EQ(dropfile::ParseDoor32(read, {never, never}, s), "");
    EXPECT_EQ(s.lineKind, c.kind);
    EXPECT_EQ(s.baudRate, c.baudRate);
    EXPECT_EQ(s.minutesAtEntry, c.minutes);
    EXPECT_EQ(s.userName, "John Caller");
    if (c.minutesAtClose < 0) continue;
    std::string written;
    const bool inSeconds = s.board->door32.minutesInSeconds;
    ASSERT_EQ(dropfile::FormatDoor32(read, c.minutesAtClose, written, inSeconds), "");
    EXPECT_EQ(written, fixture(std::string(c.file) + ".expected"));
  }
  // Seconds that are no whole minute give the minutes below them.
  DoorSession s;
  s.board = FindBoard("WWIV");
  ASSERT_EQ(dropfile::ParseDoor32(withLines(fixture("wwiv5-door32.sys"), {{9, "3599"}}),
                                  {never, never}, s),
            "");
  EXPECT_EQ(s.minutesAtEntry, 59);
}

TEST(Door32, RefusesWhatNamesNoLine) {
  const std::string base = fixture("door32.sys");
  DoorSession s;
  EXPECT_EQ(dropfile::ParseDoor32(withLines(base, {{1, "3"}}), {never, never}, s),
            "has comm type 3 on its first line: 0, 1 or 2 expected!");
  EXPECT_NE(dropfile::ParseDoor32(withLines(base, {{1, "1"}, {2, "99"}}), {never, never}, s), "");
}

TEST(Door32, EmulationAndNode) {
  const std::string base = fixture("door32.sys");
  const struct {
    const char* emulation;
    const char* node;
    Graphics ansi;
    float nodeNumber;
  } cases[] = {
      {"0", "1", Graphics::None, 1}, {"1", "2", Graphics::Ansi, 2}, {"3", "0", Graphics::Ansi, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.emulation);
    DoorSession s;
    ASSERT_EQ(dropfile::ParseDoor32(withLines(base, {{10, c.emulation}, {11, c.node}}),
                                    {always, never}, s),
              "");
    EXPECT_EQ(s.ansiGraphics, c.ansi);
    EXPECT_EQ(s.nodeNumber, c.nodeNumber);
  }
}

}  // namespace
