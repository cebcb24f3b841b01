// The texts of the time bank's screens, formed before they are sent: colour
// sequences, box lines, the plain menu, the full-screen panel, the hour rows.
#include <gtest/gtest.h>

#include "app/screens.h"

namespace {

const std::string kEsc = "\x1b";

TEST(ScreenTexts, ColourSequences) {
  const struct {
    int fore, back;
    std::string expected;
  } rows[] = {
      {15, 4, kEsc + "[1;37;41m"},
      {7, 0, kEsc + "[0;37;40m"},
      {8, 0, kEsc + "[1;30;40m"},
      {14, 1, kEsc + "[1;33;44m"},
      {1, 6, kEsc + "[0;34;43m"},
      {16, 0, ""},
      {7, 8, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.fore) + " on " + std::to_string(row.back));
    EXPECT_EQ(AnsiColourSequence(row.fore, row.back), row.expected);
  }
}

TEST(ScreenTexts, BoxLines) {
  const auto doubled = BoxLines(3, 72, 2);
  EXPECT_EQ(doubled[0], "\xC9" + std::string(67, '\xCD') + "\xBB");
  EXPECT_EQ(doubled[1], "\xBA" + std::string(67, ' ') + "\xBA");
  EXPECT_EQ(doubled[2], "\xC8" + std::string(67, '\xCD') + "\xBC");
  const auto single = BoxLines(5, 9, 1);
  EXPECT_EQ(single[0], "\xDA\xC4\xC4\xBF");
  EXPECT_EQ(single[2], "\xC0\xC4\xC4\xD9");
  EXPECT_EQ(BoxLines(5, 9, 0)[0], "    ");
  EXPECT_EQ(BoxLines(1, 300, 2)[0].size(), 130u);  // at most 128 pieces
}

TEST(ScreenTexts, PlainMenu) {
  const auto lines = MenuPlainLines("Advanced Clepsyra", "John Smith", 95, 10, 50, -3);
  const std::string expected[] = {
      "Advanced Clepsyra                       ",
      "V1.0                                    ",
      " ",
      " ",
      "User Name John Smith                           -- Menu --",
      "Time Remaining         95               1) Quit The Door",
      "Time In Account        10               2) Deposit Time",
      "Maximum Deposit        50               3) Withdraw Time",
      "Maximum Withdrawl     -3                4) Display Time Limits",
      "                                        Please Select Option",
  };
  ASSERT_EQ(lines.size(), std::size(expected));
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
  // A name too long for the panel is cut at 40 characters.
  const auto cut = MenuPlainLines("T", std::string(35, 'N') + "XYZ", 0, 0, 0, 0);
  EXPECT_EQ(cut[4], "User Name " + std::string(30, 'N') + "       -- Menu --");
}

TEST(ScreenTexts, FullScreenPanelKeepsItsWidth) {
  const auto before = MenuPanelLines("John Smith", 100, 0, 60, 10);
  const auto after = MenuPanelLines("John Smith", 95, 5, 55, 10);
  EXPECT_EQ(before[0], "User Name John Smith");
  EXPECT_EQ(before[1], "Time Remaining            100");
  // Every number line is 29 characters wide, so a shorter number leaves no
  // digit of the longer one behind.
  EXPECT_EQ(after[1], "Time Remaining            95 ");
  EXPECT_EQ(after[2], "Time In Account           5  ");
  EXPECT_EQ(after[3], "Maximum Deposit           55 ");
  EXPECT_EQ(after[4], "Maximum Withdrawl         10 ");
  for (int i = 1; i < 5; ++i) EXPECT_EQ(after[i].size(), 29u) << i;
}

TEST(ScreenTexts, LimitsHourRows) {
  Limits limits;
  for (int hour = 0; hour < 24; ++hour) limits.hourlyLimit[hour] = static_cast<float>(hour * 10);
  limits.hourlyLimit[23] = 123456;
  EXPECT_EQ(LimitsHourLine(limits, 0, 10), "   0           0         120      ");
  EXPECT_EQ(LimitsHourLine(limits, 11, 10), "   11          110       123456   ");
  EXPECT_EQ(LimitsHourLine(limits, 11, 5), "   11          110       1234");  // PM cut to 5
  EXPECT_EQ(FitText("abc", 5), "abc  ");
  EXPECT_EQ(FitText("abcdef", 5), "abcde");
}

}  // namespace
