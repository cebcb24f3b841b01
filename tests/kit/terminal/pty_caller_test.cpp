// The caller on a pseudo-terminal: the exact bytes he receives, the keys he
// sends, and a hang-up in the middle of output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "driver/serial/serial.h"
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
    backing.kind = LineBacking::Kind::Device;
    backing.devicePath = ptsname(master);
    ASSERT_EQ(ComSetBacking(1, backing), kComOk);
    ASSERT_EQ(ComOpen(1, 19200, 0, 1, 8), kComOk);
    door.baudRate = 19200;
    door.comPort = 1;
    door.ansiGraphics = 1;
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
    float ansi;
    const char* bytes;
  } cases[] = {
      {"ansi", 1, "\x1b[1;33;40mHi JOHN SMITH!\r\n\x1b[1;37;44mbye\r\n"},
      {"dorinfo_graphics_2_is_ansi", 2, "\x1b[1;33;40mHi JOHN SMITH!\r\n\x1b[1;37;44mbye\r\n"},
      {"plain", 0, "Hi JOHN SMITH!\r\nbye\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    door.ansiGraphics = c.ansi;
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
    setClock(nullptr);    // keys arrive in real time through the driver
    door.keyTimeout = 5;  // a key that never arrives fails the test soon
  }
};

TEST_F(PtyInputTest, CallersKeysAndANulThatIsNoSysopKey) {
  callerTypes(std::string("\0B", 2));
  DoorInput("", 0, -1, 14);
  EXPECT_EQ(door.inputText, "B");  // the NUL was dropped, no return to the board
}

TEST_F(PtyInputTest, LocalKeyIsTakenBeforeAWaitingModemKey) {
  callerTypes("b");
  console::pushKeys("a");
  DoorInput("", 0, -1, 14);
  EXPECT_EQ(door.inputText, "a");
  DoorInput("", 0, -1, 14);
  EXPECT_EQ(door.inputText, "b");
}

TEST_F(PtyInputTest, EchoReachesTheCaller) {
  callerTypes("12\r");
  DoorInput("", 0, 3, 14);
  EXPECT_EQ(door.inputText, "12");
  EXPECT_EQ(received(), "\x1b[1;33;40m\x1b[1;36;40m\x1b[1;36;40m12\r\n");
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
  door.allowedKeys = "12";
  callerTypes("\x1b");
  console::pushKeys(std::string("\0\x44", 2));  // F10
  int stage = 0;
  addIdleHook([&stage] {
    if (stage == 0 && !door.inputText.empty() && door.inputText.back() == '\x1b') {
      stage = 1;
      console::pushKeys("\x1b");  // only the sysop's ESC ends the chat
    } else if (stage == 1 && door.inputText.empty()) {
      stage = 2;
      console::pushKeys("1");
    }
  });
  DoorInput("", 0, -1, 14);
  clearIdleHooks();
  EXPECT_EQ(stage, 2);
  EXPECT_EQ(door.inputText, "1");
  EXPECT_EQ(count(callerArea(), "Sysop ended chat at"), 1);
}

TEST_F(PtyCallerTest, HangUpInTheMiddleOfOutputEndsTheDoor) {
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
  std::string text(1500, 'x');
  EXPECT_THROW(DoorPrint(text, 0, 1, 7), DoorExit);
  caller.join();
  master = -1;
  EXPECT_EQ(door.baudRate, 1);
  EXPECT_NE(callerArea().find("Carrier Dropped..."), std::string::npos);
  EXPECT_EQ(callerArea().find(std::string(1500, 'x')), std::string::npos);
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
  door.utf8Caller = true;
  PrintCodes("\xC9\xCD\xBB @X1Fcaf\x82\r", 1);
  EXPECT_EQ(received(), "\u2554\u2550\u2557 \x1b[1;37;44mcaf\u00e9\r\r\n");
  door.utf8Caller = false;
  PrintCodes("\xC9", 0);
  EXPECT_EQ(received(), "\xC9");
}

}  // namespace
