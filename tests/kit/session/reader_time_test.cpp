// The readers' step that starts the caller's time: the end minute from the
// drop file's minutes, across midnight, and who is the sysop.
#include <gtest/gtest.h>

#include "kit/door/door.h"
#include "session_fixture.h"

namespace {

class ReaderTimeTest : public SessionTest {};

constexpr double at(int hours, int minutes, double seconds = 0) {
  return hours * 3600.0 + minutes * 60.0 + seconds;
}

TEST_F(ReaderTimeTest, ReaderStartAt2355With30MinutesCountsDownAcrossMidnight) {
  clock_.set(1, 15, 2027, at(23, 55, 30));
  door().baudRate = 1;  // local: no port to open
  door().minutesAtEntry = 30;
  FinishReader(door_, "", "");
  EXPECT_EQ(door().sessionEndMinute, 25);
  EXPECT_EQ(door().minutesLeft, 30);
  EXPECT_EQ(door().startTime, "23:55");
  EXPECT_EQ(door().foreColor, 7);
  const struct {
    int day;
    double clock;
    float left;
  } steps[] = {{15, at(23, 56), 29},
               {15, at(23, 59, 59), 26},
               {16, at(0, 0), 25},
               {16, at(0, 25), 0},
               {16, at(0, 26), 0}};
  for (const auto& step : steps) {
    clock_.set(1, step.day, 2027, step.clock);
    EXPECT_EQ(MinutesLeft(), step.left) << step.clock;
  }
}

TEST_F(ReaderTimeTest, ReaderEndingExactlyAtMidnightKeeps1440) {
  clock_.setSeconds(at(23, 50));
  door().baudRate = 1;
  door().minutesAtEntry = 10;
  FinishReader(door_, "", "");
  EXPECT_EQ(door().sessionEndMinute, 1440);
  EXPECT_EQ(door().minutesLeft, 10);
}

TEST_F(ReaderTimeTest, ReaderMakesTheSysopFromTheFirstNameOrTheFullName) {
  struct Row {
    const char* first;
    const char* full;
    bool isSysop;
  };
  const Row rows[] = {
      {"Sysop", "Sysop", true},
      {"JOHN", "JOHN DOE", true},  // the sysop's full name as the configuration spells it
      {"SYSOP", "SYSOP", false},
      {"John", "John Doe", false},  // case counts
      {"MARY", "MARY DOE", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.full);
    door().baudRate = 1;
    door().sysopFullName = "JOHN DOE";
    door().userFirstName = row.first;
    door().userName = row.full;
    FinishReader(door_, "", "");
    EXPECT_EQ(door().isSysop, row.isSysop);
  }
}

}  // namespace
