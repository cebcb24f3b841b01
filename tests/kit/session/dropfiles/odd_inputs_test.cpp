// Drop files that no board should write but some do, or that a damaged disk
// gives: each is refused or held to what it can mean, never wrapped into
// minutes the caller did not have. One table over the real reader, the
// caller's time on a test clock and the real writer, on files in a scratch
// directory; and the line ends of every text kind.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/door/door.h"
#include "kit/session/dropfiles/dropfiles.h"
#include "tests/kit/session/session_fixture.h"

namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TEST_SOURCE_DIR) + "/fixtures/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> linesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  for (const dropfile::TextLine& line : dropfile::SplitLines(bytes).lines)
    lines.push_back(line.text);
  return lines;
}

std::string joined(const std::vector<std::string>& lines, const std::vector<std::string>& ends) {
  std::string bytes;
  for (std::size_t i = 0; i < lines.size(); ++i) bytes += lines[i] + ends[i % ends.size()];
  return bytes;
}

// The fixture's DOOR.SYS made local (COM0), its lines changed by `edit`.
using Edit = void (*)(std::vector<std::string>& lines);
std::string localDoorSys(Edit edit, const std::vector<std::string>& ends) {
  std::vector<std::string> lines = linesOf(fixture("DOOR.SYS"));
  lines[0] = "COM0:";
  if (edit != nullptr) edit(lines);
  return joined(lines, ends);
}

constexpr double at(int hours, int minutes, double seconds = 0) {
  return hours * 3600.0 + minutes * 60.0 + seconds;
}

using OddInputs = SessionTest;

const std::vector<std::string> kCrLf = {"\r\n"};

