// The caller on a pseudo-terminal: the exact bytes he receives, the keys he
// sends, and a hang-up in the middle of output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "driver/serial/serial.h"
#include "kit/door/door.h"
#include "terminal_fixture.h"

namespace {

class PtyCallerTest : public TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    LineBacking backing;
    backing.kind = line::Kind::Device;
    backing.devicePath = ptsname(master);
    ASSERT_EQ(ComSetBacking(1, backing), ComStatus::Ok);
    ASSERT_EQ(ComOpen(1, 19200, 0, 1, 8), ComStatus::Ok);
    door().baudRate = 19200;
    door().comPort = 1;
    door().ansiGraphics = Graphics::Ansi;
  }
  void TearDown() override {
    ComClose(1);
    if (master >= 0) ::close(master);
    TerminalTest::TearDown();
  }

  // Everything the caller has received so far. Output is synchronous, so
  // when an output call returns its bytes are already on the line.
  std::string received() {
    std::string bytes;
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      bytes.append(buf, static_cast<std::size_t>(n));
    }
    return bytes;
  }

  void callerTypes(std::string_view keys) {
    ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    // Wait until the driver has the keys in its receive ring.
    for (int tries = 0; tries < 200; ++tries) {
      int waiting = 0;
      ComInCount(1, waiting);
      if (waiting >= static_cast<int>(keys.size())) return;
      ComWaitChange(0.05);
    }
    FAIL() << "the driver never received the caller's keys";
  }

  int master = -1;
};

