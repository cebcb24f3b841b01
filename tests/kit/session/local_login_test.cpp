// Local mode: the two questions at the console and the values a drop file
// would have given; the configuration file left open at line 5.
#include <gtest/gtest.h>

#include "kit/door/door.h"
#include "session_fixture.h"

namespace {

class LocalLoginTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    writeFile("door.cfg", {"DOOR.SYS", "The Board", "JOHN", "DOE", "04:00 30", "six"});
  }
  void startLocal(const std::string& typed) {
    console::pushKeys(typed);
    ASSERT_NO_THROW(DoorStart("door.cfg local"));
  }
};

TEST_F(LocalLoginTest, FillsTheSessionAndLeavesLineFiveToRead) {
  clock_.setSeconds(23 * 3600.0 + 55 * 60);
  startLocal("mary smith\ry\r");
  EXPECT_EQ(door().dropFileKind, "LOCAL");
  EXPECT_EQ(door().userName, "MARY SMITH");
  EXPECT_EQ(door().userFirstName, "MARY");
  EXPECT_EQ(door().userLastName, "SMITH");
  EXPECT_EQ(door().ansiGraphics, Graphics::Ansi);
  EXPECT_EQ(door().baudRate, 1);
  EXPECT_EQ(door().comPort, 0);
  EXPECT_EQ(door().dataBits, 8);
  EXPECT_EQ(door().sysopFullName, "JOHN DOE");
  EXPECT_EQ(door().downloadLimitK, 999);
  EXPECT_EQ(door().minutesAtEntry, 500);
  EXPECT_EQ(door().minutesLeft, 500);
  EXPECT_EQ(door().sessionEndMinute, 1435 + 500 - 1440);
  EXPECT_EQ(door().startTime, "23:55");
  EXPECT_EQ(door().logonTime.str(), "23:55");
  EXPECT_EQ(door().pageBellOn, BoardSwitch::On);
  EXPECT_EQ(door().callerAlarmOn, BoardSwitch::On);
  EXPECT_EQ(door().displayOn, BoardSwitch::Off);
  EXPECT_EQ(door().printerOn, BoardSwitch::Off);
  EXPECT_EQ(door().nodeNumber, 1);
  EXPECT_EQ(door().isSysop, false);
  EXPECT_EQ(door().foreColor, 7);
  EXPECT_EQ(door().timeAdjustment, 0);
  const std::string password = door().password.trimmed();
  EXPECT_EQ(password.size(), 9u);
  for (char c : password) EXPECT_TRUE(c >= 'A' && c <= 'Z') << password;
  // The other parts' start values.
  EXPECT_EQ(door().allKeys.size(), 255u);
  EXPECT_EQ(door().allKeys.front(), '\x01');
  EXPECT_EQ(door().allKeys.back(), '\xff');
  EXPECT_EQ(door().allowedKeys, door().allKeys);
  EXPECT_EQ(door().keyTimeout, 300);
  EXPECT_EQ(door().inputColor, 11);
  EXPECT_EQ(door().echoMask, "");
  EXPECT_EQ(door().currentWindow, 1);
  EXPECT_EQ(door().missingFileMessage, "File not found - Please report to sysop!");

  std::string line;
  ASSERT_EQ(dosfile::readLine(1, line), dosfile::FileCode::Ok);
  EXPECT_EQ(line, "04:00 30");
}

TEST_F(LocalLoginTest, PromptsInTheirColoursWithTheTypedEcho) {
  startLocal("jX\boh\bhn\rn\r");
  EXPECT_EQ(door().userName, "JOHN");
  EXPECT_EQ(door().userFirstName, "JOHN");
  EXPECT_EQ(door().userLastName, "");
  EXPECT_EQ(screenLine(1), "Please enter your full complete name? john");
  EXPECT_EQ(attr(1, 1), 0x0E);
  EXPECT_EQ(screenLine(2), "Do you want ANSI graphics (Y/N)? n");
  EXPECT_EQ(attr(2, 1), 0x0A);
  // The status lines are up, with "Local" as the speed.
  EXPECT_EQ(rowText(24, 3, 19), " (Local) JOHN    ");
  EXPECT_EQ(rowText(24, 62, 76), "Timeleft :  500");
}

TEST_F(LocalLoginTest, AnsiAnswers) {
  struct Row {
    const char* typed;
    Graphics ansi;
  };
  constexpr Graphics kAnsi = Graphics::Ansi;
  constexpr Graphics kNone = Graphics::None;
  const Row rows[] = {{"y", kAnsi}, {"Yes", kAnsi}, {"YES", kAnsi}, {"N", kNone},
                      {"x", kNone}, {"", kNone},    {" y", kNone}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    startLocal(std::string("name\r") + row.typed + "\r");
    EXPECT_EQ(door().ansiGraphics, row.ansi);
  }
}

TEST_F(LocalLoginTest, TheSysopIsOnlyTheFullNameAsConfigured) {
  struct Row {
    const char* sysopFirst;
    const char* sysopLast;
    const char* typed;
    bool isSysop;
  };
  const Row rows[] = {
      {"JOHN", "DOE", "john doe", true},
      {"John", "Doe", "john doe", false},  // typed names become capitals
      {"JOHN", "DOE", "sysop", false},     // SYSOP is not the first name Sysop
      {"JOHN", "DOE", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.sysopFirst) + " / " + row.typed);
    writeFile("door.cfg", {"DOOR.SYS", "The Board", row.sysopFirst, row.sysopLast, "04:00 30"});
    startLocal(std::string(row.typed) + "\r\r");
    EXPECT_EQ(door().isSysop, row.isSysop);
  }
}

TEST_F(LocalLoginTest, EmptyNameGoesOn) {
  startLocal("\r\r");
  EXPECT_EQ(door().userName, "");
  EXPECT_EQ(door().userFirstName, "");
  EXPECT_EQ(door().userLastName, "");
  EXPECT_EQ(door().ansiGraphics, Graphics::None);
}

}  // namespace
