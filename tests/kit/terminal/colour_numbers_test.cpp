// Colour sequences, the current-colour fields and the number print forms.
#include <gtest/gtest.h>

#include "kit/door/door.h"
#include "terminal_fixture.h"

namespace {

struct ColourCase {
  const char* name;
  float foreground, background;
  const char* sequence;
};

constexpr ColourCase kColourCases[] = {
    {"yellow_on_black", 14, 0, "\x1b[1;33;40m"},
    {"grey_on_black", 7, 0, "\x1b[0;37;40m"},
    {"light_red_on_blue", 12, 1, "\x1b[1;31;44m"},
    {"white_on_blue", 15, 1, "\x1b[1;37;44m"},
    {"black_on_black", 0, 0, "\x1b[0;30;40m"},
    {"brown_on_cyan", 6, 3, "\x1b[0;33;46m"},
    // A background above 7 passes the digit table unchanged.
    {"background_9", 15, 9, "\x1b[1;37;19m"},
};

TEST(AnsiColorCode, BuildsTheSequenceRowByRow) {
  for (const ColourCase& c : kColourCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AnsiColorCode(c.foreground, c.background), c.sequence);
  }
}

TEST(AnsiDigit, SwapsRedAndBlueAndPassesOtherValues) {
  constexpr int expected[] = {30, 34, 32, 36, 31, 35, 33, 37};
  for (int n = 0; n < 8; ++n) EXPECT_EQ(AnsiDigit(n), expected[n]) << n;
  EXPECT_EQ(AnsiDigit(9), 9);
  EXPECT_EQ(AnsiDigit(-1), -1);
}

TEST(TrimBoth, DropsBlanksAtBothEnds) {
  EXPECT_EQ(TrimBoth("  12 "), "12");
  EXPECT_EQ(TrimBoth("   "), "");
  EXPECT_EQ(TrimBoth("a b"), "a b");
}

using AnsiColorTest = TerminalTest;

TEST_F(AnsiColorTest, NonAnsiCallerGetsNothingButTheLocalColourChanges) {
  door().ansiGraphics = Graphics::None;
  EXPECT_EQ(AnsiColor(15, 0), "");
  EXPECT_EQ(door().foreColor, 15);
  LocalPrint("A", 0);
  EXPECT_EQ(attr(1, 1), 0x0F);
}

TEST_F(AnsiColorTest, AnsiCallerGetsTheSequence) {
  door().ansiGraphics = Graphics::Ansi;
  EXPECT_EQ(AnsiColor(12, 1), "\x1b[1;31;44m");
  EXPECT_EQ(door().foreColor, 12);
  EXPECT_EQ(door().backColor, 1);
}

TEST_F(AnsiColorTest, MinusFiveKeepsEverything) {
  door().ansiGraphics = Graphics::Ansi;
  AnsiColor(14, 1);
  EXPECT_EQ(AnsiColor(-5, 3), "");
  EXPECT_EQ(door().foreColor, 14);
  EXPECT_EQ(door().backColor, 1);
  LocalPrint("A", 0);
  EXPECT_EQ(attr(1, 1), 0x1E);
}

TEST_F(AnsiColorTest, DoorPrintWithMinusFiveKeepsTheColours) {
  AnsiColor(10, 0);
  DoorPrint("x", 0, 0, -5);
  EXPECT_EQ(door().foreColor, 10);
  EXPECT_EQ(attr(1, 1), 0x0A);
}

struct NumberCase {
  const char* name;
  double value;
  const char* single;  // nullptr: not a single-precision case
  const char* dbl;
};

constexpr NumberCase kNumberCases[] = {
    {"one", 1, " 1", " 1"},
    {"minus_one", -1, "-1", "-1"},
    {"zero", 0, " 0", " 0"},
    {"thirty", 30, " 30", " 30"},
    {"day_minutes", 1440, " 1440", " 1440"},
    {"half", 0.5, " .5", " .5"},
    {"minus_quarter", -0.25, "-.25", "-.25"},
    {"one_and_half", 1.5, " 1.5", " 1.5"},
    {"tenth", 0.1, " .1", " .1"},
    {"seven_nines", 9999999, " 9999999", " 9999999"},
    {"ten_million", 1e7, " 1E+07", " 10000000"},
    {"eight_digits", 12345678, " 1.234568E+07", " 12345678"},
    {"minus_ten_million", -1e7, "-1E+07", "-10000000"},
    {"sixteen_digits", 1234567890123456, " 1.234568E+15", " 1234567890123456"},
    {"ten_to_sixteen", 1e16, " 1E+16", " 1D+16"},
    {"small", 1e-9, " 1E-09", " .000000001"},
};

TEST(NumberText, PrintsAsTheDoorsBasicDid) {
  for (const NumberCase& c : kNumberCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NumberText(static_cast<float>(c.value)), c.single);
    EXPECT_EQ(NumberTextDouble(c.value), c.dbl);
  }
}

// The intent file carries record bytes as hex text: every byte must come
// back, and text that is not two capital digits a byte is refused.
TEST(HexText, EveryByteComesBackAndOtherTextIsRefused) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  std::string back;
  ASSERT_TRUE(BytesOfHexText(HexText(all), back));
  EXPECT_EQ(back, all);
  EXPECT_EQ(HexText(std::string("\x00\x7f\xff", 3)), "007FFF");
  for (const char* text : {"0", "0G", "ff", " 1"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(BytesOfHexText(text, back));
  }
}

TEST(IntegerText, BlankBeforeNonNegative) {
  EXPECT_EQ(IntegerText(10), " 10");
  EXPECT_EQ(IntegerText(0), " 0");
  EXPECT_EQ(IntegerText(-5), "-5");
  EXPECT_EQ(IntegerText(32767), " 32767");
}

}  // namespace
