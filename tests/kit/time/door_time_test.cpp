// The caller's time across midnight: the end minute, the changes made during
// the door, and the chat minutes given back.
#include "kit/time/door_time.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/record/door_session.h"
#include "platform/clock.h"

namespace {

// The arithmetic takes the call's times and a clock, and needs no door.
class TimeTest : public ::testing::Test {
 protected:
  float MinutesLeft() { return ::MinutesLeft(times_, clock_); }
  void StartSessionTime(float minutes) { ::StartSessionTime(times_, clock_, minutes); }
  void AdjustTime(float minutes) { ::AdjustTime(times_, clock_, minutes); }
  void CreditElapsed(double started) { ::CreditElapsed(times_, clock_, started); }
  int CurrentMinute() { return ::CurrentMinute(clock_); }

  WakeRegistry wakes_;
  ManualClock clock_{wakes_};
  CallClock times_;
};

constexpr double at(int hours, int minutes, double seconds = 0) {
  return hours * 3600.0 + minutes * 60.0 + seconds;
}

// An end minute set alone, without its day (as fixtures set it): the next
// midnight is the only one that can lie before it.
TEST_F(TimeTest, AnEndMinuteAloneCountsAnEarlierEndAsTheNextDays) {
  struct Row {
    const char* name;
    float end;
    double clock;
    float left;
  };
  const Row rows[] = {
      {"end 600 at 9:30", 600, at(9, 30), 30},    {"end 600 at 10:00", 600, at(10, 0), 0},
      {"end 600 at 10:01", 600, at(10, 1), 1439}, {"end 600 at 9:59:59", 600, at(9, 59, 59), 1},
      {"end 25 at 23:56", 25, at(23, 56), 29},    {"end 25 at 0:10", 25, at(0, 10), 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    times_.sessionEndMinute = row.end;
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
  const Row rows[] = {
      {"+20 from 1430 wraps to 10", 1430, 20, 10, at(23, 40), 30},
      {"+10 from 1430 stays at 1440", 1430, 10, 1440, at(23, 40), 20},
      // 30 minutes left at 12:00; taking 40 puts the end before now: the
      // caller is 10 minutes short, never given the next day's 1430.
      {"-40 with 30 left", 750, -40, 710, at(12, 0), -10},
      {"-5 from 3 goes below 0 unchanged", 3, -5, -2, at(0, 0), -2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    times_.sessionEndMinute = row.end;
    times_.sessionEndDay.reset();
    times_.timeAdjustment = 7;
    clock_.setSeconds(row.clock);
    AdjustTime(row.minutes);
    EXPECT_EQ(times_.sessionEndMinute, row.newEnd);
    EXPECT_EQ(times_.timeAdjustment, 7 + row.minutes);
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
  const Row rows[] = {
      {"chat 23:58:30 to 00:03:10", 86310, 190, 600, 4, 604},
      {"chat of 59 seconds credits nothing", at(12, 0), at(12, 0, 59), 600, 0, 600},
      {"fractions of the start reading", at(12, 0, 0.5), at(12, 2, 0.9), 600, 1, 601},
      {"credit past 1440 wraps", at(10, 0), at(10, 30), 1430, 30, 20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    times_.sessionEndMinute = row.end;
    times_.sessionEndDay.reset();
    times_.timeAdjustment = 0;
    clock_.setSeconds(row.now);
    CreditElapsed(row.started);
    EXPECT_EQ(times_.timeAdjustment, row.credited);
    EXPECT_EQ(times_.sessionEndMinute, row.newEnd);
  }
}

// A chat longer than the time left: the end passes during it, and the chat's
// minutes given back leave the caller what he had when it began.
TEST_F(TimeTest, AChatThatOutlastsTheTimeGivesBackWhatTheCallerHad) {
  clock_.set(1, 15, 2027, at(23, 58));
  StartSessionTime(2);
  const double began = clock_.secondsSinceMidnight();
  clock_.advance(5 * 60 + 20);  // to 00:03:20 on the 16th
  EXPECT_EQ(MinutesLeft(), 0);
  CreditElapsed(began);
  EXPECT_EQ(times_.timeAdjustment, 5);
  EXPECT_EQ(MinutesLeft(), 2);
  clock_.advance(60);
  EXPECT_EQ(MinutesLeft(), 1);
}

TEST_F(TimeTest, CurrentMinuteRoundsDown) {
  clock_.setSeconds(at(9, 30, 59.9));
  EXPECT_EQ(CurrentMinute(), 570);
  clock_.setSeconds(86399.99);
  EXPECT_EQ(CurrentMinute(), 1439);
}

// A day or more of time must not lose whole days to the end minute's single
// wrap: a sysop's 9999 minutes would otherwise come back to the board as 1359.
TEST_F(TimeTest, ADayOrMoreOfTimeKeepsEveryMinute) {
  struct Step {
    const char* name;
    int day;       // of January 2027; the start is on the 15th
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
  const Case cases[] = {
      {"2000 minutes at noon",
       at(12, 0),
       2000,
       {{"at once", 15, at(12, 0), 0, 2000},
        {"half an hour on", 15, at(12, 30), 0, 1970},
        {"a deposit of 999", 15, at(12, 30), -999, 971},
        {"a withdrawal back", 15, at(12, 31), 999, 1969},
        {"the next day", 16, at(12, 31), 0, 529}}},
      {"9999 minutes across midnight",
       at(23, 0),
       9999,
       {{"two hours on", 16, at(1, 0), 0, 9879},
        {"a deposit", 16, at(1, 0), -10, 9869},
        {"three days on", 19, at(1, 0), 0, 5549}}},
      {"1400 minutes and a withdrawal of 100",
       at(8, 0),
       1400,
       {{"withdrawn", 15, at(8, 0), 100, 1500},
        {"an hour on", 15, at(9, 0), 0, 1440},
        {"deposited again", 15, at(9, 0), -100, 1340}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    times_ = CallClock{};
    clock_.set(1, 15, 2027, c.start);
    StartSessionTime(c.minutes);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.name);
      clock_.set(1, step.day, 2027, step.clock);
      if (step.adjust != 0) AdjustTime(step.adjust);
      EXPECT_EQ(MinutesLeft(), step.left);
    }
  }
}

}  // namespace
