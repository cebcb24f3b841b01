// The serial driver: 16 port numbers, two port blocks with 8192-byte receive
// and transmit rings, serviced by one background thread (the interrupt side).
// None of these operations blocks, except ComWaitChange, which exists so that
// callers can wait for the driver instead of spinning.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/line/line.h"

// Status codes. The numbers reach the caller's screen ("Error -9 opening comm
// port"), so each keeps its value.
enum class ComStatus : int {
  Ok = 0,
  BadPort = -1,      // port number outside 1 to 16
  BadBaud = -2,      // baud code not in the table
  BadParity = -3,    // parity code above 4
  BadStopBits = -4,  // stop bits neither 1 nor 2
  BadDataBits = -5,  // data bits outside 5 to 8
  NotOpen = -7,      // the port is not open
  NoRoom = -8,       // the text does not fit the transmit ring; nothing queued
  NoUart = -9,       // no line answers for the port
  BadIrq = -14,      // IRQ above 15
  NoBlock = -26,     // both port blocks are bound to other ports
};

// The number a status is shown and stored as.
constexpr int codeNumber(ComStatus status) {
  return static_cast<int>(status);
}
// Writes the number (what a failed test shows).
std::ostream& operator<<(std::ostream& out, ComStatus status);

inline constexpr int kRingSize = 8192;

struct ModemBits {
  int dcd = 0, ri = 0, dsr = 0, cts = 0, ddcd = 0, teri = 0, ddsr = 0, dcts = 0;
};

// What backs a port number on Linux; the default is the terminal device
// /dev/ttyS{port-1}. Like an address, a backing takes effect at the port's
// next ComOpen: a bound port that is not open changes to the new line there
// (-9 and unbound when it cannot be opened); an open port keeps its line.
// Device: a real serial port or a pseudo-terminal, raw, with the format of
// the open. Stdio: fd 0 and fd 1, raw while open if they are terminals; CR NUL
// and CR LF are read as CR. Socket: an inherited connected TCP socket, with
// the telnet layer unless `telnet` is false; CR NUL and CR LF read as CR.
struct LineBacking {
  line::Kind kind = line::Kind::Device;
  std::string devicePath;  // Device: empty means /dev/ttyS{port-1}
  int socketFd = -1;       // Socket: an inherited, connected TCP socket
  bool telnet = true;      // Socket: run the telnet layer
};

// The device a Device backing opens for a port: its path, else /dev/ttyS{port-1}.
std::string DevicePathOf(int port, const LineBacking& backing);

// The port's error counters, 8 bits each and wrapping, as the service counts
// them: breaks, framing errors, parity errors, and the overruns a real
// serial port reports (a full receive ring drops nothing).
struct LineCounters {
  int breaks = 0, framing = 0, parity = 0, overruns = 0;
};

namespace serial_driver {

// Where the driver registers its change descriptor so that the door's idle
// waits wake on the driver's changes. Empty hooks register nothing.
struct WakeHooks {
  std::function<void(int fd, std::function<void()> onReadable)> add;
  std::function<void(int fd)> remove;
};
// The hooks that register with a wake registry (the door's, which its idle
// waits poll).
WakeHooks wakeHooksOf(WakeRegistry& wakes);

struct DriverState;

// One driver: its port table, its two port blocks and the service thread
// that moves their bytes. Instances are independent of each other; each
// restores the lines it changed when it is destroyed (and, through its crash
// restorer, when the process dies of a fault). A forked child's copy leaves
// the parent's lines alone.
class Driver {
 public:
  explicit Driver(WakeHooks wake);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;
  Driver(Driver&&) = delete;
  Driver& operator=(Driver&&) = delete;

  ComStatus ComSetAddress(int port, int base, int irq);
  ComStatus ComOpen(int port, int baud, int parity, int stopBits, int dataBits);
  // Queues all of the text or none (-8). On a line that is no UART (a
  // pseudo-terminal, stdio, a socket) with nothing queued, the calling thread
  // writes it at once, in one write where the line takes it all; what the
  // line does not take then waits in the ring for the service, counted as
  // pending like any queued text. Sent bytes (ComOutStatus) count what the
  // line took, to the byte, as it takes it.
  ComStatus ComSend(int port, std::string_view text);
  // A full receive ring leaves what the caller sends on the line (the
  // kernel's buffer, then his own flow control) until the door reads.
  std::string ComRead(int port, int n, ComStatus& status);
  ComStatus ComInCount(int port, int& count);
  ComStatus ComOutStatus(int port, int& sent, int& pending);
  ComStatus ComModemBits(int port, ModemBits& bits);
  ComStatus ComSuspend(int port);
  ComStatus ComResume(int port);
  ComStatus ComClose(int port);
  void ComUsePs2Ports();
  // Switches the flow control the service honours: XON/XOFF from the
  // caller, and CTS from a line with modem lines. Both start off, and the
  // door leaves them so; a program that sets one gets output that stops at
  // once when the caller (or his modem) says so, to the character the line
  // took, and goes on when he lets it.
  ComStatus ComFlowControl(int port, bool xonXoff, bool cts);
  ComStatus ComSetBacking(int port, const LineBacking& backing);
  // Blocks until the driver's counts change (bytes received or sent, carrier
  // changed) or timeoutSeconds of real time pass (not the door's clock, which
  // a test may have stopped). Returns at once if a change is pending, and
  // early when a signal arrives, so that a hang-up is seen at once. The
  // change descriptor is also registered through the wake hooks from the
  // first open on, so theClock().idle() wakes on the same changes.
  void ComWaitChange(double timeoutSeconds);
  // An eventfd that becomes readable on the same changes (for poll-based waits).
  int ComChangeFd();
  // The port's entry in the PortTable.
  ComStatus ComGetAddress(int port, int& base, int& irq);
  ComStatus ComLineCounters(int port, LineCounters& counters);
  // Restores every line the driver changed, unbinds every port and stops the
  // service thread; the next operation starts the driver afresh. The
  // destructor does the same.
  void ComShutdown();

 private:
  std::unique_ptr<DriverState> state_;
};

}  // namespace serial_driver