TEST_F(OddInputs, DoorSysIsRefusedOrHeldNeverWrapped) {
  struct Case {
    const char* name;
    Edit edit;
    std::vector<std::string> ends;
    double start;         // the clock at start-up, January 15th
    const char* refusal;  // what the sysop is told when the start ends, else nullptr
    float leftAtStart;
    double runFor;  // seconds the call lasts
    float change;   // the door's change of the caller's time (AdjustTime)
    const char* secondsBack;
    const char* minutesBack;
  };
  const Case cases[] = {
      {"the board's -60 minutes stay -60 (a deposit is refused by the bank)",
       [](std::vector<std::string>& l) { l[17] = "-3600", l[18] = "-60"; }, kCrLf, at(12, 0),
       nullptr, -60, 300, 0, "-3600 ", "-60 "},
      {"the board's -1 minute, a withdrawal of 30 gives 29",
       [](std::vector<std::string>& l) { l[17] = "-60", l[18] = "-1"; }, kCrLf, at(12, 0), nullptr,
       -1, 120, 30, " 1740 ", " 29 "},
      {"0 minutes half a second before the next minute stay 0",
       [](std::vector<std::string>& l) { l[17] = "0", l[18] = "0"; }, kCrLf, at(12, 0, 59.5),
       nullptr, 0, 1, 0, " 0 ", " 0 "},
      {"45 minutes that ran out an hour ago are 0", nullptr, kCrLf, at(12, 0), nullptr, 45, 6000, 0,
       " 0 ", " 0 "},
      {"45 minutes across midnight count on the next day", nullptr, kCrLf, at(23, 50), nullptr, 45,
       1800, -10, " 300 ", " 5 "},
      // Held to 16 years, where every minute still counts: a deposit of 10
      // takes 10, and the numbers written back are integers in range.
      {"the largest 32-bit minutes, a deposit of 10",
       [](std::vector<std::string>& l) { l[17] = "2147483647", l[18] = "2147483647"; }, kCrLf,
       at(12, 0), nullptr, 8388608, 60, -10, " 503315820 ", " 8388597 "},
      {"twenty digits, a withdrawal of 7",
       [](std::vector<std::string>& l) { l[18] = "99999999999999999999"; }, kCrLf, at(12, 0),
       nullptr, 8388608, 60, 7, " 503316840 ", " 8388614 "},
      {"twenty digits below 0",
       [](std::vector<std::string>& l) { l[18] = "-99999999999999999999"; }, kCrLf, at(12, 0),
       nullptr, -8388608, 60, 0, "-503316480 ", "-8388608 "},
      {"LF CR line ends are one end each",
       nullptr,
       {"\n\r"},
       at(12, 0),
       nullptr,
       45,
       60,
       -10,
       " 2040 ",
       " 34 "},
      {"CR LF, LF CR, LF and CR mixed",
       nullptr,
       {"\r\n", "\n\r", "\n", "\r"},
       at(12, 0),
       nullptr,
       45,
       60,
       -10,
       " 2040 ",
       " 34 "},
      {"an empty name ends the start", [](std::vector<std::string>& l) { l[9] = ""; }, kCrLf,
       at(12, 0), "Drop file ( DOOR.SYS ) gives no name for the caller!", 0, 0, 0, "", ""},
      {"a name of blanks ends the start", [](std::vector<std::string>& l) { l[9] = "   "; }, kCrLf,
       at(12, 0), "Drop file ( DOOR.SYS ) gives no name for the caller!", 0, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetDoorSession();
    door().dropFilePath = "DOOR.SYS";
    clock_.set(1, 15, 2027, c.start);
    const std::string bytes = localDoorSys(c.edit, c.ends);
    put("DOOR.SYS", bytes);
    if (c.refusal != nullptr) {
      testing::internal::CaptureStderr();
      bool ended = false;
      try {
        ReadDoorSys(door_, "", "");
      } catch (const DoorExit& exit) {
        ended = true;
        EXPECT_FALSE(exit.runClosing) << "nothing may be written back";
      }
      const std::string told = testing::internal::GetCapturedStderr();
      EXPECT_TRUE(ended);
      EXPECT_NE(told.find(c.refusal), std::string::npos) << told;
      EXPECT_EQ(get("DOOR.SYS"), bytes);
      continue;
    }
    ReadDoorSys(door_, "", "");
    EXPECT_EQ(door().userName, "JOHN SMITH");
    EXPECT_EQ(MinutesLeft(), c.leftAtStart);
    clock_.advance(c.runFor);
    if (c.change != 0) AdjustTime(c.change);
    WriteDoorSys(door_);
    const std::vector<std::string> back = linesOf(get("DOOR.SYS"));
    ASSERT_GE(back.size(), 20u);
    EXPECT_EQ(back[17], c.secondsBack);
    EXPECT_EQ(back[18], c.minutesBack);
    EXPECT_EQ(back[19], "GR") << "the lines after them did not shift";
  }
}

// Every text kind reads the same session whatever the line ends: each kind's
// fixture with CR LF, LF CR, LF, CR and all of them mixed.
TEST(DropFileLineEnds, EveryTextKindReadsTheSameFields) {
  using Parse = dropfile::Problem (*)(std::string_view, DoorSession&);
  const struct {
    const char* kind;
    const char* fixture;
    Parse parse;
  } kinds[] = {
      {"DOOR.SYS", "DOOR.SYS", dropfile::ParseDoorSys},
      {"CALLINFO.BBS", "CALLINFO.BBS", dropfile::ParseCallInfo},
      {"DORINFO", "DORINFO1.DEF", dropfile::ParseDorInfo},
      {"DOOR32.SYS", "door32.sys",
       [](std::string_view bytes, DoorSession& s) {
         const dropfile::DescriptorChecks socket{[](int) { return true; },
                                                 [](int) { return false; }};
         return dropfile::ParseDoor32(bytes, socket, s);
       }},
  };
  const std::vector<std::vector<std::string>> endings = {
      {"\n\r"}, {"\n"}, {"\r"}, {"\r\n", "\n\r", "\n", "\r"}, {"\n\r", "\r\n"}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.kind);
    const std::vector<std::string> lines = linesOf(fixture(kind.fixture));
    DoorSession expected;
    ASSERT_EQ(kind.parse(joined(lines, kCrLf), expected), "");
    for (const std::vector<std::string>& ends : endings) {
      SCOPED_TRACE(testing::PrintToString(ends));
      DoorSession read;
      ASSERT_EQ(kind.parse(joined(lines, ends), read), "");
      EXPECT_EQ(read.userName, expected.userName);
      EXPECT_EQ(read.minutesAtEntry, expected.minutesAtEntry);
      EXPECT_EQ(read.securityLevel, expected.securityLevel);
      EXPECT_EQ(read.ansiGraphics, expected.ansiGraphics);
      EXPECT_EQ(read.baudRate, expected.baudRate);
      EXPECT_EQ(read.nodeNumber, expected.nodeNumber);
    }
  }
}

}  // namespace
