// The caller's time across midnight: the end minute, the changes made during
// the door, and the chat minutes given back.
#include <gtest/gtest.h>

#include <vector>

#include "session_fixture.h"

namespace {

// Drives the session's time functions from a clock set by hand and compares whole minutes.
// FinishReader or StartSessionTime fixes the end of the session, AdjustTime and CreditElapsed move
// it, and MinutesLeft measures from the current minute to it. They share the door record and
// clock_, so the clock must be set before each call. The end is kept as a minute of the day, and
// one that lies before the current minute counts as tomorrow's.
class TimeTest : public SessionTest {};

// Seconds since midnight, the unit the test clock takes: at(9, 30) is 34200.
constexpr double at(int hours, int minutes, double seconds = 0) {
  return hours * 3600.0 + minutes * 60.0 + seconds;
}

TEST_F(TimeTest, MinutesLeftCountsAnEarlierEndAsTheNextDays) {
  struct Row {
    const char* name;
    float end;
    double clock;
    float left;
  };
  // Seconds are dropped before subtracting, so 9:59:59 is minute 599 and leaves 1. At 10:01 the
  // difference is -1, and adding a day gives 1439; an end equal to now gives 0, not a full day.
  const Row rows[] = {
      {"end 600 at 9:30", 600, at(9, 30), 30},    {"end 600 at 10:00", 600, at(10, 0), 0},
      {"end 600 at 10:01", 600, at(10, 1), 1439}, {"end 600 at 9:59:59", 600, at(9, 59, 59), 1},
      {"end 25 at 23:56", 25, at(23, 56), 29},    {"end 25 at 0:10", 25, at(0, 10), 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    door.sessionEndMinute = row.end;
    clock_.setSeconds(row.clock);
    EXPECT_EQ(MinutesLeft(), row.left);
  }
}

TEST_F(TimeTest, AdjustTimeMovesTheEndAndWrapsOnlyAbove1440) {
  struct Row {
    const char* name;
    float end;
    float minutes;
    float newEnd;
    double clock;
    float left;
  };
  // 1430 + 20 = 1450 is above 1440 and becomes 10; at 23:40, minute 1420, that leaves 10 - 1420 +
  // 1440 = 30.
  const Row rows[] = {
      {"+20 from 1430 wraps to 10", 1430, 20, 10, at(23, 40), 30},
      {"+10 from 1430 stays at 1440", 1430, 10, 1440, at(23, 40), 20},
      // 30 minutes left at 12:00; taking 40 puts the end before now, which
      // then counts as the next day's.
      {"-40 with 30 left", 750, -40, 710, at(12, 0), 1430},
      {"-5 from 3 goes below 0 unchanged", 3, -5, -2, at(0, 0), 1438},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    door.sessionEndMinute = row.end;
    // Starts at 7 rather than 0 to show that AdjustTime adds to the running total and does not
    // overwrite it.
    door.timeAdjustment = 7;
    clock_.setSeconds(row.clock);
    AdjustTime(row.minutes);
    EXPECT_EQ(door.sessionEndMinute, row.newEnd);
    EXPECT_EQ(door.timeAdjustment, 7 + row.minutes);
    EXPECT_EQ(MinutesLeft(), row.left);
  }
}

TEST_F(TimeTest, CreditElapsedGivesBackWholeMinutesAcrossMidnight) {
  struct Row {
    const char* name;
    double started;
    double now;
    float end;
    float credited;
    float newEnd;
  };
  // From 86310 to 190 is 190 + 86400 - 86310 = 280 seconds, which credits 4 minutes. In the row
  // with fractions 120.4 seconds pass but 1 minute is credited, so a plain difference rounded down
  // would break it.
  const Row rows[] = {
      {"chat 23:58:30 to 00:03:10", 86310, 190, 600, 4, 604},
      {"chat of 59 seconds credits nothing", at(12, 0), at(12, 0, 59), 600, 0, 600},
      {"fractions of the start reading", at(12, 0, 0.5), at(12, 2, 0.9), 600, 1, 601},
      {"credit past 1440 wraps", at(10, 0), at(10, 30), 1430, 30, 20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    door.sessionEndMinute = row.end;
    door.timeAdjustment = 0;
    clock_.setSeconds(row.now);
    CreditElapsed(row.started);
    EXPECT_EQ(door.timeAdjustment, row.credited);
    EXPECT_EQ(door.sessionEndMinute, row.newEnd);
  }
}

TEST_F(TimeTest, ReaderStartAt2355With30MinutesCountsDownAcrossMidnight) {
  clock_.set(1, 15, 2027, at(23, 55, 30));
  door.baudRate = 1;  // local: no port to open
  door.minutesAtEntry = 30;
  FinishReader("", "");
  // 23:55 is minute 1435, and 1435 + 30 - 1440 = 25.
  EXPECT_EQ(door.sessionEndMinute, 25);
  EXPECT_EQ(door.minutesLeft, 30);
  EXPECT_EQ(door.startTime, "23:55");
  EXPECT_EQ(door.foreColor, 7);
  const struct {
    double clock;
    float left;
  } steps[] = {{at(23, 56), 29}, {at(23, 59, 59), 26}, {at(0, 0), 25}, {at(0, 25), 0}};
  for (const auto& step : steps) {
    clock_.setSeconds(step.clock);
    EXPECT_EQ(MinutesLeft(), step.left) << step.clock;
  }
}

TEST_F(TimeTest, ReaderEndingExactlyAtMidnightKeeps1440) {
  clock_.setSeconds(at(23, 50));
  door.baudRate = 1;
  door.minutesAtEntry = 10;
  FinishReader("", "");
  // 1430 + 10 is exactly 1440, and only a value above that wraps.
  EXPECT_EQ(door.sessionEndMinute, 1440);
  EXPECT_EQ(door.minutesLeft, 10);
}

TEST_F(TimeTest, ReaderMakesTheSysopFromTheFirstNameOrTheFullName) {
  struct Row {
    const char* first;
    const char* full;
    float isSysop;
  };
  const Row rows[] = {
      {"Sysop", "Sysop", 1},
      {"JOHN", "JOHN DOE", 1},  // the sysop's full name as the configuration spells it
      {"SYSOP", "SYSOP", 0},
      {"John", "John Doe", 0},  // case counts
      {"MARY", "MARY DOE", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.full);
    door.baudRate = 1;
    door.sysopFullName = "JOHN DOE";
    door.userFirstName = row.first;
    door.userName = row.full;
    FinishReader("", "");
    // The record is reused, so the flag must also be set back to 0: the third row follows two rows
    // that set it to 1.
    EXPECT_EQ(door.isSysop, row.isSysop);
  }
}

TEST_F(TimeTest, CurrentMinuteRoundsDown) {
  clock_.setSeconds(at(9, 30, 59.9));
  EXPECT_EQ(CurrentMinute(), 570);
  // The last instant of the day must still be minute 1439; rounding up would give 1440.
  clock_.setSeconds(86399.99);
  EXPECT_EQ(CurrentMinute(), 1439);
}

}  // namespace

namespace {

// A day or more of time must not lose whole days to the end minute's single
// wrap: a sysop's 9999 minutes would otherwise come back to the board as 1359.
TEST_F(TimeTest, ADayOrMoreOfTimeKeepsEveryMinute) {
  struct Step {
    const char* name;
    double clock;  // set before the action
    float adjust;  // AdjustTime argument, 0 for none
    float left;    // MinutesLeft afterwards
  };
  struct Case {
    const char* name;
    double start;
    float minutes;
    std::vector<Step> steps;
  };
  // In the first case 2000 - 30 = 1970, less 999 is 971, and a minute later 971 - 1 + 999 = 1969.
  // The third case passes a full day only through the adjustment, and exactly 1440 minutes must
  // not turn into 0.
  const Case cases[] = {
      {"2000 minutes at noon",
       at(12, 0),
       2000,
       {{"at once", at(12, 0), 0, 2000},
        {"half an hour on", at(12, 30), 0, 1970},
        {"a deposit of 999", at(12, 30), -999, 971},
        {"a withdrawal back", at(12, 31), 999, 1969}}},
      {"9999 minutes across midnight",
       at(23, 0),
       9999,
       {{"two hours on", at(1, 0), 0, 9879}, {"a deposit", at(1, 0), -10, 9869}}},
      {"1400 minutes and a withdrawal of 100",
       at(8, 0),
       1400,
       {{"withdrawn", at(8, 0), 100, 1500},
        {"an hour on", at(9, 0), 0, 1440},
        {"deposited again", at(9, 0), -100, 1340}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left in the session, so that its whole days are not counted
    // again.
    resetDoorSession();
    clock_.setSeconds(c.start);
    StartSessionTime(c.minutes);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.name);
      // The clock moves first, so the adjustment is made at the step's own time. A reading lower
      // than the last one, as from 23:00 to 1:00, means midnight has passed.
      clock_.setSeconds(step.clock);
      if (step.adjust != 0) AdjustTime(step.adjust);
      EXPECT_EQ(MinutesLeft(), step.left);
    }
  }
}

}  // namespace