TEST_F(PtyCallerTest, ColourCodedDisplayFileArrivesByteForByte) {
  enterScratch();
  writeFile("greet", "@X0EHi @USER@!\r\n@X1Fbye@@\r\n");
  struct Case {
    const char* name;
    Graphics ansi;
    const char* bytes;
  } cases[] = {
      {"ansi", Graphics::Ansi, "\x1b[1;33;40mHi JOHN SMITH!\r\n\x1b[1;37;44mbye\r\n"},
      {"dorinfo_graphics_2_is_ansi", Graphics::Avt,
       "\x1b[1;33;40mHi JOHN SMITH!\r\n\x1b[1;37;44mbye\r\n"},
      {"plain", Graphics::None, "Hi JOHN SMITH!\r\nbye\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    door().ansiGraphics = c.ansi;
    std::string name = "greet";
    DisplayFile(name, 1, 0, 0);
    EXPECT_EQ(received(), c.bytes);
  }
}

TEST_F(PtyCallerTest, PrimitivesSendTheirBytes) {
  struct Case {
    const char* name;
    std::function<void()> action;
    std::string bytes;
  } cases[] = {
      {"locate_keeps_the_given_values", [] { DoorLocate(30, 100); }, "\x1b[30;100f"},
      {"cls_is_a_form_feed", [] { DoorCls(); }, "\f"},
      {"beep", [] { DoorBeep(); }, "\a"},
      {"new_lines", [] { NewLines(2); }, "\r\n\r\n"},
      {"erase_to_column",
       [] {
         LocalPrint("abcd", 0);
         EraseToColumn(3);
       },
       "\b \b\b \b"},
      {"backspace_on_empty_sends_nothing",
       [] {
         std::string empty;
         BackSpace(empty);
       },
       ""},
      {"blink_code_sends_nothing", [] { EmitText("@Xb@Xi@Xn"); }, ""},
      {"door_print_colour_then_text", [] { DoorPrint("ok", 1, 1, 12); }, "\x1b[1;31;40mok\a\r\n"},
      {"minus_five_sends_no_colour", [] { DoorPrint("ok", 0, 0, -5); }, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WinClear(1);
    c.action();
    EXPECT_EQ(received(), c.bytes);
  }
}

class PtyInputTest : public PtyCallerTest {
 protected:
  void SetUp() override {
    PtyCallerTest::SetUp();
    setClock(nullptr);      // keys arrive in real time through the driver
    door().keyTimeout = 5;  // a key that never arrives fails the test soon
  }
};

TEST_F(PtyInputTest, CallersKeysAndANulThatIsNoSysopKey) {
  callerTypes(std::string("\0B", 2));
  DoorInput("", 0, -1, 14);
  EXPECT_EQ(door().inputText, "B");  // the NUL was dropped, no return to the board
}

TEST_F(PtyInputTest, LocalKeyIsTakenBeforeAWaitingModemKey) {
  callerTypes("b");
  console::pushKeys("a");
  DoorInput("", 0, -1, 14);
  EXPECT_EQ(door().inputText, "a");
  DoorInput("", 0, -1, 14);
  EXPECT_EQ(door().inputText, "b");
}

TEST_F(PtyInputTest, EchoReachesTheCaller) {
  callerTypes("12\r");
  DoorInput("", 0, 3, 14);
  EXPECT_EQ(door().inputText, "12");
  EXPECT_EQ(received(), "\x1b[1;33;40m\x1b[1;36;40m\x1b[1;36;40m12\r\n");
}

// A line far longer than the field (and than the receive ring) still ends
// at its Enter: the keys past the field are ignored, none is lost.
TEST_F(PtyInputTest, TheEnterAfterALineLongerThanTheRingEndsTheInput) {
  const std::string line = std::string(3 * kRingSize, '7') + "\r";
  int fd = master;
  std::atomic<bool> stop{false};
  std::thread caller([fd, &line, &stop] {
    std::size_t done = 0;
    while (done < line.size() && !stop) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::write(fd, line.data() + done, std::min<std::size_t>(line.size() - done, 4096));
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  });
  bool ended = false;
  try {
    DoorInput("", 0, 4, 14);
  } catch (const DoorExit&) {
    ended = true;
  }
  stop = true;
  caller.join();
  EXPECT_FALSE(ended) << callerArea();
  EXPECT_EQ(door().inputText, "7777");
}

TEST_F(PtyCallerTest, BlankFromTheCallerEndsADisplayAfterTheCurrentLine) {
  enterScratch();
  writeFile("three", "one\r\ntwo\r\nthree\r\n");
  callerTypes(" ");
  std::string name = "three";
  DisplayFile(name, 0, 1, 0);
  EXPECT_EQ(received(), "one\r\n");
}

TEST_F(PtyInputTest, CallersEscapeIsAnOrdinaryChatCharacter) {
  door().allowedKeys = "12";
  callerTypes("\x1b");
  console::pushKeys(std::string("\0\x44", 2));  // F10
  int stage = 0;
  addIdleHook([&stage] {
    if (stage == 0 && !door().inputText.empty() && door().inputText.back() == '\x1b') {
      stage = 1;
      console::pushKeys("\x1b");  // only the sysop's ESC ends the chat
    } else if (stage == 1 && door().inputText.empty()) {
      stage = 2;
      console::pushKeys("1");
    }
  });
  DoorInput("", 0, -1, 14);
  clearIdleHooks();
  EXPECT_EQ(stage, 2);
  EXPECT_EQ(door().inputText, "1");
  EXPECT_EQ(count(callerArea(), "Sysop ended chat at"), 1);
}

// More than a pseudo-terminal holds, so the output has to wait for its reader.
std::string longText(std::size_t size) {
  std::string text;
  for (int n = 0; text.size() < size; ++n) {
    char line[16];
    std::snprintf(line, sizeof line, "%06d", n);
    text += line + std::string(70, static_cast<char>('a' + n % 26)) + "\r\n";
  }
  return text;
}

// Each manual idle lasts until the driver moves or 10 ms of real time, so
// the door's clock cannot run far ahead of a reader on another thread.
void idleInRealTime(ManualClock& clock) {
  clock.onIdle = [] { ComWaitChange(0.01); };
}

TEST_F(PtyCallerTest, HangUpInTheMiddleOfOutputEndsTheDoor) {
  idleInRealTime(clock);
  std::atomic<std::size_t> got{0};
  int fd = master;
  std::thread caller([fd, &got] {
    char buf[64];
    while (got < 20) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);  // the caller hangs up
  });
  std::string text(300000, 'x');
  EXPECT_THROW(DoorPrint(text, 0, 1, 7), DoorExit);
  caller.join();
  master = -1;
  EXPECT_EQ(door().baudRate, 1);
  EXPECT_NE(callerArea().find("Carrier Dropped..."), std::string::npos);
}

// A caller who stops reading: the line takes nothing more, and the wait for
// it ends the call as every wait for the caller does.
TEST_F(PtyCallerTest, ALineThatTakesNothingEndsTheCall) {
  struct Case {
    const char* name;
    float minutesLeft;
    bool endSignal;
    const char* ending;
    double atLeast, atMost;  // seconds of the door's clock spent waiting
  } cases[] = {
      {"inactivity_limit", 60, false, "Sorry, but your keyboard time has expired!", 300, 301},
      {"time_up", 2, false, "Sorry, but your time is up!", 119, 121},
      {"end_signal", 60, true, "Carrier Dropped...", 9.9, 11},
  };
  const std::string text = longText(300000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh line each time: the last case's output still fills this one.
    ComClose(1);
    ::close(master);
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    LineBacking backing;
    backing.devicePath = ptsname(master);
    ComSetBacking(1, backing);
    ASSERT_EQ(ComOpen(1, 19200, 0, 1, 8), ComStatus::Ok);
    door().baudRate = 19200;
    door().sessionEndMinute = 12 * 60 + c.minutesLeft;
    clock.setSeconds(12 * 3600.0);
    WinClear(1);
    const double start = clock.monotonicSeconds();
    if (c.endSignal) at(10, [] { signals::requestEnd(); });
    EXPECT_THROW(EmitText(text), DoorExit);
    const double waited = elapsedSince(start);
    EXPECT_GE(waited, c.atLeast);
    EXPECT_LE(waited, c.atMost);
    EXPECT_EQ(door().baudRate, 1) << "the session goes local: nothing more is sent";
    EXPECT_NE(callerArea().find(c.ending), std::string::npos) << callerArea();
    clock.onIdle = nullptr;
    signals::clearEndRequest();
  }
}

// Each character reaches the sysop's screen only once the line has taken
// it. With the caller's reader stopped, the screen shows exactly what the
// line accepted; when he reads again the rest follows in order.
TEST_F(PtyCallerTest, TheSysopsScreenNeverRunsAheadOfAStalledLine) {
  const std::string text = longText(300000);
  std::string received;
  auto drain = [this, &received](int waitMs) {
    char buf[65536];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, waitMs) <= 0 || !(p.revents & POLLIN)) return;
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) return;
      received.append(buf, static_cast<std::size_t>(n));
    }
  };
  bool checked = false;
  std::string screenAtStall, lineAtStall;
  clock.onIdle = [&] {
    if (!checked && clock.idleCalls >= 20) {
      // Stalled for a second of the door's clock. Hold the service so that
      // nothing more goes out, and read everything the line accepted.
      checked = true;
      ComSuspend(1);
      screenAtStall = callerArea();
      drain(50);
      lineAtStall = received;
      ComResume(1);
    }
    if (checked) {
      drain(0);
      ComWaitChange(0.01);
    }
  };
  EmitText(text);
  drain(50);
  ASSERT_TRUE(checked) << "the line never stalled";
  EXPECT_EQ(received, text) << "the output went on, in order, when the reader came back";

  // The screen ends with the last lines the caller had: the partial one with
  // the cursor, and the full one above it.
  ASSERT_GT(lineAtStall.size(), 1000u);
  ASSERT_LT(lineAtStall.size(), text.size());
  auto lastLines = [](const std::string& bytes) {
    std::size_t cut = bytes.rfind('\n');
    std::string partial = bytes.substr(cut + 1);
    std::size_t before = bytes.rfind('\n', cut - 1);
    std::string full = bytes.substr(before + 1, cut - before - 2);  // without CR LF
    return full + "\n" + partial + "\n";
  };
  std::size_t end = screenAtStall.find_last_not_of('\n');
  std::size_t start = screenAtStall.rfind('\n', screenAtStall.rfind('\n', end) - 1);
  std::string shown = screenAtStall.substr(start + 1, end - start) + "\n";
  EXPECT_EQ(shown, lastLines(lineAtStall));
}

