// The console on a pseudo-terminal: raw mode on open and put back on every
// way out (restore, twice, and a crash), keys typed on the terminal read as
// PC keys, the renderer's bytes reach it, and the shell runs in normal mode.
#include "platform/console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "platform/signals.h"

namespace {

class PseudoTerminal {
 public:
  PseudoTerminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    termios t{};
    ::tcgetattr(slave, &t);
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_iflag |= ICRNL;
    ::tcsetattr(slave, TCSANOW, &t);
  }
  ~PseudoTerminal() {
    ::close(slave);
    ::close(master);
  }
  // What the door wrote to the terminal so far.
  std::string output() {
    std::string all;
    char buffer[4096];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) break;
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
  }
  void type(std::string_view bytes) {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pollfd p{slave, POLLIN, 0};
    ::poll(&p, 1, 1000);  // until the line discipline passed them on
  }
  termios mode() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return t;
  }
  int master = -1;
  int slave = -1;
};

bool sameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag;
}

// Each test has a console of its own, with its own registry and clocks;
// declared in the order they are needed, so the console goes first and puts
// the terminal back while the pseudo-terminal is still open.
class ConsoleOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    clocks_.install(&clock_);
    found_ = pty_.mode();
    ASSERT_TRUE(console_.open(pty_.slave, pty_.slave));
  }
  WakeRegistry wakes_;
  ClockInUse clocks_{wakes_};
  ManualClock clock_{wakes_};
  PseudoTerminal pty_;
  termios found_{};
  console::Console console_{wakes_, clocks_};
};

TEST_F(ConsoleOnPty, RawWhileOpenAndPutBackByRestore) {
  EXPECT_TRUE(console_.isOpen());
  const termios raw = pty_.mode();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(raw.c_iflag & ICRNL, 0u);
  EXPECT_NE(pty_.output().find("\x1b[?1049h"), std::string::npos);
  console_.restore();
  EXPECT_FALSE(console_.isOpen());
  EXPECT_TRUE(sameMode(pty_.mode(), found_));
  EXPECT_NE(pty_.output().find("\x1b[?1049l"), std::string::npos);
  console_.restore();  // a second time changes nothing
  EXPECT_TRUE(sameMode(pty_.mode(), found_));
  EXPECT_EQ(pty_.output(), "");
}

TEST_F(ConsoleOnPty, TypedSequencesArePcKeys) {
  pty_.type("\x1bOPa\r\x1b[21~\x7f");
  std::string key;
  const std::string expected[] = {std::string("\0;", 2), "a", "\r", std::string("\0D", 2), "\b"};
  for (const std::string& want : expected) {
    ASSERT_TRUE(console_.readKey(key));
    EXPECT_EQ(key, want);
  }
  EXPECT_FALSE(console_.readKey(key));
}

TEST_F(ConsoleOnPty, LoneEscapeComesAfterTheSilence) {
  pty_.type("\x1b");
  std::string key;
  EXPECT_FALSE(console_.readKey(key));
  clock_.advance(0.06);
  ASSERT_TRUE(console_.readKey(key));
  EXPECT_EQ(key, "\x1b");
}

