// Lines, items and number forms that every text drop file rests on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/session/dropfiles/dropfiles.h"

namespace {

struct SplitCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> texts;
  std::vector<std::string> ends;
  std::string afterText;
};

TEST(DropFileLines, SplitAsBoardsWriteThem) {
  const SplitCase cases[] = {
      {"CR LF", "A\r\nB\r\n", {"A", "B"}, {"\r\n", "\r\n"}, ""},
      {"LF alone", "A\nB\n", {"A", "B"}, {"\n", "\n"}, ""},
      {"mixed ends", "A\r\nB\nC\r\n", {"A", "B", "C"}, {"\r\n", "\n", "\r\n"}, ""},
      {"CR alone", "A\rB\r", {"A", "B"}, {"\r", "\r"}, ""},
      {"last line without an end", "A\r\nB", {"A", "B"}, {"\r\n", ""}, ""},
      {"blank lines are lines", "A\n\n\n", {"A", "", ""}, {"\n", "\n", "\n"}, ""},
      {"Ctrl-Z ends the text", "A\r\n\x1a junk", {"A"}, {"\r\n"}, "\x1a junk"},
      {"empty file", "", {}, {}, ""},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const dropfile::TextFile file = dropfile::SplitLines(c.bytes);
    ASSERT_EQ(file.lines.size(), c.texts.size());
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      EXPECT_EQ(file.lines[i].text, c.texts[i]);
      EXPECT_EQ(file.lines[i].end, c.ends[i]);
    }
    EXPECT_EQ(file.afterText, c.afterText);
    EXPECT_EQ(dropfile::JoinLines(file), c.bytes) << "joining gives the bytes back";
  }
}

TEST(DropFileLines, BinaryBytesAreNotText) {
  const struct {
    const char* name;
    std::string bytes;
    bool binary;
  } cases[] = {
      {"plain text", "COM1:\r\n38400\r\n", false},
      {"tabs, form feed, escape, CP437 letters", "A\tB\f\x1b[0m\x84\x99\n", false},
      {"a NUL", std::string("-1 0\0\0", 6), true},
      {"a control byte", "COM1:\x01\r\n", true},
      {"anything after Ctrl-Z", std::string("A\r\n\x1a\0\x01", 6), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dropfile::LooksBinary(c.bytes), c.binary);
  }
}

// Minutes and seconds written back: whole, rounded down, in a 32-bit field's
// range, never an exponent form (1E+20 is no number a board reads).
TEST(DropFileItems, TimeFieldsAreIntegersInRange) {
  const struct {
    double value;
    std::int32_t field;
    const char* text;
  } cases[] = {
      {60, 60, " 60 "},
      {59.9, 59, " 59 "},
      {-0.5, -1, "-1 "},
      {2147483647.0 * 60, 2147483647, " 2147483647 "},
      {1e20, 2147483647, " 2147483647 "},
      {-1e20, -2147483647 - 1, "-2147483648 "},
      {std::nan(""), 0, " 0 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(dropfile::WholeTimeField(c.value), c.field);
    EXPECT_EQ(dropfile::PrintFormInteger(dropfile::WholeTimeField(c.value)), c.text);
  }
}

TEST(DropFileItems, LeadingNumericPart) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"38400", 38400}, {"  45", 45},   {"-15", -15}, {"+7", 7}, {"1,2,3", 1}, {"2400 BAUD", 2400},
      {"1.5", 1.5},     {"1.2.3", 1.2}, {"Y", 0},     {"", 0},   {"-", 0},     {"COM1:", 0},
      {"12abc", 12},    {"\t8", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(dropfile::LeadingNumber(c.text), c.value);
  }
}

TEST(DropFileItems, TextItems) {
  const struct {
    const char* line;
    const char* item;
  } cases[] = {
      {"JOHN SMITH", "JOHN SMITH"},
      {"   Y", "Y"},
      {"GR   ", "GR"},
      {"\"SMITH, JOHN\" trailing", "SMITH, JOHN"},
      {"\"unclosed", "unclosed"},
      // One line is one value: a comma does not cut the value short, nor does
      // it move later values onto the wrong lines.
      {"1,2,3", "1,2,3"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(dropfile::ItemText(c.line), c.item);
  }
}

TEST(DropFileItems, SixteenBitFieldsRoundTiesToEvenAndHoldTheirRange) {
  const struct {
    double value;
    std::int16_t stored;
  } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {1.4, 1}, {40000, 32767}, {-40000, -32768}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(dropfile::ToInt16(c.value), c.stored);
  }
}

TEST(DropFileItems, PrintFormHasABlankOnEachSide) {
  EXPECT_EQ(dropfile::PrintForm(1), " 1 ");
  EXPECT_EQ(dropfile::PrintForm(-1), "-1 ");
  EXPECT_EQ(dropfile::PrintForm(0), " 0 ");
  EXPECT_EQ(dropfile::PrintForm(2700), " 2700 ");
  EXPECT_EQ(dropfile::PrintFormDouble(1.5), " 1.5 ");
  EXPECT_EQ(dropfile::PrintFormInteger(38400), " 38400 ");
  EXPECT_EQ(dropfile::PrintFormInteger(-15), "-15 ");
}

}  // namespace
