// The serial driver's own state: the port table, the two port blocks with
// their rings, and the service thread that stands in for the interrupt side.
// Shared by the operations (serial.cpp) and the service (service.cpp) only.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "driver/serial/serial.h"
#include "platform/line/line.h"

namespace serial_driver {

inline constexpr int kPortCount = 16;
inline constexpr int kBlockCount = 2;
inline constexpr int kMaxRead = 1024;
inline constexpr double kTickSeconds = 0.055;  // the PC timer tick, 18.2 a second

struct BaudCode {
  int code;  // as the callers pass it: the rate, or minus the rate / 100
  int rate;
  int divisor;
};
inline constexpr std::array<BaudCode, 18> kBaudCodes = {{
    {50, 50, 2304},
    {75, 75, 1536},
    {110, 110, 1047},
    {134, 134, 859},
    {150, 150, 768},
    {300, 300, 384},
    {600, 600, 192},
    {1200, 1200, 96},
    {1800, 1800, 64},
    {2000, 2000, 57},
    {2400, 2400, 48},
    {4800, 4800, 24},
    {9600, 9600, 12},
    {14400, 14400, 8},
    {19200, 19200, 6},
    {-384, 38400, 3},
    {-576, 57600, 2},
    {-1152, 115200, 1},
}};
inline constexpr const BaudCode* findBaud(int code) {
  for (const BaudCode& row : kBaudCodes)
    if (row.code == code) return &row;
  return nullptr;
}

struct PortAddress {
  int base;
  int irq;
};
inline constexpr std::array<PortAddress, kPortCount> kPortTableStart = {{
    {0x3F8, 4},
    {0x2F8, 3},
    {0x3E8, 4},
    {0x2E8, 3},
    {0x3F8, 4},
    {0x2F8, 4},
    {0x3E8, 4},
    {0x2E8, 4},
    {0x3F8, 4},
    {0x3F8, 4},
    {0x3F8, 4},
    {0x3F8, 4},
    {0x3F8, 4},
    {0x3F8, 4},
    {0x3F8, 4},
    {0x3F8, 4},
}};
// The PS/2 serial ports: bases of ports 3 to 8; ports 2 to 16 take IRQ 3.
inline constexpr std::array<int, 6> kPs2Bases = {0x3220, 0x3228, 0x4220, 0x4228, 0x5220, 0x5228};
inline constexpr int kPs2Irq = 3;

// Line control parity bits by parity code: none, odd, even, mark, space.
inline constexpr std::array<int, 5> kParityBits = {0x00, 0x08, 0x18, 0x28, 0x38};

// Modem status register bits, most significant first.
inline constexpr int kMsrDcd = 0x80, kMsrRi = 0x40, kMsrDsr = 0x20, kMsrCts = 0x10;
inline constexpr int kMsrDdcd = 0x08, kMsrTeri = 0x04, kMsrDdsr = 0x02, kMsrDcts = 0x01;
// Line status register bits.
inline constexpr int kLsrDataReady = 0x01, kLsrOverrun = 0x02, kLsrParity = 0x04,
                     kLsrFraming = 0x08, kLsrBreak = 0x10, kLsrThre = 0x20, kLsrTemt = 0x40;

// A ring of kRingSize bytes with one producer and one consumer. The count,
// not the positions, tells empty from full, so all 8192 bytes are usable.
// The producer owns writePos and publishes bytes by adding to count
// (release); the consumer owns readPos, observes count (acquire) before it
// copies and gives the space back by subtracting (release). Neither side
// ever blocks. reset() is for the main program while the service leaves the
// port alone (closed or under the service lock).
struct Ring {
  std::array<unsigned char, kRingSize> bytes{};
  std::atomic<int> count{0};
  int readPos = 0;   // consumer's
  int writePos = 0;  // producer's

  int waiting() const { return count.load(std::memory_order_acquire); }
  int room() const { return kRingSize - waiting(); }
  // Producer: n must not exceed room().
  void put(const unsigned char* in, int n) {
    int first = std::min(n, kRingSize - writePos);
    std::memcpy(&bytes[static_cast<std::size_t>(writePos)], in, static_cast<std::size_t>(first));
    std::memcpy(&bytes[0], in + first, static_cast<std::size_t>(n - first));
    writePos = (writePos + n) % kRingSize;
    count.fetch_add(n, std::memory_order_release);
  }
  // Consumer: copies up to max of the oldest bytes without taking them.
  int peek(unsigned char* out, int max) const {
    int n = std::min(max, waiting());
    int first = std::min(n, kRingSize - readPos);
    std::memcpy(out, &bytes[static_cast<std::size_t>(readPos)], static_cast<std::size_t>(first));
    std::memcpy(out + first, &bytes[0], static_cast<std::size_t>(n - first));
    return n;
  }
  // Consumer: takes n bytes that peek() returned.
  void take(int n) {
    readPos = (readPos + n) % kRingSize;
    count.fetch_sub(n, std::memory_order_release);
  }
  void reset() {
    count.store(0, std::memory_order_release);
    readPos = writePos = 0;
  }
};

// One port data area.
//
// Ownership. The main program (the Com* operations) owns the transmit ring's
// write side and the receive ring's read side, and alone changes the
// binding, the line, the format fields and the open and suspended flags; it
// changes those only while it holds DriverState::serviceLock. The service thread
// owns the transmit ring's read side, the receive ring's write side, the
// staged output, the tick fields, the line and modem status and the error
// counters, and touches the port only while it holds serviceLock. ComSend's
// direct write to an idle line borrows the staged output and the modem status
// under serviceLock too, and only while the transmit ring is empty and the
// staging holds nothing, so the service has nothing of its own in flight.
// Lock-free between the two: the ring counts, `sent`, `modemStatus` and
// `receiveHeld`. Nothing done under serviceLock may block: every descriptor
// of a line is non-blocking.
struct PortBlock {
  // Binding.
  bool bound = false;
  int port = 0;
  unsigned backingGeneration = 0;  // of the backing the line was attached with
  line::Line line;

