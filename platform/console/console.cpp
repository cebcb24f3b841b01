#include "platform/console/console.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/console/console_renderer.h"
#include "platform/console/keyboard.h"
#include "platform/signals.h"

namespace console {
namespace {

// Entering raw mode takes the alternate screen, so the sysop's terminal shows
// what it showed before once the door is gone; leaving resets the colours and
// shows the cursor again.
constexpr char kEnterScreen[] = "\x1b[?1049h";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// What restore() needs, kept apart so a signal handler can use it: plain
// data written only by the main program before raw mode is switched on.
struct TerminalMode {
  int inFd = -1;
  int outFd = -1;
  termios saved{};
  volatile sig_atomic_t raw = 0;  // 1 while the terminal is in our mode
};
TerminalMode terminalMode;

// Set by SIGWINCH: a resized terminal may have lost or moved what it showed,
// so the next render paints everything again.
volatile sig_atomic_t terminalResized = 0;
void onResize(int) {
  terminalResized = 1;
}

// The rest of the console, used by the main program only.
struct ConsoleState {
  bool open = false;
  ConsoleRenderer renderer;
  keyboard::KeyDecoder decoder;
  std::string keys;  // PC key bytes ready for readKey (NUL + scan for extended)
};

ConsoleState& state() {
  static ConsoleState s;
  return s;
}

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

bool enterRawMode() {
  termios raw = terminalMode.saved;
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
  if (::tcsetattr(terminalMode.inFd, TCSAFLUSH, &raw) != 0) return false;
  writeAll(terminalMode.outFd, kEnterScreen, sizeof kEnterScreen - 1);
  terminalMode.raw = 1;
  return true;
}

// Async-signal-safe: write and tcsetattr only.
void leaveRawMode() {
  if (!terminalMode.raw) return;
  terminalMode.raw = 0;
  writeAll(terminalMode.outFd, kLeaveScreen, sizeof kLeaveScreen - 1);
  ::tcsetattr(terminalMode.inFd, TCSAFLUSH, &terminalMode.saved);
}

// Moves what the terminal has typed into the decoder. A terminal that hung
// up stops being a wake source, or every idle wait would end at once.
void pullInput(bool woken) {
  ConsoleState& s = state();
  if (!s.open || !terminalMode.raw) return;
  char buffer[256];
  bool any = false;
  for (;;) {
    const ssize_t n = ::read(terminalMode.inFd, buffer, sizeof buffer);
    if (n > 0) {
      any = true;
      s.decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)),
                     theClock().monotonicSeconds());
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    break;
  }
  // Readable with nothing to read: the terminal is gone.
  if (woken && !any) removeWakeFd(terminalMode.inFd);
}

void collectDecodedKeys() {
  ConsoleState& s = state();
  s.decoder.expire(theClock().monotonicSeconds());
  std::string key;
  while (s.decoder.nextKey(key)) s.keys += key;
}

}  // namespace

bool open(int inFd, int outFd) {
  ConsoleState& s = state();
  if (terminalMode.raw) return true;
  if (!::isatty(inFd) || !::isatty(outFd)) return false;
  termios found{};
  if (::tcgetattr(inFd, &found) != 0) return false;
  if (terminalMode.inFd >= 0 && terminalMode.inFd != inFd) removeWakeFd(terminalMode.inFd);
  terminalMode.inFd = inFd;
  terminalMode.outFd = outFd;
  terminalMode.saved = found;
  static bool restorersInstalled = false;
  if (!restorersInstalled) {
    restorersInstalled = true;
    signals::addCrashRestorer([](void*) { restore(); }, nullptr);
    std::atexit(&restore);
    struct sigaction resize {};
    resize.sa_handler = onResize;
    sigemptyset(&resize.sa_mask);
    resize.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &resize, nullptr);
  }
  if (!enterRawMode()) return false;
  s.open = true;
  s.decoder = keyboard::KeyDecoder{};
  s.renderer.invalidate();
  addWakeFd(inFd, [] { pullInput(true); });
  return true;
}

// Also runs from a signal handler and at exit: leaveRawMode is safe there,
// and isOpen() reads its flag, so the console counts as closed from now on.
void restore() {
  leaveRawMode();
}

bool isOpen() {
  return state().open && terminalMode.raw;
}

void render(const ScreenView& view) {
  if (!isOpen()) return;
  if (terminalResized) {
    terminalResized = 0;
    state().renderer.invalidate();
  }
  const std::string bytes = state().renderer.render(view);
  if (!bytes.empty()) writeAll(terminalMode.outFd, bytes.data(), bytes.size());
}

void invalidate() {
  state().renderer.invalidate();
}

bool readKey(std::string& key) {
  ConsoleState& s = state();
  pullInput(false);
  collectDecodedKeys();
  if (s.keys.empty()) return false;
  const std::size_t length = s.keys[0] == '\0' && s.keys.size() > 1 ? 2 : 1;
  key = s.keys.substr(0, length);
  s.keys.erase(0, length);
  return true;
}

void pushKeys(std::string_view keys) {
  state().keys.append(keys);
}

void beep() {
  if (isOpen()) writeAll(terminalMode.outFd, "\a", 1);
}

int runShell() {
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
    if (terminalMode.inFd != 0) ::dup2(terminalMode.inFd, 0);
    if (terminalMode.outFd != 1) ::dup2(terminalMode.outFd, 1);
    if (terminalMode.outFd != 2) ::dup2(terminalMode.outFd, 2);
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
  state().renderer.invalidate();
  return result;
}

void writeRaw(std::string_view bytes) {
  if (isOpen()) writeAll(terminalMode.outFd, bytes.data(), bytes.size());
}

}  // namespace console