// The last two lines of what a caller has: the full one (without its line
// end) and the partial one the cursor is on.
std::string lastTwoLines(const std::string& bytes) {
  std::size_t cut = bytes.rfind('\n');
  std::string partial = bytes.substr(cut + 1);
  std::size_t before = bytes.rfind('\n', cut - 1);
  std::string full = bytes.substr(before + 1, cut - before - 2);
  return full + "\n" + partial + "\n";
}

// The same two lines as the sysop's screen shows them above its cursor.
std::string screensLastTwoLines(const std::string& area, int cursorRow) {
  std::size_t at = 0;
  for (int r = 1; r < cursorRow - 1; ++r) at = area.find('\n', at) + 1;
  std::size_t end = area.find('\n', area.find('\n', at) + 1);
  return area.substr(at, end - at + 1);
}

// A caller whose terminal takes one byte at a time gets every byte in order,
// and whenever the door waits for him the sysop's screen shows exactly what
// the line has taken: the runs are cut wherever the line is full.
TEST_F(PtyCallerTest, AReaderTakingOneByteAtATimeGetsEveryByteAndTheScreenKeepsStep) {
  const std::string text = longText(200000);
  std::string received;
  std::atomic<bool> pauseWanted{false}, paused{false}, done{false};
  int fd = master;
  std::thread caller([&] {
    char c = 0;
    while (!done) {
      if (pauseWanted) {
        paused = true;
        while (pauseWanted) std::this_thread::sleep_for(std::chrono::microseconds(100));
        paused = false;
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 1) <= 0) continue;
      if (::read(fd, &c, 1) == 1) received += c;
    }
  });
  // Every fifth wait, the reader and the service stop and the test takes
  // all the line holds; at the door's next wait, after it has looked at
  // the line again, its screen must show exactly that.
  int checks = 0;
  bool frozen = false;
  clock.onIdle = [&] {
    if (frozen) {
      if (received.size() > 200) {
        ++checks;
        EXPECT_EQ(screensLastTwoLines(callerArea(), cursor().first), lastTwoLines(received))
            << "after " << received.size() << " bytes";
      }
      frozen = false;
      ComResume(1);
      pauseWanted = false;
    } else if (clock.idleCalls % 5 == 0) {
      pauseWanted = true;
      while (!paused) std::this_thread::sleep_for(std::chrono::microseconds(100));
      ComSuspend(1);
      char buf[65536];
      for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        received.append(buf, static_cast<std::size_t>(n));
      }
      frozen = true;
    }
    ComWaitChange(0.01);
  };
  EmitText(text);
  // What the line took at the end, the caller reads too.
  for (int quiet = 0; quiet < 20 && received.size() < text.size();) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ++quiet;
  }
  done = true;
  caller.join();
  EXPECT_EQ(received.size(), text.size());
  EXPECT_TRUE(received == text) << "the bytes arrived out of order";
  EXPECT_GT(checks, 3);
  EXPECT_EQ(screensLastTwoLines(callerArea(), cursor().first), lastTwoLines(text));
}