  Ring transmit;
  Ring receive;

  // Set at open.
  int baudCode = 0;
  int parity = 0;
  int dataBits = 0;
  int stopBits = 0;
  int lineControl = 0;
  bool open = false;
  bool suspended = false;
  unsigned openings = 0;  // counts opens and closes, for the service's poll

  // Ticks (the service thread's).
  std::uint16_t tickCounter = 0;
  std::uint16_t ticksSinceLineEvent = 0;
  std::uint16_t breakDebounce = 3;
  std::uint16_t ticksSinceService = 0;
  std::uint16_t pacingCountdown = 0;
  std::uint16_t retryCountdown = 0;

  // Transmit state (the service thread's): how many ring bytes the staged
  // output holds; they leave the ring only once they are on the line.
  int stagedFromRing = 0;
  std::atomic<int> sent{0};  // bytes written since the last ComOutStatus

  // The switches this program leaves off, with their initial values.
  std::uint16_t xoffTimeout = 546;
  std::uint16_t xoffTimer = 0;
  std::uint8_t pacingTicks = 0;
  std::uint8_t pacingValue = 0;
  bool transmitHold = false;
  bool ctsFlow = false;
  bool xonXoff = false;
  unsigned char xonChar = 0x11;
  unsigned char xoffChar = 0x13;
  bool stoppedByXoff = false;

  // Status as the last service saw it.
  std::atomic<int> modemStatus{0};
  int lineStatus = 0;

  // Error counters, wrapping at 8 bits.
  std::uint8_t breaks = 0;
  std::uint8_t framingErrors = 0;
  std::uint8_t parityErrors = 0;
  std::uint8_t overruns = 0;
  line::ErrorCounts kernelCounts;  // last cumulative counts of a real port
  bool haveKernelCounts = false;

  // Whether the crash restorer may put this line back now.
  std::atomic<bool> crashArmed{false};

  // A line that is no real serial port (a pseudo-terminal, stdio, a socket)
  // is written by the caller's own thread while nothing waits in the ring:
  // the write that returns has put the character on the line, so the ring
  // and the service thread are needed only when the line is full. A UART
  // stays paced by the service. Set at open.
  bool directWrite = false;
  // The receive ring was full when the service last looked: what the caller
  // sent since waits on the line (the kernel's buffer, then the caller's own
  // flow control), nothing is dropped. ComRead wakes the service once the
  // ring has room again.
  std::atomic<bool> receiveHeld{false};
};

// Whether one of the switches holds the output; none of them is ever set by
// this program, but the service honours them all, so that a door that sets
// one gets the hold it asked for. The caller holds serviceLock.
inline bool outputHeld(const PortBlock& b) {
  if (b.transmitHold || b.pacingCountdown != 0) return true;
  if (b.ctsFlow && !(b.modemStatus.load(std::memory_order_relaxed) & kMsrCts)) return true;
  if (b.xonXoff && b.stoppedByXoff) return true;
  return false;
}

// One driver's state. The Driver object owns it; the service thread gets a
// pointer to it when it starts and reaches nothing else.
struct DriverState {
  explicit DriverState(WakeHooks hooks) : wake(std::move(hooks)) {}

  std::array<PortAddress, kPortCount> portTable = kPortTableStart;
  std::array<int, kPortCount> portMap{-1, -1, -1, -1, -1, -1, -1, -1,
                                      -1, -1, -1, -1, -1, -1, -1, -1};
  std::array<LineBacking, kPortCount> backings{};
  std::array<unsigned, kPortCount> backingGenerations{};
  std::array<PortBlock, kBlockCount> blocks;

  bool started = false;
  // The process that started the driver: a forked child's copy of the
  // state leaves the parent's lines alone, at its exit and on its crash.
  std::atomic<pid_t> ownerPid{0};

  // Held by the service thread for each pass over the ports, and by the main
  // program while it changes a binding, a line or the open and suspended flags.
  std::mutex serviceLock;
  bool serviceRunning = false;
  pthread_t serviceThread{};
  std::atomic<bool> stopping{false};
  int kickFd = -1;    // eventfd: wakes the service thread
  int changeFd = -1;  // eventfd: the counts changed (received, sent, carrier)

  WakeHooks wake;
  bool wakeRegistered = false;
};

// Service side (service.cpp).
bool startService(DriverState& driver);
void stopService(DriverState& driver);
void kick(const DriverState& driver);
void notifyChange(const DriverState& driver);
// Runs one port's service; the caller holds serviceLock.
void ServicePort(const DriverState& driver, PortBlock& block, short revents);
// Reads the modem lines into the block's modem status (the caller holds serviceLock).
bool refreshModemStatus(PortBlock& block);
// Empties an eventfd (non-blocking), so that it wakes no wait until the next
// signal.
void drainEventFd(int fd);

}  // namespace serial_driver
