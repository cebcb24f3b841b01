// The sysop's keys, the chat and the screen save file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "kit/door/door.h"
#include "terminal_fixture.h"

namespace {

// Plays the sysop at the console and checks what his keys do to the door record, the screen and
// the save file. An extended key is a zero character followed by its scan code. The toggles are
// handed straight to SysopKey(); the other keys are queued first and then met by DoorInput(), as
// in a running door, so the queue must hold everything up to the key that ends the input, unless
// the clock's idle hook supplies it. Results are read from the record and from the cells of the
// screen. Tests that save the screen first move to a scratch directory, because the file is
// written to the current one.
std::string extended(int scan) {
  // The zero is built by count because a plain "\0" literal would give an empty string. F10
  // becomes the two bytes 0 and 68.
  return std::string(1, '\0') + static_cast<char>(scan);
}

const std::string kF10 = extended(68);

// Pointers to members let one test body work on different fields of the record. A null pointer
// skips both the setting and the check of that field. Rows about a console switch can be written
// by position; those that leave it out name their fields, in the order declared here.
struct ToggleCase {
  const char* name;
  int scan;
  BoardSwitch DoorSession::*console = nullptr;  // nullptr: no console switch
  BoardSwitch before = BoardSwitch::Off, after = BoardSwitch::Off;
  bool DoorSession::*flag = nullptr;  // nullptr: no sysop flag
  bool flagBefore = false, flagAfter = false;
  bool DoorSession::*other = nullptr;  // nullptr: no second sysop flag
  bool otherBefore = false, otherAfter = false;
};

constexpr BoardSwitch kOn = BoardSwitch::On;
constexpr BoardSwitch kOff = BoardSwitch::Off;
constexpr BoardSwitch kOther = BoardSwitch::Other;  // a board's 1

// A console switch flips between On and Off, but Other stays as it is. Setting one of the two
// sysop flags clears the other, so both are not left on together; switching a flag off leaves the
// other alone. The ignored keys start from values that a stray toggle would change.
const ToggleCase kToggleCases[] = {
    {"F3_on", 61, &DoorSession::printerOn, kOff, kOn},
    {"F3_off", 61, &DoorSession::printerOn, kOn, kOff},
    {"F3_other_value_kept", 61, &DoorSession::printerOn, kOther, kOther},
    {"F4_bell", 62, &DoorSession::pageBellOn, kOff, kOn},
    {"F7_alarm", 65, &DoorSession::callerAlarmOn, kOn, kOff},
    {.name = "AltN_clears_exit",
     .scan = 49,
     .flag = &DoorSession::sysopNextFlag,
     .flagBefore = false,
     .flagAfter = true,
     .other = &DoorSession::exitToDosFlag,
     .otherBefore = true,
     .otherAfter = false},
    {.name = "AltX_clears_next",
     .scan = 45,
     .flag = &DoorSession::exitToDosFlag,
     .flagBefore = false,
     .flagAfter = true,
     .other = &DoorSession::sysopNextFlag,
     .otherBefore = true,
     .otherAfter = false},
    {.name = "AltX_off",
     .scan = 45,
     .flag = &DoorSession::exitToDosFlag,
     .flagBefore = true,
     .flagAfter = false,
     .other = &DoorSession::sysopNextFlag,
     .otherBefore = false,
     .otherAfter = false},
    {.name = "F1_ignored",
     .scan = 59,
     .console = &DoorSession::printerOn,
     .before = kOff,
     .after = kOff,
     .other = &DoorSession::exitToDosFlag,
     .otherBefore = true,
     .otherAfter = true},
    {"F6_ignored", 64, &DoorSession::pageBellOn, kOn, kOn},
};

class SysopToggles : public TerminalTest, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(SysopToggles, ChangeOnlyTheirFlags) {
  const ToggleCase& c = GetParam();
  if (c.console) door().*c.console = c.before;
  if (c.flag) door().*c.flag = c.flagBefore;
  if (c.other) door().*c.other = c.otherBefore;
  // The 42 is just a marker: a toggle must hand the deadline back as it got it.
  double deadline = 42;
  SysopKey(extended(c.scan), deadline);
  if (c.console) {
    EXPECT_EQ(door().*c.console, c.after);
  }
  if (c.flag) {
    EXPECT_EQ(door().*c.flag, c.flagAfter);
  }
  if (c.other) {
    EXPECT_EQ(door().*c.other, c.otherAfter);
  }
  EXPECT_EQ(deadline, 42);
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// and underscores, with no blanks.
INSTANTIATE_TEST_SUITE_P(Keys, SysopToggles, ::testing::ValuesIn(kToggleCases),
                         [](const auto& info) { return std::string(info.param.name); });

using SysopTest = TerminalTest;

TEST_F(SysopTest, EachToggleRedrawsTheStatusLines) {
  DrawStatusLine();
  // The first F3 must change the drawn row and the second must bring back exactly this text, which
  // shows that each key press draws again without a call from the test.
  std::string before = row(24);
  double deadline = 0;
  SysopKey(extended(61), deadline);
  EXPECT_NE(row(24), before);
  SysopKey(extended(61), deadline);
  EXPECT_EQ(row(24), before);
  EXPECT_EQ(door().printerOn, BoardSwitch::Off);
}

TEST_F(SysopTest, F8SendsTheCallerBack) {
  console::pushKeys(extended(66));
  // The exit leaves DoorInput() as an exception, so the message has to be on the screen before the
  // throw; the next line looks for it.
  EXPECT_THROW(DoorInput("", 0, -1, 14), DoorExit);
  EXPECT_NE(callerArea().find("Sysop requested you return to PCBoard..."), std::string::npos);
}

TEST_F(SysopTest, ChatDuringAOneKeyMenuInput) {
  door().allowedKeys = "12";
  door().noEcho = true;
  door().echoMask = "#";
  // F10 a second time during the chat does nothing.
  console::pushKeys(kF10 + "hello" + kF10 + "\x1b" + "x2");
  DoorInput("", 0, -1, 14);
  EXPECT_EQ(door().inputText, "2");
  std::string area = callerArea();
  EXPECT_EQ(count(area, "Sysop started chat at 12:00"), 1);
  EXPECT_EQ(count(area, "Sysop ended chat at 12:00"), 1);
  // The text follows the greeting on the same line and is readable, so neither noEcho nor the mask
  // was in force during the chat.
  EXPECT_NE(area.find("Hello, JOHN SMITH. This is ANN SYSOP. hello"), std::string::npos);
  EXPECT_EQ(door().allowedKeys, "12");
  EXPECT_EQ(door().noEcho, true);
  EXPECT_EQ(door().echoMask, "#");
}

TEST_F(SysopTest, ChatKeysOfTheSysopAreLightGreen) {
  // The first Enter leaves the greeting's line, so that "ab" stands alone from column 1. Escape
  // ends the chat and the last Enter ends the input that it interrupted.
  console::pushKeys(kF10 + "\r" + "ab" + "\x1b" + "\r");
  DoorInput("", 0, 0, 14);
  // The line after the greeting holds the sysop's "ab".
  int r = 1;
  while (r < 23 && row(r) != "ab") ++r;
  ASSERT_EQ(row(r), "ab");
  EXPECT_EQ(attr(r, 1), 0x0A);
}

TEST_F(SysopTest, ChatGivesBackItsWholeMinutes) {
  struct Case {
    const char* name;
    double start;
    double length;
    float credit;
  } cases[] = {
      {"two_fifty_nine", 12 * 3600.0, 179, 2},
      {"three", 12 * 3600.0, 180, 3},
      {"under_a_minute", 12 * 3600.0, 59, 0},
      {"across_midnight", 86310.0, 280, 4},  // 23:58:30 to 00:03:10
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WinClear(1);
    door().timeAdjustment = 0;
    clock.setSeconds(c.start);
    // The end is set an hour after the start, as a minute of the day. For the case across midnight
    // that is 86310 / 60 + 60 = 1498.5, cut to 1498 and wrapped to 58.
    door().sessionEndMinute = static_cast<float>(static_cast<int>(c.start / 60 + 60) % 1440);
    // Takes away a day that the case before may have left, so the end minute stands alone as it
    // does after the fixture's SetUp().
    door().sessionEndDay.reset();
    float endBefore = door().sessionEndMinute;
    console::pushKeys(kF10);
    bool first = true;
    double length = c.length;
    // The first idle comes when F10 has been taken and the chat waits for a key. Only then does
    // the clock jump, once, and the keys that end the chat and the input are typed.
    clock.onIdle = [this, &first, length] {
      if (!first) return;
      first = false;
      clock.advance(length - 0.05);  // the idle itself moved 50 ms
      console::pushKeys("\x1b\r");
    };
    DoorInput("", 0, 0, 14);
    EXPECT_EQ(door().timeAdjustment, c.credit);
    // Across midnight the chat lasts 280 seconds, which gives 4 whole minutes, and the end moves
    // from 58 to 62.
    EXPECT_EQ(door().sessionEndMinute,
              static_cast<float>(static_cast<int>(endBefore + c.credit) % 1440));
  }
}

TEST_F(SysopTest, ChatLineWithoutABlankStartsAnEmptyLine) {
  // The 78 letters fill a chat line. With no blank in it there is no word to carry down, so only
  // the "b" goes to the next line.
  console::pushKeys(kF10 + "\r" + std::string(78, 'a') + "b" + "\x1b" + "\r");
  DoorInput("", 0, 0, 14);
  int r = 1;
  while (r < 23 && row(r) != std::string(78, 'a')) ++r;
  ASSERT_EQ(row(r), std::string(78, 'a'));
  EXPECT_EQ(row(r + 1), "b");
}

TEST_F(SysopTest, ChatWrapCarriesTheLastWord) {
  // The "z" is one character too many, so the word it belongs to moves down with it. The blank
  // before the word stays behind, and row() drops it, which is why the upper line compares equal
  // to the 70 letters alone.
  std::string line = std::string(70, 'x') + " " + std::string(7, 'y');  // 78 characters
  console::pushKeys(kF10 + "\r" + line + "z" + "\x1b" + "\r");
  DoorInput("", 0, 0, 14);
  int r = 1;
  while (r < 23 && row(r) != std::string(70, 'x')) ++r;
  ASSERT_EQ(row(r), std::string(70, 'x'));
  EXPECT_EQ(row(r + 1), "yyyyyyyz");
}

TEST_F(SysopTest, ChatEndShowsThePromptAndTheTextTypedBefore) {
  console::pushKeys("ab" + kF10 + "\x1b" + "c\r");
  DoorInput("Amount? ", 0, 3, 14);
  EXPECT_EQ(door().inputText, "abc");
  // Each screen row ends in a line break here, so the match proves that prompt, earlier text and
  // the new "c" share one line with nothing after them.
  EXPECT_NE(callerArea().find("Amount? abc\n"), std::string::npos);
}

TEST_F(SysopTest, ExitToTheShellAndBackRenewsTheInactivityDeadline) {
  enterScratch();
  ::setenv("SHELL", "/bin/true", 1);  // the sysop leaves the shell at once
  // The key arrives at the first idle at or after 200 seconds, while DoorInput() is already
  // waiting.
  at(200, [] { console::pushKeys(extended(63)); });
  double before = clock.monotonicSeconds();
  EXPECT_THROW(DoorInput("", 0, -1, 14), DoorExit);
  // 200 seconds before the key and 300 of renewed waiting make 500. The tolerance leaves room for
  // idle steps of 50 ms. The session still has an hour, so its end cannot be what stops the input.
  EXPECT_NEAR(elapsedSince(before), 500, 0.11);
  std::string area = callerArea();
  EXPECT_EQ(count(area, "Sysop has exited to DOS, please wait..."), 1);
  EXPECT_EQ(count(area, "Thank you for waiting!"), 1);
  EXPECT_LT(area.find("please wait"), area.find("Thank you"));
  EXPECT_FALSE(std::filesystem::exists("QK40.BSV"));
}

TEST_F(SysopTest, SaveFileHoldsTheHeaderAndThePage) {
  enterScratch();
  PrintCodes("@X1Esaved screen", 1);
  // A copy is needed, because the screen is overwritten further down and compared with it again.
  std::string cells(reinterpret_cast<const char*>(videoState().memory), 4000);
  ASSERT_EQ(SaveScreen(), dosfile::FileCode::Ok);
  std::ifstream in("QK40.BSV", std::ios::binary);
  // The extra parentheses round the first iterator keep this from being read as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 4007u);
  std::uint16_t segment = videoSegment();
  // The list form keeps the zero bytes. Two-byte values have the low byte first: A0 0F is 0x0FA0 =
  // 4000, the size of a page of 80 * 25 cells, and with these 7 bytes the file has 4007.
  std::string header = {
      '\xFD', static_cast<char>(segment & 0xff), static_cast<char>(segment >> 8), 0, 0, '\xA0',
      '\x0F'};
  EXPECT_EQ(bytes.substr(0, 7), header);
  EXPECT_EQ(bytes.substr(7), cells);

  // Changes the screen first, so that a restore which did nothing would fail the comparison.
  WinClear(1);
  PrintCodes("something else", 0);
  ASSERT_EQ(RestoreScreen(), dosfile::FileCode::Ok);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(videoState().memory), 4000), cells);
  EXPECT_FALSE(std::filesystem::exists("QK40.BSV"));
}

