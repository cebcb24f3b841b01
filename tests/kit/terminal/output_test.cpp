// The output core on the local side: the @ codes, positioning, erasing,
// echo, the delay and the carrier-loss path of local mode.
#include <gtest/gtest.h>

#include "kit/door/door.h"
#include "terminal_fixture.h"

namespace {

struct CodeCase {
  const char* name;
  const char* text;
  const char* shown;  // row 1 afterwards
  int column;         // a cell whose attribute is checked
  int attribute;
  float foreColor, backColor;  // afterwards
};

constexpr CodeCase kCodeCases[] = {
    {"plain_text", "Hello", "Hello", 1, 0x07, 7, 0},
    {"colour_code", "@X0EAB", "AB", 1, 0x0E, 14, 0},
    {"lower_case_hex", "@X1eA", "A", 1, 0x1E, 14, 1},
    {"upper_case_B_is_hex", "@XB0A", "A", 1, 0xB0, 0, 11},
    {"not_hex_is_black_on_black", "@XZZA", "A", 1, 0x00, 0, 0},
    {"digits_missing_at_end", "A@X1", "A", 1, 0x07, 0, 1},
    {"double_at_shows_nothing", "a@@b", "ab", 1, 0x07, 7, 0},
    {"lone_at_drops_next_char", "a@bc", "ac", 1, 0x07, 7, 0},
    {"lone_at_at_end", "ab@", "ab", 1, 0x07, 7, 0},
    {"macro_then_mark", "@USER@!", "JOHN SMITH!", 11, 0x07, 7, 0},
    {"lower_case_macro_vanishes", "a@user@b", "ab", 1, 0x07, 7, 0},
    {"unknown_macro_vanishes", "a@NOPE@b", "ab", 1, 0x07, 7, 0},
    {"blink_is_local_only", "@X1E@XbA", "A", 1, 0x9E, 14, 1},
    {"steady_again", "@X1E@Xb@XnA", "A", 1, 0x1E, 14, 1},
    {"blink_then_hex_digit_as_text", "@Xb1", "1", 1, 0x87, 7, 0},
    {"inverse", "@X1E@XiA", "A", 1, 0xE1, 14, 1},
    {"background_9_blinks_locally", "@X9FA", "A", 1, 0x9F, 15, 9},
};

class EmitTextCodes : public TerminalTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(EmitTextCodes, ShowsAndColours) {
  const CodeCase& c = GetParam();
  EmitText(c.text);
  EXPECT_EQ(row(1), c.shown);
  EXPECT_EQ(attr(1, c.column), c.attribute);
  EXPECT_EQ(door().foreColor, c.foreColor);
  EXPECT_EQ(door().backColor, c.backColor);
}

INSTANTIATE_TEST_SUITE_P(Codes, EmitTextCodes, ::testing::ValuesIn(kCodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

using OutputTest = TerminalTest;

TEST_F(OutputTest, ClsMacroClearsAndTheRestStartsAtTheTop) {
  EmitText("first line");
  NewLines(1);
  EmitText("abc@CLS@def");
  EXPECT_EQ(row(1), "def");
  EXPECT_EQ(row(2), "");
}

TEST_F(OutputTest, PrintCodesAndDoorPrintEndLines) {
  PrintCodes("one", 2);
  DoorPrint("two", 0, 1, 14);
  EXPECT_EQ(row(1), "one");
  EXPECT_EQ(row(3), "two");
  EXPECT_EQ(attr(3, 1), 0x0E);
  EXPECT_EQ(cursor(), std::make_pair(4, 1));
}

TEST_F(OutputTest, DoorLocateLimitsTheLocalCursorForAnsiCallers) {
  // DORINFO's graphics 2 is an ANSI caller too.
  for (Graphics flag : {Graphics::Ansi, Graphics::Avt}) {
    SCOPED_TRACE(static_cast<int>(flag));
    door().ansiGraphics = flag;
    DoorLocate(30, 100);
    EXPECT_EQ(cursor(), std::make_pair(23, 80));
    DoorLocate(5, 7);
    EXPECT_EQ(cursor(), std::make_pair(5, 7));
    DoorLocate(1, 1);
  }
}

TEST_F(OutputTest, DoorLocateDoesNothingForAPlainCaller) {
  door().ansiGraphics = Graphics::None;
  DoorLocate(5, 7);
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
}

TEST_F(OutputTest, LocalTabPadsToTheColumnAndNeverBack) {
  LocalPrint("ab", 0);
  LocalTab(10);
  EXPECT_EQ(cursor().second, 10);
  LocalTab(4);
  EXPECT_EQ(cursor().second, 10);
}

TEST_F(OutputTest, EraseLineAndEraseToColumn) {
  LocalPrint("abcdefgh", 0);
  EraseToColumn(4);
  EXPECT_EQ(row(1), "abc");
  EXPECT_EQ(cursor().second, 4);
  EraseLine();
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(cursor().second, 1);
}

TEST_F(OutputTest, BackSpaceDropsOneCharacterAndNothingWhenEmpty) {
  std::string buffer = "ab";
  LocalPrint("ab", 0);
  BackSpace(buffer);
  EXPECT_EQ(buffer, "a");
  EXPECT_EQ(row(1), "a");
  buffer.clear();
  LocalPrint("", 0);
  BackSpace(buffer);
  BackSpace(buffer);
  EXPECT_EQ(row(1), "a");
}

TEST_F(OutputTest, EchoKeyHonoursNoEchoBeforeTheMask) {
  struct Case {
    const char* name;
    bool noEcho;
    const char* mask;
    const char* shown;
  } cases[] = {
      {"plain", false, "", "k"},
      {"masked", false, "*", "*"},
      {"hidden", true, "", ""},
      {"hidden_and_masked", true, "*", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WinClear(1);
    door().noEcho = c.noEcho;
    door().echoMask = c.mask;
    EchoKey("k");
    EXPECT_EQ(row(1), c.shown);
  }
}

TEST_F(OutputTest, CarrierIsAlwaysPresentInLocalMode) {
  int carrier = 0;
  CarrierCheck(carrier);
  EXPECT_EQ(carrier, 1);
}

TEST_F(OutputTest, DoorDelayLastsItsFullLength) {
  // The second case starts one second before midnight: the delay still lasts
  // three seconds instead of ending at midnight.
  for (double start : {12 * 3600.0, 86399.0, 86397.0}) {
    SCOPED_TRACE(start);
    clock.setSeconds(start);
    double before = clock.monotonicSeconds();
    DoorDelay(3);
    EXPECT_NEAR(elapsedSince(before), 3.0, 0.051);
  }
}

TEST_F(OutputTest, EndSignalDuringDelayEndsLikeALostCarrier) {
  at(1, [] { signals::requestEnd(); });
  EXPECT_THROW(DoorDelay(10), DoorExit);
  EXPECT_NE(callerArea().find("Carrier Dropped..."), std::string::npos);
  EXPECT_EQ(door().baudRate, 1);
}

TEST_F(OutputTest, DoorClsHomesAndRepaintsInTheCurrentColours) {
  AnsiColor(14, 1);
  PrintCodes("text", 1);
  DoorCls();
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(attr(1, 1), 0x1E);
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
}

}  // namespace
