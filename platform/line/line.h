// What backs a serial port number on Linux: a terminal device (a real serial
// port or a pseudo-terminal), the caller's connection on standard input and
// output, or an inherited TCP socket with the telnet layer. The serial
// driver reads and writes through these, under its service lock; every
// descriptor is used non-blocking, so nothing here waits on the line.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

#include "platform/line/telnet.h"

namespace line {

enum class Kind { Device, Stdio, Socket };

// The line format of an open: rate in bits per second, parity 0 none, 1 odd,
// 2 even, 3 mark, 4 space; 5 to 8 data bits; 1 or 2 stop bits.
struct Format {
  int rate = 9600;
  int parity = 0;
  int dataBits = 8;
  int stopBits = 1;
};

// What must be put back on one terminal. Plain data, so that a crash handler
// can restore it with async-signal-safe calls only.
struct SavedTerminal {
  int fd = -1;
  bool hasTermios = false;
  termios tio{};
  bool hasModemLines = false;
  int modemLines = 0;
  // A device's HUPCL stays off when it is put back, so that leaving the door
  // does not hang up the board's caller; a board's stdio is put back as found.
  bool keepHangupOff = false;
};

struct ModemLines {
  bool carrier = false, ring = false, dataSetReady = false, clearToSend = false;
};

// Cumulative counts the kernel keeps for a real serial port.
struct ErrorCounts {
  unsigned breaks = 0, framing = 0, parity = 0, overruns = 0;
};

struct Line {
  Kind kind = Kind::Device;
  int inFd = -1;
  int outFd = -1;
  bool ownsIn = false;  // descriptors this layer opened (and closes)
  bool ownsOut = false;
  bool inIsSocket = false;   // read with recv, so no file flags are changed
  bool outIsSocket = false;  // written with send(MSG_NOSIGNAL)
  bool inBlocking = false;   // a shared descriptor that cannot be reopened
  bool outBlocking = false;  // non-blocking; written in small pieces
  bool hasModemLines = false;
  bool hungUp = false;
  bool telnetOn = false;
  bool foldCr = false;
  bool oneTerminal = false;     // Stdio: fd 0 and fd 1 are the same terminal
  bool pseudoTerminal = false;  // Stdio: that terminal is a pseudo-terminal (no modem lines)
  telnet::Receiver telnet;
  telnet::CrFolder cr;
  // Encoded bytes on their way to the descriptor: the door's text and the
  // telnet layer's answers, which the door queues whether the caller reads
  // or not. A caller who makes it hold more than kMostStaged unsent bytes
  // is cut off (hungUp): his negotiation would otherwise make the door hold
  // whatever he sends.
  std::string staging;
  std::size_t stagingSent = 0;
  // The door's text in the staging: its encoded bytes [dataStart, dataEnd),
  // of which those before dataCounted are written and counted in dataTaken
  // as the door's bytes (a doubled IAC counts once, when both halves are
  // out). The rest of the staging is the telnet layer's answers.
  std::size_t dataStart = 0;
  std::size_t dataEnd = 0;
  std::size_t dataCounted = 0;
  int dataTaken = 0;
  SavedTerminal saved[2];
  int savedCount = 0;
};

// Attaching finds out whether the line is there at all: 0, or the errno of
// the failure. Nothing about the line is changed yet.
int attachDevice(Line& line, const std::string& path);
int attachStdio(Line& line);
int attachSocket(Line& line, int fd, bool telnet);

// Saves the terminal state (on the first call after attaching) and programs
// the line: raw, the format, HUPCL off, DTR and RTS raised. 0 or an errno.
int configure(Line& line, const Format& format);
// Puts back the saved terminal state, HUPCL left off so that the board keeps
// its caller, and DTR and RTS as they were found.
void restore(Line& line);
// The same for one saved terminal, with async-signal-safe calls only.
void restoreSaved(const SavedTerminal& saved);
// Closes what attaching opened (after clearing HUPCL, so the close does not
// hang up the caller) and forgets the line.
void detach(Line& line);

// Many times the largest text the door stages at once (a transmit ring of
// 8 KiB with every byte an IAC) and the answers to any honest negotiation.
inline constexpr std::size_t kMostStaged = 64 * 1024;

inline constexpr int kAgain = -1;   // nothing to read or no room to write
inline constexpr int kHangup = -2;  // end of file, hang-up or a failed write

// Reads what the line has into buf and returns the data bytes left after the
// telnet layer and the CR folding (0 when everything read was protocol),
// kAgain or kHangup.
int read(Line& line, unsigned char* buf, int cap);
// Encodes bytes of the door's text for the line (IAC doubled under telnet)
// into the staging. One text at a time: the previous one must be out
// (nothing of it left in dataTaken's future) before the next is staged.
void stage(Line& line, const unsigned char* bytes, int n);
// How many bytes of the staged text the line has taken since the last call
// (counted as the door's bytes, before encoding), and starts the count again.
inline int takeWritten(Line& line) {
  int n = line.dataTaken;
  line.dataTaken = 0;
  return n;
}
inline bool staged(const Line& line) {
  return line.stagingSent < line.staging.size();
}
// Forgets everything staged (a new open, a line found gone).
inline void discardStaged(Line& line) {
  line.staging.clear();
  line.stagingSent = 0;
  line.dataStart = line.dataEnd = line.dataCounted = 0;
  line.dataTaken = 0;
}
// Writes staged bytes: 1 when all are out, kAgain when the line took only
// part, kHangup on a failed write. What of the door's text went out, to the
// byte, is added to dataTaken (takeWritten) in every case.
int flush(Line& line);

// Carrier from the modem lines where the device has them, otherwise present
// until the line hangs up.
ModemLines modemLines(Line& line);
// False when the line keeps no such counts.
bool errorCounts(Line& line, ErrorCounts& counts);

// termios speed constant for a rate, or B0 for rates termios has no name for
// (those are set through termios2).
speed_t speedFor(int rate);
// Sets an arbitrary rate; 0 or an errno.
int setCustomSpeed(int fd, int rate);

}  // namespace line