// To a remote caller a display file goes in batches of lines, and the more
// prompt still comes after its 24th line.
TEST_F(PtyCallerTest, BatchedDisplayStillPromptsAfterTheTwentyFourthLine) {
  enterScratch();
  std::string file;
  for (int n = 1; n <= 30; ++n) file += "line " + std::to_string(n) + "\r\n";
  writeFile("thirty", file);
  std::string got;
  bool answered = false;
  clock.onIdle = [&] {
    got += received();
    if (!answered && got.find("More") != std::string::npos) {
      answered = true;
      ASSERT_EQ(::write(master, "N", 1), 1);
    }
    ComWaitChange(0.01);
  };
  std::string name = "thirty";
  DisplayFile(name, 0, 1, 0);
  got += received();
  ASSERT_TRUE(answered);
  const std::string beforePrompt = got.substr(0, got.find("More"));
  EXPECT_NE(beforePrompt.find("line 24\r\n"), std::string::npos);
  EXPECT_EQ(beforePrompt.find("line 25"), std::string::npos);
  EXPECT_EQ(got.find("line 25"), std::string::npos) << "N ends the display at the prompt";
}

TEST_F(PtyCallerTest, EndSignalCountsAsALostCarrier) {
  signals::requestEnd();
  int carrier = 1;
  CarrierCheck(carrier);
  EXPECT_EQ(carrier, 0);
  EXPECT_THROW(ModemSend("x"), DoorExit);
  EXPECT_EQ(received(), "");
}

}  // namespace

namespace {

// A caller on a UTF-8 terminal must see the box and the accents, not the
// raw code page 437 bytes; escape sequences and line ends are unchanged.
TEST_F(PtyCallerTest, Utf8CallerGetsCodePage437AsUnicode) {
  door().utf8Caller = true;
  PrintCodes("\xC9\xCD\xBB @X1Fcaf\x82\r", 1);
  EXPECT_EQ(received(), "\u2554\u2550\u2557 \x1b[1;37;44mcaf\u00e9\r\r\n");
  door().utf8Caller = false;
  PrintCodes("\xC9", 0);
  EXPECT_EQ(received(), "\xC9");
}

}  // namespace
