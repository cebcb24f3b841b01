// Closing the door: the standard goodbye with its three one-second waits,
// the application's two lines and their colours, and nothing shown when the
// first colour is -1.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "kit/door/door.h"
#include "session_fixture.h"

namespace {

class ClosingTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    door().dropFileKind = "LOCAL";
    door().baudRate = 1;
    door().sessionEndMinute = 1000;
  }
  // A run of cells in the caller area: text and attribute.
  void expectSpan(int row, int column, const std::string& text, std::uint8_t attribute) {
    SCOPED_TRACE(text);
    EXPECT_EQ(rowText(row, column, column + static_cast<int>(text.size()) - 1), text);
    for (std::size_t i = 0; i < text.size(); ++i) {
      EXPECT_EQ(attr(row, column + static_cast<int>(i)), attribute) << "column " << column + i;
    }
  }
  std::size_t filesInDirectory() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_),
                                                  std::filesystem::directory_iterator()));
  }
};

TEST_F(ClosingTest, DoorCloseEndsThroughTheClosingSteps) {
  try {
    DoorClose();
  } catch (const DoorExit& exit) {
    EXPECT_TRUE(exit.runClosing);
    return;
  }
  ADD_FAILURE() << "DoorClose returned";
}

TEST_F(ClosingTest, StandardSequenceColoursAndThreeSeconds) {
  // "Click!" comes after the third one-second wait.
  std::string screenAtThirdWait;
  clock_.onIdle = [&] { screenAtThirdWait = screenLine(1); };
  const double before = clock_.monotonicSeconds();
  RunClosingSteps(door_, ClosingLinesOf(door()));
  const double waited = clock_.monotonicSeconds() - before;
  EXPECT_GE(waited, 3.0);
  EXPECT_LT(waited, 3.5);
  EXPECT_EQ(screenAtThirdWait, "Closing Door . .");

  EXPECT_EQ(screenLine(1), "Closing Door . . . Click!");
  expectSpan(1, 1, "Closing Door ", 0x0A);
  expectSpan(1, 14, ". . . ", 0x0D);
  expectSpan(1, 20, "Click!", 0x0C);
  EXPECT_EQ(screenLine(2), "Returning you to PCBoard . . . Please wait . . .");
  expectSpan(2, 1, "Returning you to PCBoard ", 0x0E);
  expectSpan(2, 26, ". . . ", 0x0D);
  expectSpan(2, 32, "Please wait ", 0x0F);
  expectSpan(2, 44, ". . .", 0x0D);
  // A local session writes no drop file.
  EXPECT_EQ(filesInDirectory(), 0u);
}

TEST_F(ClosingTest, ApplicationLinesAndTheirColours) {
  struct Row {
    const char* name;
    const char* line1;
    const char* line2;
    float colour1, colour2;
    std::uint8_t attr1, attr2;
  };
  const Row rows[] = {
      {"colours left at 0", "Please Wait as PCBoard Reloads......", "Bye", 0, 0, 0x0A, 0x0D},
      {"colours above 15", "One", "Two", 16, 31, 0x0A, 0x0D},
      {"colours kept", "One", "Two", 12, 14, 0x0C, 0x0E},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WinClear(1);
    door().closingLine1 = row.line1;
    door().closingLine2 = row.line2;
    door().closingColor1 = row.colour1;
    door().closingColor2 = row.colour2;
    const double before = clock_.monotonicSeconds();
    RunClosingSteps(door_, ClosingLinesOf(door()));
    EXPECT_EQ(clock_.monotonicSeconds(), before) << "no waits for the application's lines";
    EXPECT_EQ(screenLine(1), row.line1);
    EXPECT_EQ(attr(1, 1), row.attr1);
    EXPECT_EQ(screenLine(2), row.line2);
    EXPECT_EQ(attr(2, 1), row.attr2);
  }
}

TEST_F(ClosingTest, BlankFirstLineGivesTheStandardSequence) {
  door().closingLine1 = "    ";
  door().closingLine2 = "never shown";
  door().closingColor1 = 12;
  RunClosingSteps(door_, ClosingLinesOf(door()));
  EXPECT_EQ(screenLine(1), "Closing Door . . . Click!");
  EXPECT_EQ(findRow("never shown"), 0);
}

TEST_F(ClosingTest, FirstColourMinusOneShowsNothing) {
  door().closingLine1 = "Please Wait as PCBoard Reloads......";
  door().closingLine2 = " ";
  door().closingColor1 = -1;
  const double before = clock_.monotonicSeconds();
  RunClosingSteps(door_, ClosingLinesOf(door()));
  EXPECT_EQ(clock_.monotonicSeconds(), before);
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(screenLine(r), "") << "row " << r;
}

TEST_F(ClosingTest, DoorSysGetsTheDepositTakenOffTheMinutesLeft) {
  writeLocalDoorSys("1");
  DoorStart("x.cfg");
  ASSERT_EQ(door().dropFileKind, "DOORSYS");
  EXPECT_EQ(door().minutesLeft, 40);
  AdjustTime(-10);  // the caller deposited 10 of his 40 minutes
  door().closingColor1 = -1;
  RunClosingSteps(door_, ClosingLinesOf(door()));
  std::ifstream in(dir_ / "DOOR.SYS", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 19u);
  EXPECT_EQ(lines[17], " 1800 \r");
  EXPECT_EQ(lines[18], " 30 \r");
}

TEST_F(ClosingTest, PortClosedUnlessLocalOrCom0) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  struct Row {
    const char* name;
    std::int32_t baudAtClose;
    const char* portName;
    bool closed;
  };
  const Row rows[] = {
      {"remote", 2400, "", true},
      {"COM0: names no port", 2400, "COM0:", false},
      {"local since the carrier dropped", 1, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    door().baudRate = 2400;
    door().comPort = 1;
    door().devicePath = ptsname(master);
    ASSERT_NO_THROW(OpenCallerPort(door_, "", ""));
    door().baudRate = row.baudAtClose;
    door().comPortName = row.portName;
    door().closingColor1 = -1;
    RunClosingSteps(door_, ClosingLinesOf(door()));
    int count = 0;
    EXPECT_EQ(ComInCount(1, count), row.closed ? ComStatus::NotOpen : ComStatus::Ok);
    if (!row.closed) ComClose(1);
  }
  ComShutdown();
  close(master);
}

}  // namespace