TEST_F(SysopTest, SaveReplacesAnOlderFile) {
  enterScratch();
  // The old file is longer than a new one; a save that wrote over its start without cutting it
  // would leave 9000 bytes.
  writeFile("QK40.BSV", std::string(9000, 'z'));
  ASSERT_EQ(SaveScreen(), dosfile::FileCode::Ok);
  EXPECT_EQ(std::filesystem::file_size("QK40.BSV"), 4007u);
}

TEST_F(SysopTest, WriteAtPutsTheCursorAndBackgroundBack) {
  door().ansiGraphics = Graphics::Ansi;
  AnsiColor(7, 1);
  PrintCodes("ab", 0);
  WriteAt("menu", 10, 20, 14, 4);
  EXPECT_EQ(row(10), std::string(19, ' ') + "menu");
  // Background 4 in the high half and foreground 14 in the low half make 0x4E.
  EXPECT_EQ(attr(10, 20), 0x4E);
  // Column 3 is where "ab" left the cursor, so the text at row 10 did not move it for later
  // output.
  EXPECT_EQ(cursor(), std::make_pair(1, 3));
  EXPECT_EQ(door().backColor, 1);
}

TEST_F(SysopTest, WriteAtWritesNothingForAPlainCaller) {
  door().ansiGraphics = Graphics::None;
  WriteAt("menu", 10, 20, 14, 4);
  EXPECT_EQ(row(10), "");
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  // DORINFO's graphics 2 is ANSI: the text goes to its place.
  door().ansiGraphics = Graphics::Avt;
  WriteAt("menu", 10, 20, 14, 4);
  EXPECT_EQ(row(10), std::string(19, ' ') + "menu");
  EXPECT_EQ(attr(10, 20), 0x4E);
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
}

}  // namespace