// An idle wait that ends for typed keys takes them in, so the next wait does
// not end at once for the same bytes.
TEST_F(ConsoleOnPty, IdleWaitTakesTheKeysIn) {
  pty_.type("k");
  SystemClock system(wakes_);
  clocks_.install(&system);
  system.idle(1.0);
  clocks_.install(&clock_);
  pollfd p{pty_.slave, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  std::string key;
  ASSERT_TRUE(console_.readKey(key));
  EXPECT_EQ(key, "k");
}

TEST_F(ConsoleOnPty, RenderDrawsOnTheTerminalAndBeepRings) {
  pty_.output();
  std::uint8_t cells[80 * 25 * 2];
  for (int i = 0; i < 80 * 25; ++i) {
    cells[i * 2] = ' ';
    cells[i * 2 + 1] = 0x07;
  }
  cells[0] = 201;
  console::ScreenView view;
  view.cells = cells;
  console_.render(view);
  const std::string first = pty_.output();
  EXPECT_NE(first.find("\xE2\x95\x94"), std::string::npos);
  console_.render(view);
  EXPECT_EQ(pty_.output(), "");
  ::raise(SIGWINCH);  // a resized terminal is painted again
  console_.render(view);
  EXPECT_NE(pty_.output().find("\x1b[2J"), std::string::npos);
  console_.beep();
  EXPECT_EQ(pty_.output(), "\a");
  console_.writeRaw("raw");
  EXPECT_EQ(pty_.output(), "raw");
}

TEST_F(ConsoleOnPty, ShellRunsInNormalModeThenRawAgainWithARepaint) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("clepsyra-shell-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path script = dir / "shell.sh";
  const std::filesystem::path report = dir / "mode";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nstty -a > '" << report.string() << "'\nexit 3\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const char* previous = std::getenv("SHELL");
  const std::string saved = previous ? previous : "";
  ::setenv("SHELL", script.c_str(), 1);

  std::uint8_t cells[80 * 25 * 2] = {};
  console::ScreenView view;
  view.cells = cells;
  console_.render(view);
  pty_.output();
  EXPECT_EQ(console_.runShell(), 3);
  if (previous)
    ::setenv("SHELL", saved.c_str(), 1);
  else
    ::unsetenv("SHELL");

  std::ifstream in(report);
  const std::string mode((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(mode.find(" icanon"), std::string::npos) << mode;
  EXPECT_NE(mode.find(" echo"), std::string::npos);
  EXPECT_EQ(pty_.mode().c_lflag & ICANON, 0u);
  console_.render(view);
  EXPECT_NE(pty_.output().find("\x1b[2J"), std::string::npos);  // all painted again
  std::filesystem::remove_all(dir);
}

// A crash puts the terminal back before the program dies.
TEST(ConsoleCrash, AbortRestoresTheTerminal) {
  PseudoTerminal pty;
  const termios found = pty.mode();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    WakeRegistry wakes;
    ClockInUse clocks(wakes);
    signals::install(wakes);
    console::Console console(wakes, clocks);
    if (!console.open(pty.slave, pty.slave)) ::_exit(2);
    std::abort();
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_TRUE(sameMode(pty.mode(), found));
}

// A console that goes while open puts the terminal back and leaves nothing
// in the registry that would call into it at the next wait.
TEST(ConsoleLifetime, DestroyedWhileOpenPutsTheTerminalBackAndLeavesNoWake) {
  PseudoTerminal pty;
  const termios found = pty.mode();
  WakeRegistry wakes;
  ClockInUse clocks(wakes);
  {
    console::Console console(wakes, clocks);
    ASSERT_TRUE(console.open(pty.slave, pty.slave));
  }
  EXPECT_TRUE(sameMode(pty.mode(), found));
  pty.type("k\n");
  wakes.wait(0);  // the terminal is readable; a callback left behind would run now
  pollfd p{pty.slave, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 1);  // nobody took the key
}

// The end request's pipe wakes the waits of the registry the handlers were
// installed with, and the wait takes the wake in.
TEST(EndRequest, WakesTheWaitOfTheRegistryItWasInstalledWith) {
  WakeRegistry wakes;
  signals::install(wakes);
  signals::requestEnd();
  const double started = monotonicNowSeconds();
  wakes.wait(30.0);
  EXPECT_LT(monotonicNowSeconds() - started, 10.0);
  EXPECT_TRUE(signals::endRequested());
  pollfd p{signals::endRequestFd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  signals::clearEndRequest();
  EXPECT_FALSE(signals::endRequested());
}

TEST(ConsoleHeadless, NotATerminalAndKeysStillQueue) {
  WakeRegistry wakes;
  ClockInUse clocks(wakes);
  console::Console console(wakes, clocks);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(console.open(fds[0], fds[1]));
  EXPECT_FALSE(console.isOpen());
  EXPECT_EQ(console.runShell(), -1);
  console.pushKeys(std::string("x\0;", 3) + "\r");
  std::string key;
  ASSERT_TRUE(console.readKey(key));
  EXPECT_EQ(key, "x");
  ASSERT_TRUE(console.readKey(key));
  EXPECT_EQ(key, std::string("\0;", 2));
  ASSERT_TRUE(console.readKey(key));
  EXPECT_EQ(key, "\r");
  EXPECT_FALSE(console.readKey(key));
  console.restore();  // nothing to put back
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
