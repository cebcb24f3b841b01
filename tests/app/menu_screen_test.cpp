// The time bank's screens and dialogues as the local screen shows them, in a
// local session on the in-memory screen with a manual clock and keys typed at
// the console.
#include <gtest/gtest.h>

#include <string>

#include "app/screens.h"
#include "app/time_bank.h"
#include "driver/screen/screen.h"
#include "kit/door/door.h"
#include "kit/session/session.h"
#include "kit/terminal/terminal.h"
#include "platform/clock.h"
#include "platform/console/console.h"

namespace {

class MenuScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WinDefine(1, 0, 1, 1, 23, 80);
    WinAnsi(1);
    WinDefine(2, 0, 24, 1, 25, 80);
    WinClear(1);
    door().baudRate = 1;  // local
    door().allKeys.clear();
    for (int c = 1; c <= 255; ++c) door().allKeys += static_cast<char>(c);
    door().allowedKeys = door().allKeys;
    door().programName = "Advanced Clepsyra";
    door().programVersion = "1.0";
    door().userName = "JOHN SMITH";
    door().sessionEndMinute = 12 * 60 + 100;  // 100 minutes left at noon
    door().minutesLeft = 100;
    setClock(&clock_);
    std::string key;
    while (console::readKey(key)) {
    }
    state_.callerName = "JOHN SMITH";
    state_.limits.maxBalance = 120;
    state_.limits.maxDeposit = 60;
    state_.limits.maxWithdrawal = 30;
    state_.limits.hourlyLimit.fill(10);
    state_.startHour = 12;
    state_.depositAllowance = 60;
    state_.withdrawalAllowance = 10;
  }
  void TearDown() override { setClock(nullptr); }

  // Columns from..to (1-based) of screen row r, as stored.
  static std::string cells(int r, int from, int to) {
    std::string text;
    for (int c = from; c <= to; ++c)
      text += static_cast<char>(videoState().memory[((r - 1) * kScreenColumns + c - 1) * 2]);
    return text;
  }
  static std::string row(int r) {
    std::string text = cells(r, 1, kScreenColumns);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
  }
  static int attr(int r, int c) {
    return videoState().memory[((r - 1) * kScreenColumns + c - 1) * 2 + 1];
  }

  // The test's own door: a fresh record, screen, file table and registry.
  Door door_;
  ManualClock clock_{door_.wakes, 1, 15, 2027, 12 * 3600.0};
  TimeBankState state_;
};

TEST_F(MenuScreenTest, PlainMenuLineByLine) {
  MenuScreenPlain(door_, state_, MinutesLeft() + state_.netChange);
  const std::string expected[] = {
      "Advanced Clepsyra",
      "V1.0",
      "",
      "",
      "User Name JOHN SMITH                           -- Menu --",
      "Time Remaining         100              1) Quit The Door",
      "Time In Account        0                2) Deposit Time",
      "Maximum Deposit        60               3) Withdraw Time",
      "Maximum Withdrawl      10               4) Display Time Limits",
      "                                        Please Select Option",
      "",
  };
  for (int r = 1; r <= 11; ++r) EXPECT_EQ(row(r), expected[r - 1]) << "row " << r;
  int cursorRow = 0, cursorColumn = 0;
  WinGetCursor(1, cursorRow, cursorColumn);
  EXPECT_EQ(cursorRow, 11);
  EXPECT_EQ(cursorColumn, 1);
}

TEST_F(MenuScreenTest, FullMenuBoxesTitleMenuAndPanel) {
  door().ansiGraphics = Graphics::Ansi;
  MenuScreenFull(door_, state_, 100);
  // Title box rows 2-9, columns 5-25, double line, yellow on blue.
  EXPECT_EQ(cells(2, 5, 25), "\xC9" + std::string(19, '\xCD') + "\xBB");
  EXPECT_EQ(cells(5, 5, 25), "\xBA" + std::string(19, ' ') + "\xBA");
  EXPECT_EQ(cells(9, 5, 25), "\xC8" + std::string(19, '\xCD') + "\xBC");
  EXPECT_EQ(attr(2, 5), 0x1E);
  EXPECT_EQ(cells(3, 6, 22), "Advanced Clepsyra");
  EXPECT_EQ(cells(4, 6, 16), "Version 1.0");
  // Menu box rows 8-19, columns 40-71, yellow on red, with its lines.
  EXPECT_EQ(cells(8, 40, 71), "\xC9" + std::string(30, '\xCD') + "\xBB");
  EXPECT_EQ(cells(19, 40, 71), "\xC8" + std::string(30, '\xCD') + "\xBC");
  EXPECT_EQ(attr(8, 40), 0x4E);
  EXPECT_EQ(cells(9, 41, 70), "           -- Menu --         ");
  EXPECT_EQ(cells(10, 41, 70), std::string(30, '-'));
  EXPECT_EQ(cells(11, 41, 56), "1) Quit The Door");
  EXPECT_EQ(cells(14, 41, 57), "4) Display Limits");
  EXPECT_EQ(cells(16, 41, 70), "Please Select Option          ");
  EXPECT_EQ(attr(16, 41), 0x4E);
  // Information box and panel.
  EXPECT_EQ(cells(12, 5, 36), "\xC9" + std::string(30, '\xCD') + "\xBB");
  EXPECT_EQ(cells(13, 7, 26), "User Name JOHN SMITH");
  EXPECT_EQ(cells(14, 7, 35), "Time Remaining            100");
  EXPECT_EQ(cells(15, 7, 35), "Time In Account           0  ");
  EXPECT_EQ(cells(16, 7, 35), "Maximum Deposit           60 ");
  EXPECT_EQ(cells(17, 7, 35), "Maximum Withdrawl         10 ");
  EXPECT_EQ(attr(14, 7), 0x1E);
}

