// The serial driver's operations: the port table, claiming a port block, and
// the Com* calls the door makes. None of them waits on the line. The service
// thread (service.cpp) does all reading, and all writing to a UART; ComSend
// writes to an idle line of another kind itself.
#include "driver/serial/serial.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

#include "driver/serial/port_block.h"
#include "platform/clock.h"
#include "platform/signals.h"

namespace serial_driver {
namespace {

// Gives a block the initial contents of a port data area.
void resetBlock(PortBlock& b) {
  b.bound = false;
  b.port = 0;
  b.backingGeneration = 0;
  b.line = line::Line{};
  b.transmit.reset();
  b.receive.reset();
  b.baudCode = b.parity = b.dataBits = b.stopBits = b.lineControl = 0;
  b.open = b.suspended = false;
  b.tickCounter = b.ticksSinceLineEvent = b.ticksSinceService = 0;
  b.breakDebounce = 3;
  b.pacingCountdown = b.retryCountdown = 0;
  b.stagedFromRing = 0;
  b.sent.store(0);
  b.xoffTimeout = 546;
  b.xoffTimer = 0;
  b.pacingTicks = b.pacingValue = 0;
  b.transmitHold = b.ctsFlow = b.xonXoff = b.stoppedByXoff = false;
  b.xonChar = 0x11;
  b.xoffChar = 0x13;
  b.modemStatus.store(0);
  b.lineStatus = 0;
  b.breaks = b.framingErrors = b.parityErrors = b.overruns = 0;
  b.kernelCounts = line::ErrorCounts{};
  b.haveKernelCounts = false;
  b.crashArmed.store(false);
}

// Runs on a crash with async-signal-safe calls only: puts back the terminal
// state of every open line. A forked child (the sysop's shell) leaves the
// door's line alone.
void restoreOnCrash(void* object) {
  DriverState& driver = *static_cast<DriverState*>(object);
  if (::getpid() != driver.ownerPid.load()) return;
  for (PortBlock& b : driver.blocks) {
    if (!b.crashArmed.load()) continue;
    for (int i = 0; i < b.line.savedCount && i < 2; ++i) line::restoreSaved(b.line.saved[i]);
  }
}

// The driver's start-up step, at the first operation that names a port.
void startDriver(DriverState& driver) {
  if (driver.started) return;
  driver.started = true;
  driver.ownerPid.store(::getpid());
  if (driver.kickFd < 0) driver.kickFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (driver.changeFd < 0) driver.changeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

int attach(line::Line& l, int port, const LineBacking& backing) {
  switch (backing.kind) {
    case line::Kind::Device:
      return line::attachDevice(l, DevicePathOf(port, backing));
    case line::Kind::Stdio:
      return line::attachStdio(l);
    case line::Kind::Socket:
      return line::attachSocket(l, backing.socketFd, backing.telnet);
  }
  return EINVAL;
}

void unbind(DriverState& driver, PortBlock& b) {
  if (b.port >= 1) driver.portMap[static_cast<std::size_t>(b.port - 1)] = -1;
  line::detach(b.line);
  resetBlock(b);
}

// Claiming: binds the port to a free block the first time an operation names
// it. A line that cannot be opened is "no UART answers" and leaves the port
// unbound.
ComStatus claim(DriverState& driver, int port, PortBlock*& block) {
  startDriver(driver);
  if (port < 1 || port > kPortCount) return ComStatus::BadPort;
  int index = driver.portMap[static_cast<std::size_t>(port - 1)];
  if (index >= 0) {
    block = &driver.blocks[static_cast<std::size_t>(index)];
    return ComStatus::Ok;
  }
  for (int i = 0; i < kBlockCount; ++i) {
    PortBlock& b = driver.blocks[static_cast<std::size_t>(i)];
    if (b.bound) continue;
    std::lock_guard<std::mutex> hold(driver.serviceLock);
    const std::size_t slot = static_cast<std::size_t>(port - 1);
    if (attach(b.line, port, driver.backings[slot]) != 0) {
      b.line = line::Line{};
      return ComStatus::NoUart;
    }
    b.bound = true;
    b.port = port;
    b.backingGeneration = driver.backingGenerations[slot];
    driver.portMap[slot] = i;
    block = &b;
    return ComStatus::Ok;
  }
  return ComStatus::NoBlock;
}

// Claims the port and requires it open.
ComStatus openPort(DriverState& driver, int port, PortBlock*& block) {
  ComStatus status = claim(driver, port, block);
  if (status != ComStatus::Ok) return status;
  return block->open ? ComStatus::Ok : ComStatus::NotOpen;
}

// Starting the transmitter of an idle line that is no UART: the caller's
// thread writes the text itself, in one write where the line takes it all.
// What the line took counts as sent at once; what it did not take is left
// staged for the service and counted in the ring until it is out (as the
// service's own transmission does), so that the count of sent bytes follows
// the line to the byte. True when the text is dealt with (on the line,
// handed to the service, or the line found hung up). False when the service
// must start it as usual: the port is suspended, output is held, or the
// service still has bytes of its own (telnet answers) to write first.
bool writeDirect(DriverState& driver, PortBlock& b, const unsigned char* bytes, int n) {
  std::lock_guard<std::mutex> hold(driver.serviceLock);
  if (!b.open || b.suspended || b.line.hungUp || line::staged(b.line) || b.stagedFromRing != 0 ||
      b.transmit.waiting() != 0 || outputHeld(b))
    return false;
  line::stage(b.line, bytes, n);
  int result = line::flush(b.line);
  const int taken = line::takeWritten(b.line);
  if (taken > 0) b.sent.fetch_add(taken, std::memory_order_release);
  if (result == 1) return true;
  if (result == line::kHangup) {
    // The carrier drops now, not at the service's next tick, so that the
    // door's next look at the carrier sees it.
    line::discardStaged(b.line);
    refreshModemStatus(b);
    notifyChange(driver);
    return true;
  }
  b.transmit.put(bytes + taken, n - taken);
  b.stagedFromRing = n - taken;
  kick(driver);
  return true;
}

// The service thread starts at its first need: at the open for a UART,
// whose output it paces, and for any other line at the first operation after
// the open that reads, waits or queues, so that a door's first text is on
// the line before the thread is made. Without the thread no line can be
// serviced: every open line is taken as hung up, and the door ends its call
// as after a lost carrier.
void needService(DriverState& driver) {
  if (driver.serviceRunning) return;
  bool anyOpen = false;
  for (const PortBlock& b : driver.blocks) anyOpen = anyOpen || b.open;
  if (!anyOpen) return;
  if (startService(driver)) {
    kick(driver);
    return;
  }
  std::lock_guard<std::mutex> hold(driver.serviceLock);
  for (PortBlock& b : driver.blocks) {
    if (!b.open) continue;
    b.line.hungUp = true;
    refreshModemStatus(b);
  }
  notifyChange(driver);
}

void registerWake(DriverState& driver) {
  if (driver.wakeRegistered || driver.changeFd < 0 || !driver.wake.add) return;
  driver.wakeRegistered = true;
  int fd = driver.changeFd;
  driver.wake.add(fd, [fd] { drainEventFd(fd); });
}

}  // namespace

WakeHooks wakeHooksOf(WakeRegistry& wakes) {
  return WakeHooks{[&wakes](int fd, std::function<void()> onReadable) {
                     wakes.addWakeFd(fd, std::move(onReadable));
                   },
                   [&wakes](int fd) { wakes.removeWakeFd(fd); }};
}

Driver::Driver(WakeHooks wake) : state_(std::make_unique<DriverState>(std::move(wake))) {
  signals::addCrashRestorer(restoreOnCrash, state_.get());
}

Driver::~Driver() {
  ComShutdown();
  signals::removeCrashRestorer(restoreOnCrash, state_.get());
}

ComStatus Driver::ComSetAddress(int port, int base, int irq) {
  DriverState& driver = *state_;
  startDriver(driver);
  if (port < 1 || port > kPortCount) return ComStatus::BadPort;
  if (irq < 0 || irq > 15) return ComStatus::BadIrq;
  driver.portTable[static_cast<std::size_t>(port - 1)] = {base & 0xFFFF, irq};
  return ComStatus::Ok;
}

ComStatus Driver::ComGetAddress(int port, int& base, int& irq) {
  DriverState& driver = *state_;
  startDriver(driver);
  if (port < 1 || port > kPortCount) return ComStatus::BadPort;
  base = driver.portTable[static_cast<std::size_t>(port - 1)].base;
  irq = driver.portTable[static_cast<std::size_t>(port - 1)].irq;
  return ComStatus::Ok;
}

void Driver::ComUsePs2Ports() {
  DriverState& driver = *state_;
  startDriver(driver);
  for (std::size_t i = 0; i < kPs2Bases.size(); ++i) driver.portTable[i + 2].base = kPs2Bases[i];
  for (std::size_t i = 1; i < kPortCount; ++i) driver.portTable[i].irq = kPs2Irq;
}

ComStatus Driver::ComSetBacking(int port, const LineBacking& backing) {
  DriverState& driver = *state_;
  startDriver(driver);
  if (port < 1 || port > kPortCount) return ComStatus::BadPort;
  // Like an address, a new backing takes effect at the port's next ComOpen.
  driver.backings[static_cast<std::size_t>(port - 1)] = backing;
  ++driver.backingGenerations[static_cast<std::size_t>(port - 1)];
  return ComStatus::Ok;
}

ComStatus Driver::ComOpen(int port, int baud, int parity, int stopBits, int dataBits) {
  DriverState& driver = *state_;
  PortBlock* block = nullptr;
  ComStatus status = claim(driver, port, block);
  if (status != ComStatus::Ok) return status;
  PortBlock& b = *block;
  const std::size_t slot = static_cast<std::size_t>(port - 1);

  // A backing changed since the port was bound: take the new line now.
  if (!b.open && b.backingGeneration != driver.backingGenerations[slot]) {
    std::lock_guard<std::mutex> hold(driver.serviceLock);
    line::detach(b.line);
    if (attach(b.line, port, driver.backings[slot]) != 0) {
      unbind(driver, b);
      return ComStatus::NoUart;
    }
    b.backingGeneration = driver.backingGenerations[slot];
  }

  const BaudCode* rate = findBaud(baud);
  if (rate == nullptr) return ComStatus::BadBaud;
  if (parity < 0 || parity > 4) return ComStatus::BadParity;
  if (stopBits != 1 && stopBits != 2) return ComStatus::BadStopBits;
  if (dataBits < 5 || dataBits > 8) return ComStatus::BadDataBits;

  {
    std::lock_guard<std::mutex> hold(driver.serviceLock);
    line::Format format{rate->rate, parity, dataBits, stopBits};
    if (line::configure(b.line, format) != 0) {
      line::restore(b.line);
      b.open = false;
      return ComStatus::NoUart;
    }
    b.baudCode = baud;
    b.parity = parity;
    b.dataBits = dataBits;
    b.stopBits = stopBits;
    b.lineControl =
        kParityBits[static_cast<std::size_t>(parity)] + (stopBits - 1) * 4 + (dataBits - 5);
    b.suspended = false;
    b.sent.store(0);
    b.breaks = b.framingErrors = b.parityErrors = b.overruns = 0;
    b.ticksSinceLineEvent = 0;
    b.pacingTicks = 0;
    b.pacingCountdown = 0;
    b.haveKernelCounts = false;
    b.transmit.reset();
    b.receive.reset();
    b.stagedFromRing = 0;
    line::discardStaged(b.line);
    // A UART reports its modem lines; every other line is written directly.
    b.directWrite = !b.line.hasModemLines;
    b.receiveHeld.store(false);
    // The first reading of the modem lines has no changes to report.
    b.modemStatus.store(0);
    refreshModemStatus(b);
    b.modemStatus.store(b.modemStatus.load() & 0xF0);
    b.open = true;
    ++b.openings;
    b.crashArmed.store(b.line.savedCount > 0);
  }
  if (!b.directWrite && !startService(driver)) {
    ComClose(port);
    return ComStatus::NoUart;
  }
  registerWake(driver);
  kick(driver);
  return ComStatus::Ok;
}

ComStatus Driver::ComSend(int port, std::string_view text) {
  DriverState& driver = *state_;
  PortBlock* b = nullptr;
  ComStatus status = openPort(driver, port, b);
  if (status != ComStatus::Ok) return status;
  if (text.empty()) return ComStatus::Ok;
  if (text.size() > static_cast<std::size_t>(b->transmit.room())) return ComStatus::NoRoom;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const int n = static_cast<int>(text.size());
  bool wasEmpty = b->transmit.waiting() == 0;
  if (wasEmpty && b->directWrite && writeDirect(driver, *b, bytes, n)) {
    needService(driver);
    return ComStatus::Ok;
  }
  b->transmit.put(bytes, n);
  needService(driver);
  // A running transmission carries on by itself; an idle one is started now.
  if (wasEmpty) kick(driver);
  return ComStatus::Ok;
}

std::string Driver::ComRead(int port, int n, ComStatus& status) {
  DriverState& driver = *state_;
  PortBlock* b = nullptr;
  status = openPort(driver, port, b);
  if (status != ComStatus::Ok) return {};
  needService(driver);
  // n counts as unsigned: a negative n asks for more than the limit.
  int want = n == 0 ? 1 : (n < 0 ? kMaxRead : std::min(n, kMaxRead));
  unsigned char buf[kMaxRead];
  int got = b->receive.peek(buf, want);
  b->receive.take(got);
  // The service stopped reading when the ring was full; half empty, it may
  // go on (its tick would otherwise be the first to look).
  if (got > 0 && b->receive.waiting() <= kRingSize / 2 &&
      b->receiveHeld.exchange(false, std::memory_order_acq_rel))
    kick(driver);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(got));
}

ComStatus Driver::ComInCount(int port, int& count) {
  PortBlock* b = nullptr;
  ComStatus status = openPort(*state_, port, b);
  if (status != ComStatus::Ok) return status;
  needService(*state_);
  count = b->receive.waiting();
  return ComStatus::Ok;
}

ComStatus Driver::ComOutStatus(int port, int& sent, int& pending) {
  PortBlock* b = nullptr;
  ComStatus status = openPort(*state_, port, b);
  if (status != ComStatus::Ok) return status;
  sent = b->sent.exchange(0, std::memory_order_acq_rel);
  pending = b->transmit.waiting();
  return ComStatus::Ok;
}

ComStatus Driver::ComModemBits(int port, ModemBits& bits) {
  PortBlock* b = nullptr;
  ComStatus status = openPort(*state_, port, b);
  if (status != ComStatus::Ok) return status;
  int msr = b->modemStatus.load(std::memory_order_acquire);
  auto bit = [msr](int mask) { return (msr & mask) ? 1 : 0; };
  bits.dcd = bit(kMsrDcd);
  bits.ri = bit(kMsrRi);
  bits.dsr = bit(kMsrDsr);
  bits.cts = bit(kMsrCts);
  bits.ddcd = bit(kMsrDdcd);
  bits.teri = bit(kMsrTeri);
  bits.ddsr = bit(kMsrDdsr);
  bits.dcts = bit(kMsrDcts);
  return ComStatus::Ok;
}

ComStatus Driver::ComSuspend(int port) {
  DriverState& driver = *state_;
  PortBlock* b = nullptr;
  ComStatus status = openPort(driver, port, b);
  if (status != ComStatus::Ok) return status;
  needService(driver);
  std::lock_guard<std::mutex> hold(driver.serviceLock);
  b->suspended = true;
  return ComStatus::Ok;
}

ComStatus Driver::ComResume(int port) {
  DriverState& driver = *state_;
  PortBlock* b = nullptr;
  ComStatus status = openPort(driver, port, b);
  if (status != ComStatus::Ok) return status;
  needService(driver);
  {
    std::lock_guard<std::mutex> hold(driver.serviceLock);
    b->suspended = false;
  }
  // The next pass collects what arrived and restarts a stalled transmission.
  kick(driver);
  return ComStatus::Ok;
}

ComStatus Driver::ComClose(int port) {
  DriverState& driver = *state_;
  PortBlock* b = nullptr;
  ComStatus status = openPort(driver, port, b);
  if (status != ComStatus::Ok) return status;
  {
    std::lock_guard<std::mutex> hold(driver.serviceLock);
    b->crashArmed.store(false);
    line::restore(b->line);
    b->open = false;
    ++b->openings;
    b->suspended = false;
  }
  kick(driver);
  return ComStatus::Ok;
}

ComStatus Driver::ComFlowControl(int port, bool xonXoff, bool cts) {
  DriverState& driver = *state_;
  PortBlock* b = nullptr;
  ComStatus status = openPort(driver, port, b);
  if (status != ComStatus::Ok) return status;
  needService(driver);
  {
    std::lock_guard<std::mutex> hold(driver.serviceLock);
    b->xonXoff = xonXoff;
    b->ctsFlow = cts;
    b->stoppedByXoff = false;
  }
  kick(driver);
  return ComStatus::Ok;
}

ComStatus Driver::ComLineCounters(int port, LineCounters& counters) {
  DriverState& driver = *state_;
  PortBlock* b = nullptr;
  ComStatus status = openPort(driver, port, b);
  if (status != ComStatus::Ok) return status;
  needService(driver);
  std::lock_guard<std::mutex> hold(driver.serviceLock);
  counters.breaks = b->breaks;
  counters.framing = b->framingErrors;
  counters.parity = b->parityErrors;
  counters.overruns = b->overruns;
  return ComStatus::Ok;
}

void Driver::ComWaitChange(double timeoutSeconds) {
  // Real time on purpose: the driver's line runs on the wall, whatever clock
  // the door's own accounting uses.
  timespec ts{};
  double left = std::max(0.0, timeoutSeconds);
  ts.tv_sec = static_cast<time_t>(left);
  ts.tv_nsec = static_cast<long>((left - static_cast<double>(ts.tv_sec)) * 1e9);
  needService(*state_);
  int fd = state_->changeFd;
  if (fd < 0) {
    ::ppoll(nullptr, 0, &ts, nullptr);
    return;
  }
  pollfd p{fd, POLLIN, 0};
  // An interrupted wait returns at once: the signal may be a hang-up the
  // caller has to look at.
  if (::ppoll(&p, 1, &ts, nullptr) > 0) drainEventFd(fd);
}

int Driver::ComChangeFd() {
  startDriver(*state_);
  needService(*state_);
  return state_->changeFd;
}

void Driver::ComShutdown() {
  DriverState& driver = *state_;
  if (!driver.started || ::getpid() != driver.ownerPid.load()) return;
  stopService(driver);
  {
    std::lock_guard<std::mutex> hold(driver.serviceLock);
    for (PortBlock& b : driver.blocks) {
      b.crashArmed.store(false);
      if (b.open) line::restore(b.line);
      if (b.bound) unbind(driver, b);
    }
    driver.portMap.fill(-1);
  }
  if (driver.wakeRegistered) {
    if (driver.wake.remove) driver.wake.remove(driver.changeFd);
    driver.wakeRegistered = false;
  }
  for (int* fd : {&driver.kickFd, &driver.changeFd}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  driver.started = false;
}

}  // namespace serial_driver

std::string DevicePathOf(int port, const LineBacking& backing) {
  if (!backing.devicePath.empty()) return backing.devicePath;
  return "/dev/ttyS" + std::to_string(port - 1);
}
