// The files Synchronet reads back: its DOOR.SYS time credit (line 42, read
// only when it starts with a digit), the DOOR.SYS it is given back, and
// MODUSER.DAT and CLEPSYRA.NET byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "kit/session/dropfiles/dropfiles.h"

namespace {

// Lines 1 to n, each "Ln" unless given, CR LF after each.
std::string doorSys(int n, std::initializer_list<std::pair<int, std::string>> lines) {
  std::string text;
  for (int i = 1; i <= n; ++i) {
    std::string line = "L" + std::to_string(i);
    for (const auto& [number, value] : lines)
      if (number == i) line = value;
    text += line + "\r\n";
  }
  return text;
}

TEST(SbbsDoorSys, TimeCreditOnLine42) {
  struct Row {
    const char* name;
    std::string bytes;
    long credit;
  };
  const Row rows[] = {
      {"digits", doorSys(52, {{42, "25"}}), 25},
      {"zero", doorSys(52, {{42, "0"}}), 0},
      {"digits then text", doorSys(52, {{42, "7 minutes"}}), 7},
      {"a leading blank is not read by the board", doorSys(52, {{42, " 40 "}}), -1},
      {"a sign is not read either", doorSys(52, {{42, "-5"}}), -1},
      {"empty", doorSys(52, {{42, ""}}), -1},
      {"31 lines", doorSys(31, {}), -1},
      {"41 lines", doorSys(41, {}), -1},
      {"too many digits", doorSys(52, {{42, "12345678901"}}), -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(dropfile::DoorSysTimeCredit(row.bytes), row.credit);
  }
}

TEST(SbbsDoorSys, RecordLinesStayAndLine42TakesTheCredit) {
  const std::string board =
      doorSys(52, {{15, "50"}, {23, "ABC"}, {25, "00/00/00"}, {29, "0"}, {30, "0"}, {42, "25"}});
  // What the door's writer made of it: its own number forms.
  const std::string formatted = doorSys(52, {{15, " 50 "},
                                             {19, " 30 "},
                                             {23, "ABC                 "},
                                             {25, "00/00/00  "},
                                             {29, " 0 "},
                                             {30, " 0 "},
                                             {42, "25"}});
  std::string out;
  ASSERT_EQ(dropfile::FormatSbbsDoorSys(board, formatted, 15, out), "");
  EXPECT_EQ(out, doorSys(52, {{15, "50"},
                              {19, " 30 "},
                              {23, "ABC"},
                              {25, "00/00/00"},
                              {29, "0"},
                              {30, "0"},
                              {42, "15"}}));
  ASSERT_EQ(dropfile::FormatSbbsDoorSys(board, formatted, -3, out), "");
  EXPECT_NE(out.find("\r\n0\r\n"), std::string::npos) << "never below 0";
  EXPECT_NE(dropfile::FormatSbbsDoorSys(doorSys(31, {}), doorSys(31, {}), 5, out), "");
}

TEST(SbbsFiles, ModUserAndLauncherResult) {
  EXPECT_EQ(dropfile::FormatModUser(5), "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n5\r\n");
  EXPECT_EQ(dropfile::FormatModUser(-10), "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n-10\r\n");
  EXPECT_EQ(dropfile::FormatLauncherResult(-600), "-600\r\n");
  EXPECT_EQ(dropfile::FormatLauncherResult(300), "300\r\n");
}

}  // namespace
