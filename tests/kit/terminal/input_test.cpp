// DoorInput's key handling, the time warnings and the inactivity limit.
#include <gtest/gtest.h>

#include "kit/door/door.h"
#include "terminal_fixture.h"

namespace {

struct KeysCase {
  const char* name;
  float maxLength;
  const char* allowed;  // nullptr: every key
  const char* keys;
  const char* result;
};

constexpr KeysCase kKeysCases[] = {
    {"one_key_ends_the_input", -1, nullptr, "x", "x"},
    {"one_key_enter_alone_is_empty", -1, nullptr, "\r", ""},
    {"one_key_backspace_does_nothing", -1, nullptr, "\ba", "a"},
    {"one_key_skips_keys_not_allowed", -1, "1234", "x92", "2"},
    {"length_3_ignores_a_fourth_key", 3, nullptr, "abcd\r", "abc"},
    {"length_3_backspace_then_enter", 3, nullptr, "abcd\b\r", "ab"},
    {"backspace_honoured_when_not_allowed", 0, "12", "12\b\r", "1"},
    {"no_limit", 0, nullptr, "abcdefghij\r", "abcdefghij"},
    {"minus_two_means_no_limit", -2, nullptr, "abcdef\r", "abcdef"},
};

class DoorInputKeys : public TerminalTest, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(DoorInputKeys, CollectsKeys) {
  const KeysCase& c = GetParam();
  InputRequest request{.maxLength = c.maxLength};
  if (c.allowed) request.allowedKeys = c.allowed;
  console::pushKeys(c.keys);
  EXPECT_EQ(DoorInput(door_, request), c.result);
}

INSTANTIATE_TEST_SUITE_P(Keys, DoorInputKeys, ::testing::ValuesIn(kKeysCases),
                         [](const auto& info) { return std::string(info.param.name); });

using InputTest = TerminalTest;

TEST_F(InputTest, PromptInItsColourAndKeysInTheInputColour) {
  console::pushKeys("ab\r");
  DoorInput("Amount? ", 0, 3, 14);
  EXPECT_EQ(row(1), "Amount? ab");
  EXPECT_EQ(attr(1, 1), 0x0E);
  EXPECT_EQ(attr(1, 9), 0x0B);
  EXPECT_EQ(cursor(), std::make_pair(2, 1));
}

TEST_F(InputTest, NoLineEndHoldsForOneCall) {
  door().noLineEnd = true;
  console::pushKeys("a\r");
  DoorInput("? ", 0, 0, 14);
  EXPECT_EQ(cursor(), std::make_pair(1, 4));
  EXPECT_EQ(door().noLineEnd, false);
  console::pushKeys("b\r");
  DoorInput("", 0, 0, 14);
  EXPECT_EQ(cursor(), std::make_pair(2, 1));
}

TEST_F(InputTest, HiddenAndMaskedInput) {
  door().noEcho = true;
  console::pushKeys("abc\r");
  DoorInput("", 0, 0, 14);
  EXPECT_EQ(door().inputText, "abc");
  EXPECT_EQ(row(1), "");
  door().noEcho = false;
  door().echoMask = "*";
  console::pushKeys("abc\r");
  DoorInput("", 0, 0, 14);
  EXPECT_EQ(row(2), "***");
}

TEST_F(InputTest, LocalKeyComesBeforeTheWaitAndWaitsBlock) {
  // Keys typed later arrive through the idle wait; each wait is a real pause.
  at(2, [] { console::pushKeys("k"); });
  DoorInput("", 0, -1, 14);
  EXPECT_EQ(door().inputText, "k");
  EXPECT_LE(clock.idleCalls, 41);  // 2 s in waits of about 50 ms, not a spin
  EXPECT_GE(clock.idleCalls, 39);
}

TEST_F(InputTest, WarningsAreGivenOnceWhenTheirMinuteIsSeen) {
  for (int minute : {5, 3, 1}) {
    SCOPED_TRACE(minute);
    WinClear(1);
    door().lastWarning = 0;
    clock.setSeconds(12 * 3600.0);
    door().sessionEndMinute = static_cast<float>(12 * 60 + minute + 1);
    at(90, [] { console::pushKeys("\r"); });
    DoorInput("", 0, 0, 14);
    std::string text = minute == 1 ? "You have 1 minute remaining."
                                   : "You have " + std::to_string(minute) + " minutes remaining.";
    EXPECT_EQ(count(callerArea(), text), 1);
    EXPECT_EQ(door().lastWarning, minute);
  }
}

TEST_F(InputTest, SixMinutesLeftWarnsNothingAtOnce) {
  door().sessionEndMinute = 12 * 60 + 6;
  console::pushKeys("\r");
  DoorInput("", 0, 0, 14);
  EXPECT_EQ(callerArea().find("remaining"), std::string::npos);
  EXPECT_EQ(door().lastWarning, 0);
}

TEST_F(InputTest, NoMinutesLeftEndsTheDoorAtTheFirstPass) {
  door().sessionEndMinute = 12 * 60;
  console::pushKeys("a\r");
  EXPECT_THROW(DoorInput("", 0, 0, 14), DoorExit);
  EXPECT_NE(callerArea().find("Sorry, but your time is up!"), std::string::npos);
  EXPECT_EQ(door().lastWarning, 99);
}

TEST_F(InputTest, InactivityEndsTheDoorAfterTheLimit) {
  struct Case {
    const char* name;
    double start;       // seconds since midnight
    const char* later;  // typed after 200 s (nullptr: nothing)
    double expected;    // seconds until the door ends
  } cases[] = {
      {"idle", 12 * 3600.0, nullptr, 300},
      {"accepted_key_moves_the_deadline", 12 * 3600.0, "a", 500},
      {"ignored_key_does_not", 12 * 3600.0, "x", 300},
      // Started two minutes before midnight: the limit still fires.
      {"across_midnight", 86280.0, nullptr, 300},
      {"across_midnight_after_a_key", 86000.0, "a", 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WinClear(1);
    clock.setSeconds(c.start);
    // An hour left from the start, across midnight too.
    door().sessionEndMinute = static_cast<float>(static_cast<int>(c.start / 60 + 60) % 1440);
    door().allowedKeys = "a";
    if (c.later) {
      std::string keys = c.later;
      at(200, [keys] { console::pushKeys(keys); });
    } else {
      clock.onIdle = nullptr;
    }
    double before = clock.monotonicSeconds();
    EXPECT_THROW(DoorInput("", 0, 0, 14), DoorExit);
    EXPECT_NEAR(elapsedSince(before), c.expected, 0.11);
    EXPECT_NE(callerArea().find("Sorry, but your keyboard time has expired!"), std::string::npos);
  }
}

TEST_F(InputTest, EndSignalInLocalModeEndsThroughCarrierLoss) {
  at(1, [] { signals::requestEnd(); });
  EXPECT_THROW(DoorInput("", 0, 0, 14), DoorExit);
  EXPECT_NE(callerArea().find("Carrier Dropped..."), std::string::npos);
}

TEST_F(InputTest, WarnGuardSkipsTheWarningsOnce) {
  door().sessionEndMinute = 12 * 60 + 5;
  door().warnGuard = "N";
  DoorPrint("x", 0, 1, 7);
  EXPECT_EQ(door().warnGuard, "Y");
  EXPECT_EQ(door().lastWarning, 0);
  DoorPrint("y", 0, 1, 7);
  EXPECT_EQ(door().lastWarning, 5);
  EXPECT_EQ(count(callerArea(), "You have 5 minutes remaining."), 1);
}

}  // namespace
