// The lines behind a port: a terminal device's settings while open and after
// close or a crash, carrier on a line without modem lines, and the caller on
// standard input and output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "driver/serial/serial.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "pty_fixture.h"

namespace {

// Compares what a close must put back. On a device HUPCL is left off on
// purpose, so that returning to the board does not hang up its caller.
void expectSameSettings(const termios& was, const termios& now, bool hangupOff = true) {
  EXPECT_EQ(now.c_iflag, was.c_iflag);
  EXPECT_EQ(now.c_oflag, was.c_oflag);
  EXPECT_EQ(now.c_lflag, was.c_lflag);
  EXPECT_EQ(now.c_cflag, hangupOff ? was.c_cflag & ~static_cast<tcflag_t>(HUPCL) : was.c_cflag);
  EXPECT_EQ(cfgetospeed(&now), cfgetospeed(&was));
  EXPECT_EQ(cfgetispeed(&now), cfgetispeed(&was));
  for (int i = 0; i < NCCS; ++i) EXPECT_EQ(now.c_cc[i], was.c_cc[i]) << "c_cc " << i;
}

// A cooked line as boards leave it, with HUPCL on.
termios cookedWithHangup(int fd) {
  termios tio{};
  tcgetattr(fd, &tio);
  tio.c_lflag |= ICANON | ECHO;
  tio.c_iflag |= ICRNL;
  tio.c_oflag |= OPOST | ONLCR;
  tio.c_cflag |= HUPCL;
  cfsetspeed(&tio, B2400);
  tcsetattr(fd, TCSANOW, &tio);
  tcgetattr(fd, &tio);
  return tio;
}

TEST_F(SerialTest, OpenProgramsTheFormatAndCloseRestoresTheLine) {
  struct Case {
    const char* what;
    int baud, parity, stop, data;
    speed_t speed;
    tcflag_t parityFlags, stopFlag;
  } cases[] = {
      {"300 7E2", 300, 2, 2, 7, B300, PARENB, CSTOPB},
      {"115200 8N1", -1152, 0, 1, 8, B115200, 0, 0},
      {"57600 5O1", -576, 1, 1, 5, B57600, PARENB | PARODD, 0},
      {"9600 6M1", 9600, 3, 1, 6, B9600, PARENB | PARODD | CMSPAR, 0},
      {"38400 8S2", -384, 4, 2, 8, B38400, PARENB | CMSPAR, CSTOPB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pty pty;
    const termios before = cookedWithHangup(pty.master);
    com.ComSetBacking(1, pty.backing());
    ASSERT_EQ(com.ComOpen(1, c.baud, c.parity, c.stop, c.data), ComStatus::Ok);
    termios open{};
    tcgetattr(pty.master, &open);
    EXPECT_EQ(cfgetospeed(&open), c.speed);
    // A pseudo-terminal keeps its own character size and parity bit, so
    // only the rest of the format can be seen here.
    EXPECT_EQ(open.c_cflag & (PARODD | CMSPAR), c.parityFlags & (PARODD | CMSPAR));
    EXPECT_EQ(open.c_cflag & CSTOPB, c.stopFlag);
    EXPECT_EQ(open.c_cflag & HUPCL, 0u);
    EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw";
    EXPECT_EQ(open.c_oflag & OPOST, 0u) << "raw";
    ASSERT_EQ(com.ComClose(1), ComStatus::Ok);
    termios after{};
    tcgetattr(pty.master, &after);
    expectSameSettings(before, after);
    com.ComShutdown();
  }
}

TEST_F(SerialTest, ShutdownRestoresALineLeftOpen) {
  Pty pty;
  const termios before = cookedWithHangup(pty.master);
  com.ComSetBacking(1, pty.backing());
  ASSERT_EQ(com.ComOpen(1, 19200, 0, 1, 8), ComStatus::Ok);
  com.ComShutdown();
  termios after{};
  tcgetattr(pty.master, &after);
  expectSameSettings(before, after);
}

TEST_F(SerialTest, ACrashRestoresTheLineBeforeTheProcessDies) {
  Pty pty;
  const termios before = cookedWithHangup(pty.master);
  com.ComShutdown();  // the child starts its own driver
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signals::install(wakes);
    com.ComSetBacking(1, pty.backing());
    if (com.ComOpen(1, 300, 2, 2, 7) != ComStatus::Ok) _exit(3);
    com.ComSend(1, "x");
    abort();
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  termios after{};
  tcgetattr(pty.master, &after);
  expectSameSettings(before, after);
}

// A child of the door (the sysop's shell before it runs the shell) that
// exits must leave the door's line as the door set it.
// LeakSanitizer's check at exit can wait forever in a forked child of this
// threaded program, on an allocator lock that the driver's service thread
// held at the fork (clang 14's runtime does not take it across a fork). The
// child that runs the exit list turns the check off for itself; everywhere
// else this hook is never asked.
volatile bool forkedChild = false;

}  // namespace

extern "C" int __lsan_is_turned_off() {
  return forkedChild ? 1 : 0;
}

namespace {

TEST_F(SerialTest, AForkedChildExitingLeavesTheDoorsLineAlone) {
  Pty pty;
  cookedWithHangup(pty.master);
  com.ComSetBacking(1, pty.backing());
  ASSERT_EQ(com.ComOpen(1, 19200, 0, 1, 8), ComStatus::Ok);
  termios open{};
  tcgetattr(pty.master, &open);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    forkedChild = true;
    owned.reset();  // the child's copy of the driver goes, as its owner would
    exit(0);        // and the exit list runs
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  termios after{};
  tcgetattr(pty.master, &after);
  EXPECT_EQ(after.c_lflag, open.c_lflag);
  EXPECT_EQ(after.c_cflag, open.c_cflag);
  ASSERT_EQ(com.ComSend(1, "still"), ComStatus::Ok);
  EXPECT_EQ(pty.receive(5), "still");
}

// Two drivers in one process keep to their own port tables, blocks, rings and
// service threads: a second door's driver neither takes the first one's
// blocks nor touches its line when it goes.
TEST_F(SerialTest, TwoDriversInOneProcessKeepToTheirOwnLines) {
  Pty a, b, a2, b2;
  const termios bBefore = cookedWithHangup(b.master);
  auto other = std::make_unique<serial_driver::Driver>(serial_driver::WakeHooks{});
  ASSERT_EQ(com.ComSetBacking(1, a.backing()), ComStatus::Ok);
  ASSERT_EQ(com.ComSetBacking(2, a2.backing()), ComStatus::Ok);
  ASSERT_EQ(other->ComSetBacking(1, b.backing()), ComStatus::Ok);
  ASSERT_EQ(other->ComSetBacking(2, b2.backing()), ComStatus::Ok);
  ASSERT_EQ(com.ComOpen(1, 19200, 0, 1, 8), ComStatus::Ok);
  ASSERT_EQ(other->ComOpen(1, 2400, 0, 1, 8), ComStatus::Ok);
  // Each driver has both of its blocks.
  EXPECT_EQ(com.ComOpen(2, 19200, 0, 1, 8), ComStatus::Ok);
  EXPECT_EQ(other->ComOpen(2, 2400, 0, 1, 8), ComStatus::Ok);
  termios line{};
  tcgetattr(b.master, &line);
  EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B2400));

