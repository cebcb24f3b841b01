// The caller's time rests on one number, the minute of the day at which it
// runs out (sessionEndMinute), plus the running total of the changes made
// during the door (timeAdjustment).
#include "kit/time/door_time.h"

#include <algorithm>
#include <cmath>

#include "kit/door/door.h"
#include "kit/session/door_session.h"
#include "platform/clock.h"

namespace {

constexpr int kMinutesPerDay = 1440;
constexpr double kSecondsPerDay = 86400;

// An end minute that passed midnight is counted from the next day's start.
void wrapEndMinute() {
  if (door().sessionEndMinute > kMinutesPerDay) door().sessionEndMinute -= kMinutesPerDay;
}

// The end minute of one day cannot hold a day or more of time: the single wrap
// at 1440 would silently drop whole days (a sysop's 9999 minutes would come
// back as 1359). Such a total keeps 1439 minutes on the end minute and the rest
// in reservedMinutes, so MinutesLeft stays exact; ordinary totals keep the end
// minute arithmetic as it always was.
void holdTotal(float total) {
  const float onClock = std::min(total, static_cast<float>(kMinutesPerDay - 1));
  door().reservedMinutes = total - onClock;
  door().sessionEndMinute = static_cast<float>(CurrentMinute()) + onClock;
  wrapEndMinute();
}

bool needsReserve(float total) {
  return door().reservedMinutes > 0 || total >= kMinutesPerDay;
}

}  // namespace

void StartSessionTime(float minutes) {
  door().reservedMinutes = 0;
  if (needsReserve(minutes)) {
    holdTotal(minutes);
    return;
  }
  door().sessionEndMinute = static_cast<float>(CurrentMinute()) + minutes;
  wrapEndMinute();
}

int CurrentMinute() {
  return static_cast<int>(std::floor(theClock().secondsSinceMidnight() / 60));
}

float MinutesLeft() {
  const int now = CurrentMinute();
  if (now <= door().sessionEndMinute)
    return door().sessionEndMinute - static_cast<float>(now) + door().reservedMinutes;
  // The end lies after the next midnight.
  return door().sessionEndMinute + static_cast<float>(kMinutesPerDay - now) +
         door().reservedMinutes;
}

void AdjustTime(float minutes) {
  door().timeAdjustment += minutes;
  const float total = MinutesLeft() + minutes;
  if (needsReserve(total)) {
    holdTotal(total);
    return;
  }
  door().sessionEndMinute += minutes;
  wrapEndMinute();
}

void CreditElapsed(double clockReading) {
  double now = std::floor(theClock().secondsSinceMidnight());
  if (clockReading > now) now += kSecondsPerDay;  // the counter passed midnight
  // The whole minutes are given back exactly as any other change of time.
  AdjustTime(static_cast<float>(std::floor((now - clockReading) / 60)));
}
