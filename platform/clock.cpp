#include "platform/clock.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

namespace {

// Fixed-width decimal digits (the clock's fields are never negative).
std::string digits(int v, int width) {
  std::string text = std::to_string(v < 0 ? 0 : v);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
  return text;
}

std::string twoDigits(int v) {
  return digits(v, 2);
}

std::string formatTime(double seconds) {
  int s = static_cast<int>(std::floor(seconds));
  return twoDigits(s / 3600) + ":" + twoDigits(s / 60 % 60) + ":" + twoDigits(s % 60);
}

std::string formatDate(int month, int day, int year) {
  return twoDigits(month) + "-" + twoDigits(day) + "-" + digits(year, 4);
}

}  // namespace

SystemClock::LocalNow SystemClock::localNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  LocalNow now{};
  time_t t = ts.tv_sec;
  if (zoneState_ == ZoneState::Unread)
    zoneState_ = zone_.loadSystem() ? ZoneState::Read : ZoneState::Refused;
  if (zoneState_ != ZoneState::Read || !zone_.localTime(t, now.tm)) localtime_r(&t, &now.tm);
  now.fraction = ts.tv_nsec / 1e9;
  return now;
}

double SystemClock::secondsSinceMidnight() {
  LocalNow n = localNow();
  return n.tm.tm_hour * 3600.0 + n.tm.tm_min * 60.0 + n.tm.tm_sec + n.fraction;
}

std::string SystemClock::dateText() {
  LocalNow n = localNow();
  return formatDate(n.tm.tm_mon + 1, n.tm.tm_mday, n.tm.tm_year + 1900);
}

std::string SystemClock::timeText() {
  LocalNow n = localNow();
  return twoDigits(n.tm.tm_hour) + ":" + twoDigits(n.tm.tm_min) + ":" + twoDigits(n.tm.tm_sec);
}

double monotonicNowSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double SystemClock::monotonicSeconds() {
  return monotonicNowSeconds();
}

void SystemClock::idle(double maxSeconds) {
  wakes_.runIdleHooks();
  wakes_.wait(maxSeconds);
}

void WakeRegistry::wait(double maxSeconds) {
  const std::vector<WakeFd> wakes = fds_;  // a callback may add or remove
  std::vector<pollfd> fds;
  fds.reserve(wakes.size());
  for (const WakeFd& w : wakes) fds.push_back(pollfd{w.fd, POLLIN, 0});
  int ms = static_cast<int>(std::ceil(std::max(0.0, maxSeconds) * 1000.0));
  // One wait only: EINTR simply ends it early, and the caller's loop looks again.
  if (::poll(fds.data(), fds.size(), ms) <= 0) return;
  for (std::size_t i = 0; i < fds.size(); ++i)
    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && wakes[i].onReadable)
      wakes[i].onReadable();
}

void WakeRegistry::addWakeFd(int fd, std::function<void()> onReadable) {
  removeWakeFd(fd);
  fds_.push_back(WakeFd{fd, std::move(onReadable)});
}

void WakeRegistry::removeWakeFd(int fd) {
  fds_.erase(std::remove_if(fds_.begin(), fds_.end(), [fd](const WakeFd& w) { return w.fd == fd; }),
             fds_.end());
}

void WakeRegistry::addIdleHook(std::function<void()> hook) {
  hooks_.push_back(std::move(hook));
}

void WakeRegistry::clearIdleHooks() {
  hooks_.clear();
}

void WakeRegistry::runIdleHooks() {
  for (auto& hook : hooks_) hook();
}

ManualClock::ManualClock(WakeRegistry& wakes, int month, int day, int year, double seconds)
    : wakes_(&wakes), month_(month), day_(day), year_(year), seconds_(seconds) {}

void ManualClock::set(int month, int day, int year, double seconds) {
  month_ = month;
  day_ = day;
  year_ = year;
  seconds_ = seconds;
}

void ManualClock::setSeconds(double seconds) {
  seconds_ = seconds;
}

void ManualClock::advance(double seconds) {
  monotonic_ += seconds;
  seconds_ += seconds;
  while (seconds_ >= 86400.0) {
    seconds_ -= 86400.0;
    ++day_;  // good enough for tests: days past the month's end are not normalised
  }
}

std::string ManualClock::dateText() {
  return formatDate(month_, day_, year_);
}

std::string ManualClock::timeText() {
  return formatTime(seconds_);
}

void ManualClock::idle(double maxSeconds) {
  ++idleCalls;
  wakes_->runIdleHooks();
  advance(std::max(0.0, maxSeconds));
  if (onIdle) onIdle();
}