  ASSERT_EQ(com.ComSend(1, "first"), ComStatus::Ok);
  ASSERT_EQ(other->ComSend(1, "second"), ComStatus::Ok);
  EXPECT_EQ(a.receive(5), "first");
  EXPECT_EQ(b.receive(6), "second");
  a.type("1");
  b.type("22");
  EXPECT_TRUE(waitFor([&] { return inCount(1) == 1; }));
  EXPECT_TRUE(waitOn(*other, [&] { return inCountOf(*other, 1) == 2; }));
  ComStatus status = ComStatus::Ok;
  EXPECT_EQ(com.ComRead(1, 10, status), "1");
  EXPECT_EQ(other->ComRead(1, 10, status), "22");

  other->ComUsePs2Ports();
  int base = 0, irq = 0;
  com.ComGetAddress(3, base, irq);
  EXPECT_EQ(base, 0x3E8) << "the other driver's table";
  EXPECT_EQ(irq, 4);

  other.reset();
  termios after{};
  tcgetattr(b.master, &after);
  expectSameSettings(bBefore, after);
  ModemBits bits;
  ASSERT_EQ(com.ComModemBits(1, bits), ComStatus::Ok);
  EXPECT_EQ(bits.dcd, 1);
  ASSERT_EQ(com.ComSend(1, "still"), ComStatus::Ok);
  EXPECT_EQ(a.receive(5), "still");
}

TEST_F(SerialTest, CarrierStaysUntilTheCallerHangsUp) {
  Pty pty;
  com.ComSetBacking(1, pty.backing());
  ASSERT_EQ(com.ComOpen(1, 19200, 0, 1, 8), ComStatus::Ok);
  ModemBits bits;
  ASSERT_EQ(com.ComModemBits(1, bits), ComStatus::Ok);
  EXPECT_EQ(bits.dcd, 1) << "present right after open";
  EXPECT_EQ(bits.ddcd, 0) << "the first reading reports no change";
  pty.hangUp();
  EXPECT_TRUE(waitFor([&] {
    ModemBits now;
    com.ComModemBits(1, now);
    return now.dcd == 0;
  }));
  // Output to a line that hung up stays queued, and the port is still usable.
  EXPECT_EQ(com.ComSend(1, "lost"), ComStatus::Ok);
  EXPECT_EQ(com.ComClose(1), ComStatus::Ok);
}

