// The door's one clock: date and time texts, seconds since local midnight,
// and an idle wait that blocks on the door's event sources instead of spinning.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/local_zone.h"

// What ends an idle wait and what runs before one: the descriptors whose
// readiness wakes the door (console input, the serial driver's change
// notifier, the signal pipe) and the hooks run at the start of every wait
// (the console renderer brings the sysop's screen up to date before the door
// blocks). One belongs to each door; the clocks that wait take it by
// reference, so it must outlive them and every object that registered in it.
class WakeRegistry {
 public:
  WakeRegistry() = default;
  WakeRegistry(const WakeRegistry&) = delete;
  WakeRegistry& operator=(const WakeRegistry&) = delete;

  // The owner adds its descriptor with a callback that wait() runs when it is
  // readable; the callback must consume what made it readable (read the
  // eventfd, pull the console's bytes into its key queue), or the next wait
  // would return at once. A descriptor added again replaces its callback.
  void addWakeFd(int fd, std::function<void()> onReadable);
  void removeWakeFd(int fd);

  void addIdleHook(std::function<void()> hook);
  void clearIdleHooks();
  void runIdleHooks();

  // Waits until one of the descriptors is readable or maxSeconds have passed,
  // whichever is first, and runs the callbacks of the readable ones. One
  // poll: a signal ends it early, and the caller's loop looks again.
  void wait(double maxSeconds);

 private:
  struct WakeFd {
    int fd;
    std::function<void()> onReadable;
  };
  std::vector<WakeFd> fds_;
  std::vector<std::function<void()>> hooks_;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since local midnight, with fractions (0 <= s < 86400).
  virtual double secondsSinceMidnight() = 0;
  // "MM-DD-YYYY".
  virtual std::string dateText() = 0;
  // "HH:MM:SS", 24-hour.
  virtual std::string timeText() = 0;
  // Seconds on a clock that never jumps, for lengths of time (delays, the
  // inactivity limit) that must not be cut short at midnight.
  virtual double monotonicSeconds() = 0;
  // Waits until one of the registered wake descriptors is readable or
  // maxSeconds have passed, whichever is first. Never spins.
  virtual void idle(double maxSeconds) = 0;
};

// Wall clock of the machine (faketime works on it); idle() runs the idle
// hooks and waits on the wake descriptors of its registry.
class SystemClock : public Clock {
 public:
  explicit SystemClock(WakeRegistry& wakes) : wakes_(wakes) {}
  double secondsSinceMidnight() override;
  std::string dateText() override;
  std::string timeText() override;
  double monotonicSeconds() override;
  void idle(double maxSeconds) override;

 private:
  struct LocalNow {
    std::tm tm;
    double fraction;
  };
  LocalNow localNow();

  WakeRegistry& wakes_;
  // The machine's zone, read at the first local time; where it cannot be
  // read here, localtime_r answers.
  enum class ZoneState { Unread, Read, Refused };
  ZoneState zoneState_ = ZoneState::Unread;
  localzone::Zone zone_;
};

// A clock for unit tests: time moves only when a test sets or advances it, or
// when the code under test idles (idle runs the registry's idle hooks,
// advances the time by its full length and then runs the test's hook, which
// may deliver input).
class ManualClock : public Clock {
 public:
  explicit ManualClock(WakeRegistry& wakes, int month = 1, int day = 15, int year = 2027,
                       double seconds = 12 * 3600.0);
  void set(int month, int day, int year, double seconds);
  void setSeconds(double seconds);  // same day
  void advance(double seconds);     // wraps to the next day at midnight
  double secondsSinceMidnight() override { return seconds_; }
  std::string dateText() override;
  std::string timeText() override;
  double monotonicSeconds() override { return monotonic_; }
  void idle(double maxSeconds) override;
  // Called after each idle() with the clock already advanced.
  std::function<void()> onIdle;
  int idleCalls = 0;

 private:
  WakeRegistry* wakes_;
  int month_, day_, year_;
  double seconds_;
  double monotonic_ = 1000.0;
};

// The clock in use: the system clock over the door's registry unless a test
// installed another.
class ClockInUse {
 public:
  explicit ClockInUse(WakeRegistry& wakes) : system_(wakes) {}
  ClockInUse(const ClockInUse&) = delete;
  ClockInUse& operator=(const ClockInUse&) = delete;

  Clock& clock() { return installed_ != nullptr ? *installed_ : system_; }
  // nullptr restores the system clock. The installed clock must outlive its
  // installation.
  void install(Clock* clock) { installed_ = clock; }

 private:
  SystemClock system_;
  Clock* installed_ = nullptr;
};

// The machine's monotonic clock in seconds, whatever clock is in use: for
// waits that must keep real time under a test's clock too (the serial
// service thread, a connect's deadline).
double monotonicNowSeconds();
