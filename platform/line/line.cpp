#include "platform/line/line.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace line {
namespace {

struct SpeedRow {
  int rate;
  speed_t speed;  // B0: no termios constant, set through termios2
};
constexpr std::array<SpeedRow, 18> kSpeeds = {{
    {50, B50},
    {75, B75},
    {110, B110},
    {134, B134},
    {150, B150},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {1800, B1800},
    {2000, B0},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {14400, B0},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
}};

constexpr int kModemOutputs = TIOCM_DTR | TIOCM_RTS;
// A descriptor the board shares with us that cannot be made non-blocking on
// its own is written in pieces this small, which a ready pipe or terminal
// always takes without blocking.
constexpr std::size_t kSharedWritePiece = 512;

// Bytes already written that the staging keeps in front of the rest until
// it is compacted.
constexpr std::size_t kCompactAfter = 16 * 1024;

// Forgets what waits for a line that is gone, memory included.
void dropStaging(Line& line) {
  std::string().swap(line.staging);
  line.stagingSent = 0;
  line.dataStart = line.dataEnd = line.dataCounted = 0;
}

// Counts what of the door's text the writes so far have put on the line. A
// doubled IAC counts once both of its bytes are out: the caller's telnet has
// not got the character before.
void countWritten(Line& line) {
  const std::size_t upTo = std::min(line.stagingSent, line.dataEnd);
  std::size_t at = std::max(line.dataCounted, line.dataStart);
  if (at >= upTo) return;
  int taken = 0;
  if (!line.telnetOn) {
    taken = static_cast<int>(upTo - at);
    at = upTo;
  } else {
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.staging.data());
    while (at < upTo) {
      if (bytes[at] == telnet::kIac) {
        if (at + 1 >= upTo) break;
        at += 2;
      } else {
        ++at;
      }
      ++taken;
    }
  }
  line.dataCounted = at;
  line.dataTaken += taken;
}

bool notSupported(int err) {
  return err == ENOTTY || err == EINVAL;
}

bool isSocket(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Saves a terminal's state into the next slot, once per configure.
// `isTerminal` says whether fd is one at all: reading its state is the test,
// and the errno of a failed read is returned with it false.
// A pseudo-terminal has no modem lines to save (`noModemLines`).
int saveTerminal(Line& line, int fd, bool& isTerminal, bool noModemLines = false) {
  isTerminal = false;
  if (line.savedCount >= 2) return 0;
  SavedTerminal& s = line.saved[line.savedCount];
  s = SavedTerminal{};
  s.fd = fd;
  if (::tcgetattr(fd, &s.tio) != 0) return errno;
  isTerminal = true;
  s.hasTermios = true;
  int bits = 0;
  if (noModemLines) {
    // nothing to ask
  } else if (::ioctl(fd, TIOCMGET, &bits) == 0) {
    s.hasModemLines = true;
    s.modemLines = bits;
  } else if (!notSupported(errno)) {
    return errno;
  }
  ++line.savedCount;
  return 0;
}

// Raw mode from the saved state, which is the terminal's as it stands.
int makeRaw(const SavedTerminal& saved) {
  termios tio = saved.tio;
  ::cfmakeraw(&tio);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
#if defined(__x86_64__) || defined(__aarch64__)
  // One TCSETS: the C library's tcsetattr reads the settings before and
  // after it writes them, two calls more at every start. Raw mode is made
  // from settings just read, and on these machines the kernel's termios is
  // the start of the C library's, field for field.
  if (::ioctl(saved.fd, TCSETS, &tio) != 0) return errno;
#else
  if (::tcsetattr(saved.fd, TCSANOW, &tio) != 0) return errno;
#endif
  return 0;
}

int configureDevice(Line& line, const Format& format) {
  int fd = line.inFd;
  if (line.savedCount == 0) {
    bool isTerminal = false;
    if (int err = saveTerminal(line, fd, isTerminal)) return err;
    line.saved[0].keepHangupOff = true;
  }
  line.hasModemLines = line.saved[0].hasModemLines;
  termios tio = line.saved[0].tio;
  ::cfmakeraw(&tio);
  tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | HUPCL | CRTSCTS);
  tio.c_cflag |= CREAD | CLOCAL;
  static constexpr std::array<tcflag_t, 4> kSizes = {CS5, CS6, CS7, CS8};
  tio.c_cflag |= kSizes[static_cast<std::size_t>(std::clamp(format.dataBits, 5, 8) - 5)];
  static constexpr std::array<tcflag_t, 5> kParities = {0, PARENB | PARODD, PARENB,
                                                        PARENB | CMSPAR | PARODD, PARENB | CMSPAR};
  tio.c_cflag |= kParities[static_cast<std::size_t>(std::clamp(format.parity, 0, 4))];
  if (format.stopBits == 2) tio.c_cflag |= CSTOPB;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  speed_t speed = speedFor(format.rate);
  ::cfsetispeed(&tio, speed == B0 ? B38400 : speed);
  ::cfsetospeed(&tio, speed == B0 ? B38400 : speed);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return errno;
  if (speed == B0) {
    if (int err = setCustomSpeed(fd, format.rate)) return err;
  }
  int raise = kModemOutputs;
  if (::ioctl(fd, TIOCMBIS, &raise) != 0 && !notSupported(errno)) return errno;
  return 0;
}