TEST_F(SerialTest, SuspendedPortKeepsWhatArrivesUntilResumed) {
  Pty pty;
  com.ComSetBacking(1, pty.backing());
  ASSERT_EQ(com.ComOpen(1, 19200, 0, 1, 8), ComStatus::Ok);
  ASSERT_EQ(com.ComSuspend(1), ComStatus::Ok);
  ASSERT_EQ(com.ComSend(1, "out"), ComStatus::Ok);
  pty.type("in");
  // A second descriptor of the line shows the keys waiting in the terminal's
  // own queue, where a suspended port leaves them.
  int watcher = open(pty.slavePath.c_str(), O_RDONLY | O_NOCTTY);
  ASSERT_GE(watcher, 0);
  pollfd p{watcher, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  close(watcher);
  EXPECT_EQ(inCount(1), 0);
  EXPECT_EQ(pending(1), 3);
  ASSERT_EQ(com.ComResume(1), ComStatus::Ok);
  EXPECT_TRUE(waitFor([&] { return inCount(1) == 2; }));
  EXPECT_EQ(pty.receive(3), "out");
}

// Standard input and output replaced by a pseudo-terminal in the cooked mode
// boards leave it in. Failures are recorded and reported once the test's own
// standard output is back.
TEST_F(SerialTest, StdioLineIsRawWhileOpenFoldsEnterAndIsRestored) {
  Pty pty;
  int slave = open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  const termios before = cookedWithHangup(slave);
  fflush(stdout);
  int savedIn = dup(0), savedOut = dup(1);
  dup2(slave, 0);
  dup2(slave, 1);

  LineBacking stdio;
  stdio.kind = line::Kind::Stdio;
  com.ComSetBacking(1, stdio);
  ComStatus openStatus = com.ComOpen(1, 19200, 0, 1, 8);
  termios open{};
  tcgetattr(slave, &open);
  pty.type("ab\r");
  pty.type(std::string("\0c\r\nd", 5));
  bool arrived = waitFor([&] { return inCount(1) == 6; });
  ComStatus status = ComStatus::Ok;
  std::string keys = com.ComRead(1, 100, status);
  com.ComSend(1, "x\ny\r\n");
  std::string shown = pty.receive(5);
  ComStatus closeStatus = com.ComClose(1);
  termios after{};
  tcgetattr(slave, &after);

  dup2(savedIn, 0);
  dup2(savedOut, 1);
  close(savedIn);
  close(savedOut);
  close(slave);

  ASSERT_EQ(openStatus, ComStatus::Ok);
  EXPECT_EQ(open.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(open.c_oflag & OPOST, 0u);
  EXPECT_TRUE(arrived);
  EXPECT_EQ(keys, "ab\rc\rd") << "CR NUL and CR LF are read as CR";
  EXPECT_EQ(shown, "x\ny\r\n") << "no LF to CR LF on the way out";
  EXPECT_EQ(closeStatus, ComStatus::Ok);
  expectSameSettings(before, after, false);
}

TEST_F(SerialTest, StdioCarrierEndsAtEndOfFile) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  fflush(stdout);
  int savedIn = dup(0), savedOut = dup(1);
  dup2(in[0], 0);
  dup2(out[1], 1);
  LineBacking stdio;
  stdio.kind = line::Kind::Stdio;
  com.ComSetBacking(1, stdio);
  ComStatus openStatus = com.ComOpen(1, 19200, 0, 1, 8);
  ModemBits first;
  com.ComModemBits(1, first);
  [[maybe_unused]] ssize_t w = write(in[1], "k", 1);
  bool got = waitFor([&] { return inCount(1) == 1; });
  close(in[1]);
  bool dropped = waitFor([&] {
    ModemBits now;
    com.ComModemBits(1, now);
    return now.dcd == 0;
  });
  com.ComClose(1);
  dup2(savedIn, 0);
  dup2(savedOut, 1);
  close(savedIn);
  close(savedOut);
  close(in[0]);
  close(out[0]);
  close(out[1]);

  ASSERT_EQ(openStatus, ComStatus::Ok);
  EXPECT_EQ(first.dcd, 1);
  EXPECT_TRUE(got);
  EXPECT_TRUE(dropped);
}

TEST_F(SerialTest, TheDoorsIdleWaitWakesWhenTheDriverReceives) {
  Pty pty;
  com.ComSetBacking(1, pty.backing());
  ASSERT_EQ(com.ComOpen(1, 19200, 0, 1, 8), ComStatus::Ok);
  pollfd change{com.ComChangeFd(), POLLIN, 0};
  ASSERT_GE(change.fd, 0);
  com.ComWaitChange(0);  // nothing left over from the open
  pty.type("k");
  auto start = std::chrono::steady_clock::now();
  while (inCount(1) == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
    clock.idle(5.0);
  EXPECT_EQ(inCount(1), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2))
      << "idle() must wake on the driver's change, not wait out its time";
}

}  // namespace
