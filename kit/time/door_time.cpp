// The caller's time rests on one number, the minute of the day at which it
// runs out (sessionEndMinute), plus the running total of the changes made
// during the door (timeAdjustment). The day that minute belongs to
// (sessionEndDay) says whether an end before the current minute has passed
// or lies after the next midnight: a minute of the day alone cannot, and
// taking every earlier end for the next day's turned a caller's 0 minutes
// into 1439 the moment the clock reached the next minute.
#include "kit/time/door_time.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "kit/door/door.h"
#include "kit/record/door_session.h"
#include "platform/clock.h"

namespace {

constexpr int kMinutesPerDay = 1440;
constexpr double kSecondsPerDay = 86400;
// The most minutes a board's figure is taken as: 16 years, far beyond any
// caller's time, and half of what a single-precision number counts one by one
// (2^24), so that every deposit and withdrawal after it is still exact. A
// board's 2147483647 would otherwise take a deposit of 10 from nothing: the
// minutes it gives back would round to the same figure.
constexpr float kMostMinutes = 8388608;

// The day of a "MM-DD-YYYY" date text as days since 1970-01-01.
long dayNumber(const std::string& date) {
  const auto field = [&](std::size_t at, std::size_t width) {
    int value = 0;
    for (std::size_t i = at; i < at + width && i < date.size(); ++i) {
      if (date[i] >= '0' && date[i] <= '9') value = value * 10 + (date[i] - '0');
    }
    return value;
  };
  const std::chrono::year_month_day ymd{std::chrono::year(field(6, 4)),
                                        std::chrono::month(static_cast<unsigned>(field(0, 2))),
                                        std::chrono::day(static_cast<unsigned>(field(3, 2)))};
  return std::chrono::sys_days(ymd).time_since_epoch().count();
}

struct Moment {
  long day;
  int minute;  // whole minutes since that day's midnight
};

// The date and the minute of one moment: the date is read on both sides of
// the clock, and once more with the minute when midnight fell between them,
// so that the two never belong to different days.
Moment now(Clock& clock) {
  const std::string before = clock.dateText();
  int minute = CurrentMinute(clock);
  const std::string after = clock.dateText();
  if (after != before) minute = CurrentMinute(clock);
  return {dayNumber(after), minute};
}

// The caller's time from now is `total`: the end minute and its day from the
// current moment. The end minute of one day cannot hold a day or more of time,
// so such a total keeps 1439 minutes on it and the rest in reservedMinutes (a
// sysop's 9999 minutes would otherwise come back as 1359). The floor is the
// total when it is below 0, else 0.
void setTotal(CallClock& times, Clock& clock, float total) {
  const Moment at = now(clock);
  const float onClock = std::min(total, static_cast<float>(kMinutesPerDay - 1));
  times.reservedMinutes = total - onClock;
  times.timeFloor = std::min(0.0F, total);
  times.sessionEndMinute = static_cast<float>(at.minute) + onClock;
  times.sessionEndDay = at.day;
  // An end minute that passed midnight is counted from the next day's start.
  if (times.sessionEndMinute > kMinutesPerDay) {
    times.sessionEndMinute -= kMinutesPerDay;
    times.sessionEndDay = at.day + 1;
  }
}

// An end minute set without its day (a test's fixture, a benchmark's
// screen): the next midnight is the only one that can lie before it.
float minutesLeftOfMinuteAlone(const CallClock& times, int now) {
  if (now <= times.sessionEndMinute)
    return times.sessionEndMinute - static_cast<float>(now) + times.reservedMinutes;
  return times.sessionEndMinute + static_cast<float>(kMinutesPerDay - now) + times.reservedMinutes;
}

}  // namespace

void StartSessionTime(CallClock& times, Clock& clock, float minutes) {
  // A NaN (no board writes one, but a damaged file may give anything) is no
  // time at all.
  setTotal(times, clock,
           std::isnan(minutes) ? 0 : std::clamp(minutes, -kMostMinutes, kMostMinutes));
}

int CurrentMinute(Clock& clock) {
  return static_cast<int>(std::floor(clock.secondsSinceMidnight() / 60));
}

namespace {

// The minutes to the end, below 0 by the minutes since it passed.
float minutesToEnd(const CallClock& times, Clock& clock) {
  if (!times.sessionEndDay) return minutesLeftOfMinuteAlone(times, CurrentMinute(clock));
  const Moment at = now(clock);
  const double left = static_cast<double>(*times.sessionEndDay - at.day) * kMinutesPerDay +
                      times.sessionEndMinute - at.minute + times.reservedMinutes;
  return static_cast<float>(left);
}

}  // namespace

float MinutesLeft(const CallClock& times, Clock& clock) {
  // A passed end leaves the caller no time, not less than he had: minutes
  // past the end are not taken from a board's figure, nor counted as more.
  return std::max(minutesToEnd(times, clock), times.timeFloor);
}

void AdjustTime(CallClock& times, Clock& clock, float minutes) {
  times.timeAdjustment += minutes;
  // From what is left now, which a passed end holds at its floor: a minute
  // given after the end gives a minute, not a minute less the time past it.
  setTotal(times, clock, MinutesLeft(times, clock) + minutes);
}

void CreditElapsed(CallClock& times, Clock& clock, double clockReading) {
  double now = std::floor(clock.secondsSinceMidnight());
  if (clockReading > now) now += kSecondsPerDay;  // the counter passed midnight
  const auto minutes = static_cast<float>(std::floor((now - clockReading) / 60));
  times.timeAdjustment += minutes;
  // The minutes the chat took are given back to the count that went on
  // during it: a chat longer than the caller's time leaves him what he had
  // before it, not the whole chat on top of 0.
  setTotal(times, clock, std::max(minutesToEnd(times, clock) + minutes, times.timeFloor));
}

// The kit's interface over the running door.
float MinutesLeft() {
  Door& running = TheDoor();
  return MinutesLeft(running.session, running.clocks.clock());
}
void StartSessionTime(float minutes) {
  Door& running = TheDoor();
  StartSessionTime(running.session, running.clocks.clock(), minutes);
}
void AdjustTime(float minutes) {
  Door& running = TheDoor();
  AdjustTime(running.session, running.clocks.clock(), minutes);
}
void CreditElapsed(double clockReading) {
  Door& running = TheDoor();
  CreditElapsed(running.session, running.clocks.clock(), clockReading);
}
int CurrentMinute() {
  return CurrentMinute(TheDoor().clocks.clock());
}
