// A caller on a pseudo-terminal: the test holds the master side, the driver
// opens the slave as the port's device.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "driver/serial/serial.h"

struct Pty {
  int master = -1;
  std::string slavePath;

  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slavePath = ptsname(master);
  }
  ~Pty() { hangUp(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  void hangUp() {
    if (master >= 0) ::close(master);
    master = -1;
  }

  LineBacking backing() const {
    LineBacking b;
    b.kind = line::Kind::Device;
    b.devicePath = slavePath;
    return b;
  }

  // The caller types.
  void type(std::string_view bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  // What the caller received, waiting for the driver until `want` bytes are in
  // or the driver stops sending.
  std::string receive(std::size_t want) const {
    std::string bytes;
    for (int quiet = 0; bytes.size() < want && quiet < 40;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN)) {
        ++quiet;
        continue;
      }
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      bytes.append(buf, static_cast<std::size_t>(n));
      quiet = 0;
    }
    return bytes;
  }
};

// Waits on the driver (not on a clock) until the condition holds; false after
// about ten seconds without it.
inline bool waitOn(serial_driver::Driver& driver, const std::function<bool()>& condition) {
  for (int tries = 0; tries < 200; ++tries) {
    if (condition()) return true;
    driver.ComWaitChange(0.05);
  }
  return condition();
}

inline int inCountOf(serial_driver::Driver& driver, int port) {
  int count = -1;
  driver.ComInCount(port, count);
  return count;
}

inline int pendingOf(serial_driver::Driver& driver, int port) {
  int sent = 0, waiting = -1;
  driver.ComOutStatus(port, sent, waiting);
  return waiting;
}

// Every test starts with a driver of its own that has no port bound; its
// end restores whatever line the test left open.
class SerialTest : public ::testing::Test {
 protected:
  // Registered with a wake registry and its clock, as the door's driver is,
  // so that an idle wait wakes on it.
  WakeRegistry wakes;
  SystemClock clock{wakes};
  std::unique_ptr<serial_driver::Driver> owned =
      std::make_unique<serial_driver::Driver>(serial_driver::wakeHooksOf(wakes));
  serial_driver::Driver& com = *owned;

  bool waitFor(const std::function<bool()>& condition) { return waitOn(com, condition); }
  int inCount(int port) { return inCountOf(com, port); }
  int pending(int port) { return pendingOf(com, port); }
};
