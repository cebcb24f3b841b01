// The interrupt side on Linux: one service thread that waits on the open
// ports' descriptors with poll and a tick of about 55 ms. Every pass services
// every open, unsuspended port, so the tick is the watchdog: a port is
// serviced at least once a tick even when its descriptor never wakes us.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "driver/serial/port_block.h"
#include "platform/clock.h"

namespace serial_driver {
namespace {

constexpr int kPiece = 4096;
// Reads per service: enough to keep up with a flood, few enough that a
// flooding port cannot starve the other one.
constexpr int kReadsPerService = 8;

}  // namespace

void drainEventFd(int fd) {
  std::uint64_t value = 0;
  while (::read(fd, &value, sizeof value) > 0) {
  }
}

namespace {

void signalFd(int fd) {
  if (fd < 0) return;
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

bool serviced(const PortBlock& b) {
  return b.bound && b.open && !b.suspended;
}

// One timer tick for a bound port.
void tick(PortBlock& b) {
  ++b.xoffTimer;
  ++b.ticksSinceService;
  ++b.ticksSinceLineEvent;
  ++b.tickCounter;
  if (b.xonXoff && b.stoppedByXoff && b.xoffTimer >= b.xoffTimeout) b.stoppedByXoff = false;
  if (b.pacingCountdown != 0) {
    --b.pacingCountdown;
  } else if (b.retryCountdown != 0) {
    --b.retryCountdown;
  }
}

// Stores received bytes, honouring XON/XOFF when it is on, and drops what
// the ring has no room for into the overrun counter.
bool storeReceived(PortBlock& b, unsigned char* bytes, int n) {
  if (b.xonXoff) {
    int kept = 0;
    for (int i = 0; i < n; ++i) {
      if (bytes[i] == b.xoffChar) {
        b.stoppedByXoff = true;
        b.xoffTimer = 0;
      } else if (bytes[i] == b.xonChar) {
        b.stoppedByXoff = false;
      } else if (!b.stoppedByXoff) {
        bytes[kept++] = bytes[i];
      }
    }
    n = kept;
  }
  int keep = std::min(n, b.receive.room());
  if (keep > 0) b.receive.put(bytes, keep);
  b.overruns = static_cast<std::uint8_t>(b.overruns + (n - keep));
  return keep > 0;
}

void countLineErrors(PortBlock& b) {
  line::ErrorCounts now;
  if (!line::errorCounts(b.line, now)) return;
  if (b.haveKernelCounts) {
    const line::ErrorCounts& was = b.kernelCounts;
    bool event = false;
    if (now.breaks != was.breaks) {
      // A break lasts several characters; count it once per debounce time.
      if (b.ticksSinceLineEvent >= b.breakDebounce) ++b.breaks;
      b.lineStatus |= kLsrBreak;
      event = true;
    }
    if (now.framing != was.framing) {
      b.framingErrors = static_cast<std::uint8_t>(b.framingErrors + (now.framing - was.framing));
      b.lineStatus |= kLsrFraming;
      event = true;
    }
    if (now.parity != was.parity) {
      b.parityErrors = static_cast<std::uint8_t>(b.parityErrors + (now.parity - was.parity));
      b.lineStatus |= kLsrParity;
      event = true;
    }
    if (now.overruns != was.overruns) {
      b.overruns = static_cast<std::uint8_t>(b.overruns + (now.overruns - was.overruns));
      b.lineStatus |= kLsrOverrun;
      event = true;
    }
    if (event) b.ticksSinceLineEvent = 0;
  }
  b.kernelCounts = now;
  b.haveKernelCounts = true;
}

void* serviceMain(void* state) {
  DriverState& driver = *static_cast<DriverState*>(state);
  double nextTick = monotonicNowSeconds() + kTickSeconds;
  for (;;) {
    pollfd fds[1 + 2 * kBlockCount];
    int owner[1 + 2 * kBlockCount];
    unsigned openings[kBlockCount] = {};
    nfds_t n = 0;
    bool anyOpen = false;
    {
      std::lock_guard<std::mutex> hold(driver.serviceLock);
      if (driver.stopping.load()) break;
      fds[n] = {driver.kickFd, POLLIN, 0};
      owner[n++] = -1;
      for (int i = 0; i < kBlockCount; ++i) {
        PortBlock& b = driver.blocks[static_cast<std::size_t>(i)];
        if (!serviced(b)) continue;
        anyOpen = true;
        openings[i] = b.openings;
        if (b.line.hungUp) continue;
        // Held output waits for its switch, not for the line.
        short out =
            !outputHeld(b) && (line::staged(b.line) || b.transmit.waiting() > 0) ? POLLOUT : 0;
        // A full receive ring leaves the caller's bytes on the line; asking
        // for them would wake this thread at once, again and again.
        short in = b.receive.room() > 0 ? POLLIN : 0;
        if (b.line.inFd == b.line.outFd) {
          fds[n] = {b.line.inFd, static_cast<short>(in | out), 0};
          owner[n++] = i;
        } else {
          fds[n] = {b.line.inFd, in, 0};
          owner[n++] = i;
          if (out) {
            fds[n] = {b.line.outFd, out, 0};
            owner[n++] = i;
          }
        }
      }
    }
    // With no port open there is nothing to watch: sleep until kicked.
    timespec timeout{};
    timespec* wait = nullptr;
    if (anyOpen) {
      double left = std::max(0.0, nextTick - monotonicNowSeconds());
      timeout.tv_sec = static_cast<time_t>(left);
      timeout.tv_nsec = static_cast<long>((left - static_cast<double>(timeout.tv_sec)) * 1e9);
      wait = &timeout;
    }
    int ready = ::ppoll(fds, n, wait, nullptr);
    if (ready < 0 && errno != EINTR) ready = 0;
    if (fds[0].revents & POLLIN) drainEventFd(driver.kickFd);

    std::lock_guard<std::mutex> hold(driver.serviceLock);
    if (driver.stopping.load()) break;
    double now = monotonicNowSeconds();
    if (now >= nextTick) {
      for (PortBlock& b : driver.blocks)
        if (b.bound) tick(b);
      nextTick += kTickSeconds;
      if (now >= nextTick) nextTick = now + kTickSeconds;  // fell behind: no catching up
    }
    for (int i = 0; i < kBlockCount; ++i) {
      short revents = 0;
      // What poll said of a port closed or reopened meanwhile belongs to
      // its old line (whose descriptor number the new one may have taken).
      PortBlock& b = driver.blocks[static_cast<std::size_t>(i)];
      for (nfds_t k = 1; k < n; ++k)
        if (owner[k] == i && ready > 0 && b.openings == openings[i])
          revents = static_cast<short>(revents | fds[k].revents);
      ServicePort(driver, b, revents);
    }
  }
  return nullptr;
}

}  // namespace

bool refreshModemStatus(PortBlock& b) {
  line::ModemLines m = line::modemLines(b.line);
  int was = b.modemStatus.load(std::memory_order_relaxed);
  int now = (m.carrier ? kMsrDcd : 0) | (m.ring ? kMsrRi : 0) | (m.dataSetReady ? kMsrDsr : 0) |
            (m.clearToSend ? kMsrCts : 0);
  // The delta bits say what changed since the previous service, as a UART's
  // do between two reads of its modem status register.
  if ((now ^ was) & kMsrDcd) now |= kMsrDdcd;
  if ((was & kMsrRi) && !(now & kMsrRi)) now |= kMsrTeri;
  if ((now ^ was) & kMsrDsr) now |= kMsrDdsr;
  if ((now ^ was) & kMsrCts) now |= kMsrDcts;
  b.modemStatus.store(now, std::memory_order_release);
  return ((now ^ was) & 0xF0) != 0;
}

void ServicePort(const DriverState& driver, PortBlock& b, short revents) {
  b.ticksSinceService = 0;
  if (!serviced(b)) return;
  bool changed = false;
  b.lineStatus = 0;

  // Receive, no more than the ring has room for: the telnet layer and the CR
  // folding only ever shorten what was read, so nothing read is dropped, and
  // what does not fit stays on the line until the door has read the ring.
  unsigned char buf[kPiece];
  for (int reads = 0; reads < kReadsPerService && !b.line.hungUp; ++reads) {
    int room = b.receive.room();
    if (room == 0) {
      b.receiveHeld.store(true, std::memory_order_release);
      // Unread, a hang-up can show only in poll's answer, which would
      // otherwise report it again at every pass.
      if (revents & (POLLHUP | POLLERR | POLLNVAL)) b.line.hungUp = true;
      break;
    }
    int got = line::read(b.line, buf, std::min(kPiece, room));
    if (got == line::kAgain) {
      // Nothing to read although poll reported an end: the line is gone.
      if (revents & (POLLHUP | POLLERR | POLLNVAL)) b.line.hungUp = true;
      break;
    }
    if (got == line::kHangup) break;
    b.lineStatus |= kLsrDataReady;
    if (storeReceived(b, buf, got)) changed = true;
  }

  // Transmit: the bytes stay counted in the ring until the line took them.
  if (!b.line.hungUp) {
    if (!line::staged(b.line) && b.stagedFromRing == 0 && b.transmit.waiting() > 0 &&
        !outputHeld(b)) {
      // With pacing on, one byte at a time with the pause after each.
      int piece = b.pacingValue != 0 ? 1 : kPiece;
      b.stagedFromRing = b.transmit.peek(buf, piece);
      line::stage(b.line, buf, b.stagedFromRing);
    } else if (b.transmit.waiting() > 0 && outputHeld(b) && b.retryCountdown == 0) {
      b.retryCountdown = 1;
    }
    // Flow control stops the output at once: what of a piece the line has
    // not taken yet waits with the rest, however the piece was started.
    if (line::staged(b.line) && !outputHeld(b)) {
      const bool wasText = b.stagedFromRing > 0;
      const int result = line::flush(b.line);
      // What the line took leaves the ring at once, to the byte, so that the
      // door shows the sysop as much as the caller has, however little.
      const int taken = std::min(line::takeWritten(b.line), b.stagedFromRing);
      if (taken > 0) {
        b.transmit.take(taken);
        b.stagedFromRing -= taken;
        b.sent.fetch_add(taken, std::memory_order_release);
        changed = true;
      }
      if (result == 1 && wasText) {
        b.stagedFromRing = 0;
        if (b.pacingValue != 0) b.pacingCountdown = b.pacingValue;
      }
    }
  }
  if (!line::staged(b.line)) b.lineStatus |= kLsrThre | kLsrTemt;

  countLineErrors(b);
  if (refreshModemStatus(b)) changed = true;
  if (changed) notifyChange(driver);
}

void kick(const DriverState& driver) {
  // Before the thread is made there is no one to wake: whatever starts it
  // kicks it once it runs (needService, the open of a paced line).
  if (!driver.serviceRunning) return;
  signalFd(driver.kickFd);
}

void notifyChange(const DriverState& driver) {
  signalFd(driver.changeFd);
}

bool startService(DriverState& driver) {
  if (driver.serviceRunning) return true;
  driver.stopping.store(false);
  // Signals belong to the main program: a hang-up must interrupt its waits,
  // not this thread's poll. Synchronous faults stay deliverable.
  sigset_t all, previous;
  sigfillset(&all);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&all, sig);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  int err = pthread_create(&driver.serviceThread, nullptr, serviceMain, &driver);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (err != 0) return false;
  driver.serviceRunning = true;
  return true;
}

void stopService(DriverState& driver) {
  if (!driver.serviceRunning) return;
  driver.stopping.store(true);
  kick(driver);
  pthread_join(driver.serviceThread, nullptr);
  driver.serviceRunning = false;
}

}  // namespace serial_driver