TEST_F(MenuScreenTest, FullMenuRedrawsItsFrameOnlyWhenAsked) {
  door().ansiGraphics = Graphics::Ansi;
  MenuScreenFull(door_, state_, 100);
  state_.redrawMenu = false;
  WriteAt("marker", 22, 1, 7, 0);
  MenuScreenFull(door_, state_, 95);
  EXPECT_EQ(cells(22, 1, 6), "marker");                          // no clear
  EXPECT_EQ(cells(14, 7, 35), "Time Remaining            95 ");  // no digit of 100 left
  state_.redrawMenu = true;
  MenuScreenFull(door_, state_, 95);
  EXPECT_EQ(row(22), "");
}

TEST_F(MenuScreenTest, PlainLimitsScreen) {
  Limits limits = state_.limits;
  limits.maxBalance = 999;
  for (int hour = 0; hour < 24; ++hour) limits.hourlyLimit[hour] = static_cast<float>(hour);
  console::pushKeys("x");
  LimitsScreenPlain(door_, limits);
  // The clear sequence is followed by a line end: the text starts on row 2.
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(row(2), "The following limits have been set up by the Sysop:");
  EXPECT_EQ(row(4), "   Maximum Account Balance  =  999");
  EXPECT_EQ(row(5), "   Maximum Deposit Amount   =  60");
  EXPECT_EQ(row(6), "   Maximum Withdrawl Amount =  30");
  EXPECT_EQ(row(8), "  Hourly Maximum Withdrawl Times");
  EXPECT_EQ(row(9), "  Hour         AM        PM");
  EXPECT_EQ(row(10), "   0           0         12");
  EXPECT_EQ(row(21), "   11          11        23");
}

TEST_F(MenuScreenTest, FullLimitsScreen) {
  door().ansiGraphics = Graphics::Ansi;
  Limits limits = state_.limits;
  for (int hour = 0; hour < 24; ++hour) limits.hourlyLimit[hour] = static_cast<float>(hour * 5);
  console::pushKeys("x");
  LimitsScreenFull(door_, limits);
  EXPECT_EQ(cells(3, 3, 71), "\xC9" + std::string(67, '\xCD') + "\xBB");
  EXPECT_EQ(cells(19, 3, 71), "\xC8" + std::string(67, '\xCD') + "\xBC");
  EXPECT_EQ(attr(3, 3), 0x1B);
  EXPECT_EQ(cells(4, 5, 51), "Advanced Clepsyra V1.0 --  Limits set by SysOp ");
  EXPECT_EQ(cells(8, 7, 35), "Maximum Account Balance   120");
  EXPECT_EQ(cells(9, 7, 35), "Maximum Deposit Amount    60 ");
  EXPECT_EQ(cells(7, 41, 69), "   0           0         60  ");
  EXPECT_EQ(cells(18, 41, 69), "   11          55        115 ");
  EXPECT_EQ(cells(18, 4, 29), "Press Any Key To Continue ");
}

TEST_F(MenuScreenTest, DepositAndWithdrawalThroughTheMenu) {
  // Deposit 40, then an over-the-limit withdrawal (the notice waits for a
  // key), a withdrawal of 5, Enter alone at the menu, and quit.
  console::pushKeys("240\r");
  console::pushKeys("311\r");
  console::pushKeys(" ");
  console::pushKeys("35\r");
  console::pushKeys("\r1");
  MenuLoop(door_, state_);
  EXPECT_EQ(state_.balance, 35);
  EXPECT_EQ(state_.netChange, -35);
  EXPECT_EQ(state_.depositedToday, 40);
  EXPECT_EQ(state_.withdrawnToday, 5);
  EXPECT_EQ(state_.withdrawalAllowance, 5);
  EXPECT_EQ(state_.depositAllowance, 25);
  EXPECT_TRUE(state_.accountChanged);
  // The last menu shows the minutes left with the session's net change.
  EXPECT_EQ(row(6), "Time Remaining         65               1) Quit The Door");
}

TEST_F(MenuScreenTest, SorryNoticeFullScreen) {
  door().ansiGraphics = Graphics::Ansi;
  console::pushKeys("k");
  ShowSorry(door_, "That's Over The Limit");
  EXPECT_EQ(cells(16, 41, 63), "Sorry You Can't Do That");
  EXPECT_EQ(cells(17, 41, 61), "That's Over The Limit");
  EXPECT_EQ(cells(18, 41, 65), "Press Any Key To Continue");
  EXPECT_EQ(attr(17, 41), 0x4E);
}

}  // namespace
