#include "platform/console/console.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/signals.h"

namespace console {
namespace {

// Entering raw mode takes the alternate screen, so the sysop's terminal shows
// what it showed before once the door is gone; leaving resets the colours and
// shows the cursor again.
constexpr char kEnterScreen[] = "\x1b[?1049h";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// Writes all of it; a terminal that went away loses the rest.
void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // A non-blocking terminal that is full: wait until it takes more.
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 1000) > 0) continue;
      }
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

Console::Console(WakeRegistry& wakes, ClockInUse& clocks) : wakes_(wakes), clocks_(clocks) {}

Console::~Console() {
  leaveRawMode();
  if (wakeRegistered_) wakes_.removeWakeFd(mode_.inFd);
  if (restorerAdded_) signals::removeCrashRestorer(&Console::restoreOnCrash, this);
}

void Console::restoreOnCrash(void* self) {
  static_cast<Console*>(self)->leaveRawMode();
}

bool Console::enterRawMode() {
  termios raw = mode_.saved;
  // Every key reaches the door (Ctrl-C too: the sysop's keys are the door's),
  // no echo, no line editing, no CR/LF mapping; output processing stays as
  // found because the renderer only places the cursor absolutely.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // Reads return what is there at once; waiting is the clock's business.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(mode_.inFd, TCSAFLUSH, &raw) != 0) return false;
  writeAll(mode_.outFd, kEnterScreen, sizeof kEnterScreen - 1);
  mode_.raw = 1;
  return true;
}

// Async-signal-safe: write and tcsetattr only.
void Console::leaveRawMode() {
  if (!mode_.raw) return;
  mode_.raw = 0;
  writeAll(mode_.outFd, kLeaveScreen, sizeof kLeaveScreen - 1);
  ::tcsetattr(mode_.inFd, TCSAFLUSH, &mode_.saved);
}

// Moves what the terminal has typed into the decoder. A terminal that hung
// up stops being a wake source, or every idle wait would end at once.
void Console::pullInput(bool woken) {
  if (!open_ || !mode_.raw) return;
  char buffer[256];
  bool any = false;
  for (;;) {
    const ssize_t n = ::read(mode_.inFd, buffer, sizeof buffer);
    if (n > 0) {
      any = true;
      decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)),
                    clocks_.clock().monotonicSeconds());
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    break;
  }
  // Readable with nothing to read: the terminal is gone.
  if (woken && !any) {
    wakes_.removeWakeFd(mode_.inFd);
    wakeRegistered_ = false;
  }
}

void Console::collectDecodedKeys() {
  decoder_.expire(clocks_.clock().monotonicSeconds());
  std::string key;
  while (decoder_.nextKey(key)) keys_ += key;
}

bool Console::open(int inFd, int outFd) {
  if (mode_.raw) return true;
  if (!::isatty(inFd) || !::isatty(outFd)) return false;
  termios found{};
  if (::tcgetattr(inFd, &found) != 0) return false;
  if (wakeRegistered_ && mode_.inFd != inFd) {
    wakes_.removeWakeFd(mode_.inFd);
    wakeRegistered_ = false;
  }
  mode_.inFd = inFd;
  mode_.outFd = outFd;
  mode_.saved = found;
  if (!restorerAdded_) {
    restorerAdded_ = true;
    signals::addCrashRestorer(&Console::restoreOnCrash, this);
    signals::watchResizes();
  }
  if (!enterRawMode()) return false;
  open_ = true;
  decoder_ = keyboard::KeyDecoder{};
  renderer_.invalidate();
  resizesSeen_ = signals::resizeCount();
  wakes_.addWakeFd(inFd, [this] { pullInput(true); });
  wakeRegistered_ = true;
  return true;
}

void Console::restore() {
  leaveRawMode();
}

bool Console::isOpen() const {
  return open_ && mode_.raw;
}

void Console::render(const ScreenView& view) {
  if (!isOpen()) return;
  // A resized terminal may have lost or moved what it showed, so the next
  // render paints everything again.
  const unsigned resizes = signals::resizeCount();
  if (resizes != resizesSeen_) {
    resizesSeen_ = resizes;
    renderer_.invalidate();
  }
  const std::string bytes = renderer_.render(view);
  if (!bytes.empty()) writeAll(mode_.outFd, bytes.data(), bytes.size());
}

void Console::invalidate() {
  renderer_.invalidate();
}

bool Console::readKey(std::string& key) {
  pullInput(false);
  collectDecodedKeys();
  if (keys_.empty()) return false;
  const std::size_t length = keys_[0] == '\0' && keys_.size() > 1 ? 2 : 1;
  key = keys_.substr(0, length);
  keys_.erase(0, length);
  return true;
}

void Console::pushKeys(std::string_view keys) {
  keys_.append(keys);
}

void Console::beep() {
  if (isOpen()) writeAll(mode_.outFd, "\a", 1);
}

int Console::runShell() {
  if (!isOpen()) return -1;  // no sysop at a terminal to use it
  const char* shell = std::getenv("SHELL");
  if (!shell || !*shell) shell = "/bin/sh";
  leaveRawMode();

  // As system() does: while the shell runs, Ctrl-C and Ctrl-\ are its own.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction oldInt {};
  struct sigaction oldQuit {};
  ::sigaction(SIGINT, &ignore, &oldInt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);

  int result = -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGQUIT, &oldQuit, nullptr);
    // The shell is the sysop's, on his terminal, whatever else 0-2 are.
    if (mode_.inFd != 0) ::dup2(mode_.inFd, 0);
    if (mode_.outFd != 1) ::dup2(mode_.outFd, 1);
    if (mode_.outFd != 2) ::dup2(mode_.outFd, 2);
    ::execl(shell, shell, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (child > 0) {
    int status = 0;
    pid_t done;
    do {
      done = ::waitpid(child, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done == child) result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);

  enterRawMode();
  renderer_.invalidate();
  return result;
}

void Console::writeRaw(std::string_view bytes) {
  if (isOpen()) writeAll(mode_.outFd, bytes.data(), bytes.size());
}

}  // namespace console
