// The door's one clock: date and time texts, seconds since local midnight,
// and an idle wait that blocks on the door's event sources instead of spinning.
#pragma once

#include <functional>
#include <string>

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

// Wall clock of the machine (faketime works on it); idle() polls the wake fds.
class SystemClock : public Clock {
 public:
  double secondsSinceMidnight() override;
  std::string dateText() override;
  std::string timeText() override;
  double monotonicSeconds() override;
  void idle(double maxSeconds) override;
};

// A clock for unit tests: time moves only when a test sets or advances it, or
// when the code under test idles (idle advances the time by its full length
// and then runs the test's hook, which may deliver input).
class ManualClock : public Clock {
 public:
  ManualClock(int month = 1, int day = 15, int year = 2027, double seconds = 12 * 3600.0);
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
  int month_, day_, year_;
  double seconds_;
  double monotonic_ = 1000.0;
};

// The machine's monotonic clock in seconds, whatever clock is in use: for
// waits that must keep real time under a test's clock too (the serial
// service thread, a connect's deadline).
double monotonicNowSeconds();

// The clock in use; the system clock unless a test installed another.
Clock& theClock();
void setClock(Clock* clock);  // nullptr restores the system clock

// Descriptors whose readiness ends an idle wait (console input, the serial
// driver's change notifier, the signal pipe). The owner adds its own with a
// callback that idle() runs when the descriptor is readable; the callback must
// consume what made it readable (read the eventfd, pull the console's bytes
// into its key queue), or the next wait would return at once.
void addWakeFd(int fd, std::function<void()> onReadable);
void removeWakeFd(int fd);

// Hooks run at the start of every idle wait (the console renderer uses this
// to bring the sysop's screen up to date before the door blocks).
void addIdleHook(std::function<void()> hook);
void clearIdleHooks();
void runIdleHooks();
