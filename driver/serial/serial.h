// The serial driver: 16 port numbers, two port blocks with 8192-byte receive
// and transmit rings, serviced by one background thread (the interrupt side).
// None of these operations blocks, except ComWaitChange, which exists so that
// callers can wait for the driver instead of spinning.
#pragma once

#include <string>
#include <string_view>

// Status codes.
inline constexpr int kComOk = 0;
inline constexpr int kComBadPort = -1;
inline constexpr int kComBadBaud = -2;
inline constexpr int kComBadParity = -3;
inline constexpr int kComBadStopBits = -4;
inline constexpr int kComBadDataBits = -5;
inline constexpr int kComNotOpen = -7;
inline constexpr int kComNoRoom = -8;
inline constexpr int kComNoUart = -9;
inline constexpr int kComBadIrq = -14;
inline constexpr int kComNoBlock = -26;

inline constexpr int kRingSize = 8192;

int ComSetAddress(int port, int base, int irq);
int ComOpen(int port, int baud, int parity, int stopBits, int dataBits);
// Queues all of the text or none (-8). On a line that is no UART (a
// pseudo-terminal, stdio, a socket) with nothing queued, the calling thread
// writes it at once; what the line does not take then waits in the ring for
// the service, counted as pending like any queued text.
int ComSend(int port, std::string_view text);
// A full receive ring leaves what the caller sends on the line (the
// kernel's buffer, then his own flow control) until the door reads.
std::string ComRead(int port, int n, int& status);
int ComInCount(int port, int& count);
int ComOutStatus(int port, int& sent, int& pending);

struct ModemBits {
  int dcd = 0, ri = 0, dsr = 0, cts = 0, ddcd = 0, teri = 0, ddsr = 0, dcts = 0;
};
int ComModemBits(int port, ModemBits& bits);
int ComSuspend(int port);
int ComResume(int port);
int ComClose(int port);
void ComUsePs2Ports();

// What backs a port number on Linux; the default is the terminal device
// /dev/ttyS{port-1}. Like an address, a backing takes effect at the port's
// next ComOpen: a bound port that is not open changes to the new line there
// (-9 and unbound when it cannot be opened); an open port keeps its line.
// Device: a real serial port or a pseudo-terminal, raw, with the format of
// the open. Stdio: fd 0 and fd 1, raw while open if they are terminals; CR NUL
// and CR LF are read as CR. Socket: an inherited connected TCP socket, with
// the telnet layer unless `telnet` is false; CR NUL and CR LF read as CR.
struct LineBacking {
  enum class Kind { Device, Stdio, Socket } kind = Kind::Device;
  std::string devicePath;  // Device: empty means /dev/ttyS{port-1}
  int socketFd = -1;       // Socket: an inherited, connected TCP socket
  bool telnet = true;      // Socket: run the telnet layer
};
int ComSetBacking(int port, const LineBacking& backing);

// Blocks until the driver's counts change (bytes received or sent, carrier
// changed) or timeoutSeconds of real time pass (not the door's clock, which a
// test may have stopped). Returns at once if a change is pending, and early
// when a signal arrives, so that a hang-up is seen at once. The change
// descriptor is also registered with addWakeFd from the first open on, so
// theClock().idle() wakes on the same changes.
void ComWaitChange(double timeoutSeconds);
// An eventfd that becomes readable on the same changes (for poll-based waits).
int ComChangeFd();

// The port's entry in the PortTable.
int ComGetAddress(int port, int& base, int& irq);

// The port's error counters, 8 bits each and wrapping, as the service counts
// them: breaks, framing errors, parity errors, and the overruns a real
// serial port reports (a full receive ring drops nothing).
struct LineCounters {
  int breaks = 0, framing = 0, parity = 0, overruns = 0;
};
int ComLineCounters(int port, LineCounters& counters);

// Restores every line the driver changed and stops the service thread; runs
// at program exit, on a fatal signal and from tests.
void ComShutdown();