int configureStdio(Line& line) {
  if (line.savedCount == 0) {
    // A descriptor that is no terminal (a pipe, a socket) is left as it
    // is; one terminal on both is saved (and put back) once.
    bool inTerminal = false, outTerminal = false;
    int err = saveTerminal(line, line.inFd, inTerminal, line.pseudoTerminal);
    if (err != 0 && inTerminal) return err;
    if (!(inTerminal && line.oneTerminal)) {
      err = saveTerminal(line, line.outFd, outTerminal, line.pseudoTerminal);
      if (err != 0 && outTerminal) return err;
    }
  }
  for (int i = 0; i < line.savedCount; ++i) {
    if (int err = makeRaw(line.saved[i])) return err;
  }
  return 0;
}

void clearHangupOnClose(int fd) {
  termios tio{};
  if (::isatty(fd) && ::tcgetattr(fd, &tio) == 0 && (tio.c_cflag & HUPCL)) {
    tio.c_cflag &= ~HUPCL;
    ::tcsetattr(fd, TCSANOW, &tio);
  }
}

bool wouldBlock(int err) {
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

bool ready(int fd, short events) {
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, 0) > 0 && p.revents != 0;
}

// A second open file description of one of our standard descriptors, so it
// can be non-blocking without changing the board's own description.
int reopenNonBlocking(int fd, int mode) {
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  return ::open(path.c_str(), mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

speed_t speedFor(int rate) {
  for (const SpeedRow& row : kSpeeds)
    if (row.rate == rate) return row.speed;
  return B0;
}

int attachDevice(Line& line, const std::string& path) {
  line = Line{};
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  if (!::isatty(fd)) {
    ::close(fd);
    return ENOTTY;
  }
  line.kind = Kind::Device;
  line.inFd = line.outFd = fd;
  line.ownsIn = true;
  return 0;
}

int attachStdio(Line& line) {
  line = Line{};
  struct stat in {
  }, out{};
  if (::fstat(0, &in) != 0 || ::fstat(1, &out) != 0) return EBADF;
  line.kind = Kind::Stdio;
  line.foldCr = true;
  line.oneTerminal = S_ISCHR(in.st_mode) && S_ISCHR(out.st_mode) && in.st_rdev == out.st_rdev;
  // The kernel's pseudo-terminal slaves (/dev/pts/N).
  constexpr unsigned kFirstPtsMajor = 136;
  constexpr unsigned kLastPtsMajor = 143;
  line.pseudoTerminal = line.oneTerminal && ::major(in.st_rdev) >= kFirstPtsMajor &&
                        ::major(in.st_rdev) <= kLastPtsMajor;
  // One terminal on both needs one second description of it, read and
  // written; two where that open is refused (fd 0 opened for reading by
  // one who may not write the device).
  if (line.oneTerminal) {
    const int both = reopenNonBlocking(0, O_RDWR);
    if (both >= 0) {
      line.inFd = line.outFd = both;
      line.ownsIn = true;
      return 0;
    }
  }
  auto take = [](int fd, const struct stat& st, int mode, int& into, bool& owns, bool& socket,
                 bool& blocking) {
    if (S_ISSOCK(st.st_mode)) {
      into = fd;
      socket = true;
      return;
    }
    int again = reopenNonBlocking(fd, mode);
    if (again >= 0) {
      into = again;
      owns = true;
    } else {
      into = fd;
      blocking = (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
    }
  };
  take(0, in, O_RDONLY, line.inFd, line.ownsIn, line.inIsSocket, line.inBlocking);
  take(1, out, O_WRONLY, line.outFd, line.ownsOut, line.outIsSocket, line.outBlocking);
  return 0;
}

int attachSocket(Line& line, int fd, bool telnet) {
  line = Line{};
  if (fd < 0 || !isSocket(fd)) return ENOTSOCK;
  line.kind = Kind::Socket;
  line.inFd = line.outFd = fd;
  line.inIsSocket = line.outIsSocket = true;
  line.telnetOn = telnet;
  line.foldCr = true;
  return 0;
}

int configure(Line& line, const Format& format) {
  line.hungUp = false;
  switch (line.kind) {
    case Kind::Device:
      return configureDevice(line, format);
    case Kind::Stdio:
      return configureStdio(line);
    case Kind::Socket:
      return 0;
  }
  return 0;
}

void restoreSaved(const SavedTerminal& s) {
  if (s.fd < 0) return;
  if (s.hasTermios) {
    termios tio = s.tio;
    if (s.keepHangupOff) tio.c_cflag &= ~HUPCL;
    ::tcsetattr(s.fd, TCSANOW, &tio);
  }
  if (s.hasModemLines) {
    int on = s.modemLines & kModemOutputs;
    int off = ~s.modemLines & kModemOutputs;
    if (on) ::ioctl(s.fd, TIOCMBIS, &on);
    if (off) ::ioctl(s.fd, TIOCMBIC, &off);
  }
}

void restore(Line& line) {
  for (int i = 0; i < line.savedCount; ++i) restoreSaved(line.saved[i]);
  line.savedCount = 0;
}

void detach(Line& line) {
  // Our descriptor of a device may be its last one, and a last close with
  // HUPCL would drop DTR under the caller. A board's stdio stays open in fd 0
  // and fd 1, so closing our second descriptors of it hangs up nothing.
  if (line.kind == Kind::Device && line.inFd >= 0) clearHangupOnClose(line.inFd);
  if (line.ownsIn && line.inFd >= 0) ::close(line.inFd);
  if (line.ownsOut && line.outFd >= 0 && line.outFd != line.inFd) ::close(line.outFd);
  line = Line{};
}

int read(Line& line, unsigned char* buf, int cap) {
  if (line.hungUp || line.inFd < 0) return kHangup;
  if (line.inBlocking && !ready(line.inFd, POLLIN)) return kAgain;
  ssize_t n = line.inIsSocket ? ::recv(line.inFd, buf, static_cast<std::size_t>(cap), MSG_DONTWAIT)
                              : ::read(line.inFd, buf, static_cast<std::size_t>(cap));
  if (n < 0) {
    if (wouldBlock(errno)) return kAgain;
    line.hungUp = true;
    return kHangup;
  }
  if (n == 0) {
    line.hungUp = true;
    return kHangup;
  }
  std::size_t k = static_cast<std::size_t>(n);
  if (line.telnetOn) {
    k = telnet::receive(line.telnet, buf, k, line.staging);
    if (line.staging.size() - line.stagingSent > kMostStaged) {
      // He asks more than he reads: the line is his no longer.
      dropStaging(line);
      line.hungUp = true;
      return kHangup;
    }
  }
  if (line.foldCr) k = telnet::foldCr(line.cr, buf, k);
  return static_cast<int>(k);
}

void stage(Line& line, const unsigned char* bytes, int n) {
  if (!staged(line)) {
    line.staging.clear();
    line.stagingSent = 0;
  }
  line.dataStart = line.dataCounted = line.staging.size();
  if (line.telnetOn) {
    telnet::encode(bytes, static_cast<std::size_t>(n), line.staging);
  } else {
    line.staging.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
  }
  line.dataEnd = line.staging.size();
}

int flush(Line& line) {
  while (staged(line)) {
    if (line.hungUp || line.outFd < 0) return kHangup;
    const char* p = line.staging.data() + line.stagingSent;
    std::size_t len = line.staging.size() - line.stagingSent;
    if (line.outBlocking) {
      if (!ready(line.outFd, POLLOUT)) return kAgain;
      len = std::min(len, kSharedWritePiece);
    }
    ssize_t n = line.outIsSocket ? ::send(line.outFd, p, len, MSG_DONTWAIT | MSG_NOSIGNAL)
                                 : ::write(line.outFd, p, len);
    if (n < 0) {
      if (wouldBlock(errno)) return kAgain;
      line.hungUp = true;  // EPIPE, EIO, ECONNRESET: the caller is gone
      return kHangup;
    }
    line.stagingSent += static_cast<std::size_t>(n);
    countWritten(line);
    // A caller who reads slowly while the door keeps staging would
    // otherwise keep everything ever sent to him in front of what is left.
    // Never between the two halves of a doubled IAC, whose count waits for
    // the second.
    const std::size_t gone = line.stagingSent;
    const bool midPair = line.dataCounted < gone && gone < line.dataEnd;
    if (gone >= kCompactAfter && gone * 2 >= line.staging.size() && !midPair) {
      auto shift = [gone](std::size_t& at) { at = at > gone ? at - gone : 0; };
      shift(line.dataStart);
      shift(line.dataEnd);
      shift(line.dataCounted);
      line.staging.erase(0, gone);
      line.stagingSent = 0;
    }
  }
  line.staging.clear();
  line.stagingSent = 0;
  line.dataStart = line.dataEnd = line.dataCounted = 0;
  return 1;
}

ModemLines modemLines(Line& line) {
  ModemLines m;
  if (line.hungUp) return m;
  if (line.hasModemLines) {
    int bits = 0;
    if (::ioctl(line.inFd, TIOCMGET, &bits) != 0) return m;
    m.carrier = (bits & TIOCM_CAR) != 0;
    m.ring = (bits & TIOCM_RNG) != 0;
    m.dataSetReady = (bits & TIOCM_DSR) != 0;
    m.clearToSend = (bits & TIOCM_CTS) != 0;
    return m;
  }
  // A line without modem lines is connected until it hangs up.
  m.carrier = m.dataSetReady = m.clearToSend = true;
  return m;
}

bool errorCounts(Line& line, ErrorCounts& counts) {
  if (!line.hasModemLines || line.inFd < 0) return false;
  serial_icounter_struct ic{};
  if (::ioctl(line.inFd, TIOCGICOUNT, &ic) != 0) return false;
  counts.breaks = static_cast<unsigned>(ic.brk);
  counts.framing = static_cast<unsigned>(ic.frame);
  counts.parity = static_cast<unsigned>(ic.parity);
  counts.overruns = static_cast<unsigned>(ic.overrun + ic.buf_overrun);
  return true;
}

}  // namespace line
