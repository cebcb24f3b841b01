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
    b.kind = LineBacking::Kind::Device;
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
inline bool waitFor(const std::function<bool()>& condition) {
  for (int tries = 0; tries < 200; ++tries) {
    if (condition()) return true;
    ComWaitChange(0.05);
  }
  return condition();
}

inline int inCount(int port) {
  int count = -1;
  ComInCount(port, count);
  return count;
}

inline int pending(int port) {
  int sent = 0, waiting = -1;
  ComOutStatus(port, sent, waiting);
  return waiting;
}

// Every test starts with a driver that has no port bound.
class SerialTest : public ::testing::Test {
 protected:
  void TearDown() override { ComShutdown(); }
};
