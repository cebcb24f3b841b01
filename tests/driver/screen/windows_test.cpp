// The local screen's windows driven by byte scripts: these bytes written to
// a window (whole, and split in two at every boundary, since the ANSI state
// lives on between writes), then these cells, this cursor and this attribute.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/screen/screen.h"

namespace {

std::string esc(std::string_view rest) {
  return "\x1b" + std::string(rest);
}

struct Write {
  int win;
  std::string bytes;
};

struct RowText {
  int row;
  int col;
  std::string text;  // cells from col on, exactly
};

enum class Layout {
  Door,         // window 1 rows 1-23, window 2 rows 24-25, both ANSI
  StatusBelow,  // window 2 on rows 23-25
  Plain,        // as Door, but window 1 without the ANSI routine
  Narrow,       // window 1 rows 3-6, columns 11-30
};

struct ScriptCase {
  const char* name;
  Layout layout;
  std::vector<Write> prelude;  // written whole before the script
  int win;
  std::string script;
  std::vector<RowText> rows;
  int cursorRow;  // of window win, 1-based
  int cursorCol;
  int attrRow = 0;  // a cell whose attribute is checked, when attrRow > 0
  int attrCol = 0;
  int attr = 0;
};

std::string rowText(int row, int col, std::size_t length) {
  std::string text;
  const std::uint8_t* cells = videoState().memory;
  for (std::size_t i = 0; i < length; ++i)
    text += static_cast<char>(
        cells[((row - 1) * kScreenColumns + (col - 1) + static_cast<int>(i)) * 2]);
  return text;
}

std::uint8_t attrAt(int row, int col) {
  return videoState().memory[((row - 1) * kScreenColumns + (col - 1)) * 2 + 1];
}

void setUp(Layout layout) {
  screenReset();
  switch (layout) {
    case Layout::Door:
    case Layout::Plain:
      WinDefine(1, 0, 1, 1, 23, 80);
      WinDefine(2, 0, 24, 1, 25, 80);
      break;
    case Layout::StatusBelow:
      WinDefine(1, 0, 1, 1, 22, 80);
      WinDefine(2, 0, 23, 1, 25, 80);
      break;
    case Layout::Narrow:
      WinDefine(1, 0, 3, 11, 6, 30);
      WinDefine(2, 0, 24, 1, 25, 80);
      break;
  }
  if (layout != Layout::Plain) WinAnsi(1);
  WinAnsi(2);
}

const std::string kFullRow(80, '#');
std::string blanks(std::size_t n) {
  return std::string(n, ' ');
}

const std::vector<ScriptCase> kScripts = {
    {"ClearSequenceClearsOnlyTheWindow",
     Layout::Door,
     {{2, "status"}},
     1,
     "abc" + esc("[2J"),
     {{1, 1, blanks(80)}, {23, 1, blanks(80)}, {24, 1, "status"}},
     1,
     1},
    {"ClearWithoutParameterWritesJ",
     Layout::Door,
     {},
     1,
     "a" + esc("[J") + "b",
     {{1, 1, "aJb "}},
     1,
     4},
    {"ClearWithOtherParameterWritesJ", Layout::Door, {}, 1, esc("[1J"), {{1, 1, "J "}}, 1, 2},
    {"PositionIsClampedIntoTheWindow", Layout::StatusBelow, {}, 2, esc("[10;5H"), {}, 23, 5},
    {"PositionBelowTheWindowGoesToItsBottom",
     Layout::StatusBelow,
     {},
     2,
     esc("[99;99f"),
     {},
     25,
     80},
    {"PositionZeroCountsAsOne",
     Layout::Door,
     {{1, "xxxx\r\n"}},
     1,
     esc("[0;0HA"),
     {{1, 1, "Axxx"}},
     1,
     2},
    {"PositionWithoutParametersHomes", Layout::Door, {{1, "\r\n\r\nab"}}, 1, esc("[H"), {}, 1, 1},
    {"PositionWithOnlyAColumn", Layout::Door, {}, 1, esc("[;5HZ"), {{1, 5, "Z"}}, 1, 6},
    {"BrightBrownOnBlue", Layout::Door, {}, 1, esc("[1;33;44mX"), {{1, 1, "X"}}, 1, 2, 1, 1, 0x1E},
    {"ReverseKeepsIntensityInPlace",
     Layout::Door,
     {},
     1,
     esc("[1;33;44m") + esc("[7mX"),
     {},
     1,
     2,
     1,
     1,
     0x69},
    {"ResetGivesLightGrey",
     Layout::Door,
     {{1, esc("[1;5;31;42m")}},
     1,
     esc("[0mX"),
     {},
     1,
     2,
     1,
     1,
     0x07},
    {"EmptyParameterResets",
     Layout::Door,
     {{1, esc("[1;31m")}},
     1,
     esc("[mX"),
     {},
     1,
     2,
     1,
     1,
     0x07},
    {"DimClearsIntensity",
     Layout::Door,
     {{1, esc("[1;37m")}},
     1,
     esc("[2mX"),
     {},
     1,
     2,
     1,
     1,
     0x07},
    {"UnderlineIsBlue", Layout::Door, {{1, esc("[1;33m")}}, 1, esc("[4mX"), {}, 1, 2, 1, 1, 0x09},
    {"BlinkSetsTheTopBit", Layout::Door, {}, 1, esc("[5mX"), {}, 1, 2, 1, 1, 0x87},
    {"ConcealIsBlackOnBlack", Layout::Door, {}, 1, esc("[8mX"), {}, 1, 2, 1, 1, 0x00},
    {"ItalicAndRapidBlinkChangeNothing",
     Layout::Door,
     {},
     1,
     esc("[3;6;9;39mX"),
     {},
     1,
     2,
     1,
     1,
     0x07},
    {"RedOnCyanInAdapterColours", Layout::Door, {}, 1, esc("[31;46mX"), {}, 1, 2, 1, 1, 0x34},
    {"BlueOnMagenta", Layout::Door, {}, 1, esc("[34;45mX"), {}, 1, 2, 1, 1, 0x51},
    {"ForegroundKeepsBlinkAndBackground",
     Layout::Door,
     {{1, esc("[5;41m")}},
     1,
     esc("[32mX"),
     {},
     1,
     2,
     1,
     1,
     0xC2},
    {"WordWrapMovesTheWholeWord",
     Layout::Door,
     {{1, esc("[7h")}},
     1,
     std::string(70, 'x') + " abcdefghijk",
     {{1, 1, std::string(70, 'x') + blanks(10)}, {2, 1, "abcdefghijk "}},
     2,
     12},
    {"WordWrapBreaksALineWithoutBlanksAtTheEdge",
     Layout::Door,
     {{1, esc("[7h")}},
     1,
     std::string(85, 'y'),
     {{1, 1, std::string(80, 'y')}, {2, 1, "yyyyy "}},
     2,
     6},
    {"WordWrapOnTheBottomRowScrollsFirst",
     Layout::Door,
     {{1, esc("[7h") + esc("[23;1H")}, {2, "status"}},
     1,
     std::string(78, 'w') + " ab",
     {{22, 1, std::string(78, 'w') + "  "}, {23, 1, "ab "}, {24, 1, "status"}},
     23,
     3},
    {"WordWrapInANarrowWindow",
     Layout::Narrow,
     {{1, esc("[7h")}},
     1,
     "one two three four five",
     {{3, 11, "one two three four  "}, {4, 11, "five "}, {3, 31, " "}},
     4,
     15},
    {"WrapOffBreaksTheWordAtTheEdge",
     Layout::Door,
     {},
     1,
     std::string(70, 'x') + " abcdefghijk",
     {{1, 71, " abcdefghi"}, {2, 1, "jk "}},
     2,
     3},
    {"WrapOffAgainAfterL",
     Layout::Door,
     {{1, esc("[7h")}},
     1,
     esc("[7l") + std::string(70, 'x') + " abcdefghijk",
     {{1, 71, " abcdefghi"}, {2, 1, "jk "}},
     2,
     3},
    {"OtherModeLeavesWrapOff",
     Layout::Door,
     {},
     1,
     esc("[4h") + std::string(70, 'x') + " abcdefghijk",
     {{2, 1, "jk "}},
     2,
     3},
    {"EqualsIsIgnored",
     Layout::Door,
     {},
     1,
     esc("[=7h") + std::string(70, 'x') + " abcdefghijk",
     {{2, 1, "abcdefghijk"}},
     2,
     12},
    {"BackspaceAtTheLeftEdgeDoesNothing", Layout::Door, {}, 1, "\b\bX", {{1, 1, "X "}}, 1, 2},
    {"BackspaceErasesNothing", Layout::Door, {}, 1, "abc\b", {{1, 1, "abc"}}, 1, 3},
    {"LineFeedOnTheBottomRowScrollsOnlyTheWindow",
     Layout::Door,
     {{1, esc("[23;1Hkeep")}},
     2,
     "A\r\nB\r\nC",
     {{23, 1, "keep"}, {24, 1, "B "}, {25, 1, "C "}},
     25,
     2},
    {"LineFeedKeepsTheColumn",
     Layout::Door,
     {},
     1,
     "ab\ncd",
     {{1, 1, "ab  "}, {2, 1, "  cd"}},
     2,
     5},
    {"ScrolledLineTakesTheWindowAttribute",
     Layout::Door,
     {},
     2,
     esc("[44m") + "\n\nx",
     {},
     25,
     2,
     25,
     80,
     0x17},
    {"CarriageReturnGoesToTheLeftEdge", Layout::Door, {}, 1, "abc\rX", {{1, 1, "Xbc"}}, 1, 2},
    {"TabGoesToTheNextMultipleOfEight",
     Layout::Door,
     {},
     1,
     "ab\tc\td",
     {{1, 1, "ab      c       d"}},
     1,
     18},
    {"TabPastTheRightEdgeStartsALine",
     Layout::Door,
     {},
     1,
     std::string(75, '.') + "\tz",
     {{2, 1, "z"}},
     2,
     2},
    {"TabCountsFromTheWindowEdge", Layout::Narrow, {}, 1, "a\tb", {{3, 11, "a       b"}}, 3, 20},
    {"FormFeedClearsTheWindow",
     Layout::Door,
     {{2, "status"}},
     1,
     "abc\fZ",
     {{1, 1, "Z  "}, {24, 1, "status"}},
     1,
     2},
    {"BellWritesNothing", Layout::Door, {}, 1, "a\ab", {{1, 1, "ab "}}, 1, 3},
    {"EscapeAndALetterWritesTheLetter", Layout::Door, {}, 1, esc("xy"), {{1, 1, "xy "}}, 1, 3},
    {"EscapeTwiceWritesTheSecondOne",
     Layout::Door,
     {},
     1,
     esc("\x1b[1mX"),
     {{1, 1, "\x1b[1mX "}},
     1,
     6,
     1,
     1,
     0x07},
    {"UnknownFinalIsWritten", Layout::Door, {}, 1, esc("[5Z"), {{1, 1, "Z "}}, 1, 2},
    {"PlainWindowWritesEscapes", Layout::Plain, {}, 1, esc("[2J"), {{1, 1, "\x1b[2J"}}, 1, 5},
    {"UpStopsAtTheTop", Layout::Door, {{1, esc("[3;7H")}}, 1, esc("[5AX"), {{1, 7, "X"}}, 1, 8},
    {"DownRightAndLeft",
     Layout::Door,
     {},
     1,
     esc("[3B") + esc("[4C") + esc("[2DX"),
     {{4, 3, "X"}},
     4,
     4},
    {"LeftStopsAtTheEdge", Layout::Door, {{1, "abc"}}, 1, esc("[100DX"), {{1, 1, "Xbc"}}, 1, 2},
    {"MovesDefaultToOne",
     Layout::Door,
     {{1, esc("[5;5H")}},
     1,
     esc("[A") + esc("[0DX"),
     {{4, 4, "X"}},
     4,
     5},
    {"CountIsTheLastParameter", Layout::Door, {}, 1, esc("[1;3BX"), {{4, 1, "X"}}, 4, 2},
    {"DownStaysInsideTheWindow", Layout::StatusBelow, {}, 2, esc("[9B") + esc("[99C"), {}, 25, 80},
    {"SaveAndRestore",
     Layout::Door,
     {},
     1,
     "ab" + esc("[s") + esc("[5;5Hx") + esc("[uy"),
     {{1, 1, "aby"}, {5, 5, "x"}},
     1,
     4},
    {"RestoreBeforeSaveStaysInTheWindow", Layout::Door, {}, 2, esc("[u"), {}, 24, 1},
    {"EraseToEndOfLine",
     Layout::Door,
     {{1, "abcdef" + esc("[44m")}},
     1,
     esc("[1;3H") + esc("[K"),
     {{1, 1, "ab    "}},
     1,
     3,
     1,
     80,
     0x17},
    {"SequenceAcrossCarriageReturn",
     Layout::Door,
     {},
     1,
     "ab" + esc("[") + "\r" + "3CX",
     {{1, 1, "ab X"}},
     1,
     5},
    // Past the tenth parameter ";" is ignored and the digits join the tenth.
    {"ManyParametersKeepTheTenth",
     Layout::Door,
     {},
     1,
     esc("[0;0;0;0;0;0;0;0;0;3;;;4mX"),
     {},
     1,
     2,
     1,
     1,
     0x01},
};

class WindowScript : public ::testing::TestWithParam<ScriptCase> {};

void runPrelude(const ScriptCase& c) {
  setUp(c.layout);
  for (const Write& w : c.prelude) ASSERT_EQ(WinWrite(w.win, w.bytes), kWinOk);
}

void checkExpectations(const ScriptCase& c) {
  for (const RowText& r : c.rows)
    EXPECT_EQ(rowText(r.row, r.col, r.text.size()), r.text) << "row " << r.row;
  int row = 0;
  int col = 0;
  EXPECT_EQ(WinGetCursor(c.win, row, col), kWinOk);
  EXPECT_EQ(row, c.cursorRow);
  EXPECT_EQ(col, c.cursorCol);
  if (c.attrRow > 0) {
    EXPECT_EQ(attrAt(c.attrRow, c.attrCol), c.attr);
  }
}

TEST_P(WindowScript, WholeAndSplitAtEveryBoundary) {
  const ScriptCase& c = GetParam();
  runPrelude(c);
  ASSERT_EQ(WinWrite(c.win, c.script), kWinOk);
  checkExpectations(c);
  std::vector<std::uint8_t> whole(videoState().memory,
                                  videoState().memory + sizeof videoState().memory);
  int wholeRow = 0;
  int wholeCol = 0;
  WinGetCursor(c.win, wholeRow, wholeCol);

  for (std::size_t split = 1; split < c.script.size(); ++split) {
    SCOPED_TRACE("split at " + std::to_string(split));
    runPrelude(c);
    WinWrite(c.win, c.script.substr(0, split));
    WinWrite(c.win, c.script.substr(split));
    EXPECT_EQ(std::memcmp(whole.data(), videoState().memory, whole.size()), 0);
    int row = 0;
    int col = 0;
    WinGetCursor(c.win, row, col);
    EXPECT_EQ(row, wholeRow);
    EXPECT_EQ(col, wholeCol);
    if (HasFailure()) break;  // one broken split tells enough
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, WindowScript, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// The screen cursor follows the window after each write and each explicit move.
TEST(Windows, ScreenCursorFollowsTheWindow) {
  setUp(Layout::Door);
  WinWrite(1, "abc\r\nde");
  EXPECT_EQ(videoState().cursorRow, 1);
  EXPECT_EQ(videoState().cursorCol, 2);
  WinLocate(2, 25, 10);
  EXPECT_EQ(videoState().cursorRow, 24);
  EXPECT_EQ(videoState().cursorCol, 9);
  WinWrite(1, esc("[7;9H"));
  EXPECT_EQ(videoState().cursorRow, 6);
  EXPECT_EQ(videoState().cursorCol, 8);
}

TEST(Windows, BellRingsTheBeepOncePerBel) {
  setUp(Layout::Door);
  int beeps = 0;
  setBeepHandler([&beeps] { ++beeps; });
  WinWrite(1, "\a\a");
  setBeepHandler(nullptr);
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(rowText(1, 1, 1), " ");
}

TEST(Windows, GenerationMovesOnChangesOnly) {
  setUp(Layout::Door);
  WinLocate(1, 1, 1);
  const std::uint64_t start = videoState().generation;
  WinWrite(1, "");
  WinLocate(1, 1, 1);  // already there
  WinSetAttr(1, 0x1F);
  EXPECT_EQ(videoState().generation, start);
  WinWrite(1, "a");
  const std::uint64_t afterWrite = videoState().generation;
  EXPECT_GT(afterWrite, start);
  WinLocate(1, 5, 5);
  EXPECT_GT(videoState().generation, afterWrite);
  const std::uint64_t afterMove = videoState().generation;
  setCursorVisible(false);
  EXPECT_GT(videoState().generation, afterMove);
  EXPECT_FALSE(videoState().cursorVisible);
}

TEST(Windows, LocateClampsAndGetCursorIsOneBased) {
  struct Case {
    int row, col, wantRow, wantCol;
  };
  constexpr Case kCases[] = {
      {0, 0, 24, 1}, {30, 90, 25, 80}, {24, 40, 24, 40}, {-5, 81, 24, 80}, {25, 1, 25, 1},
  };
  setUp(Layout::Door);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
    EXPECT_EQ(WinLocate(2, c.row, c.col), kWinOk);
    int row = 0;
    int col = 0;
    EXPECT_EQ(WinGetCursor(2, row, col), kWinOk);
    EXPECT_EQ(row, c.wantRow);
    EXPECT_EQ(col, c.wantCol);
  }
}

TEST(Windows, ClearFillsTheWindowInItsAttributeAndHomes) {
  setUp(Layout::Narrow);
  WinWrite(2, "status");
  WinWrite(1, "text");
  WinSetAttr(1, 0x4E);
  EXPECT_EQ(WinClear(1), kWinOk);
  for (int row = 3; row <= 6; ++row) {
    EXPECT_EQ(rowText(row, 11, 20), blanks(20));
    EXPECT_EQ(attrAt(row, 11), 0x4E);
    EXPECT_EQ(attrAt(row, 30), 0x4E);
    EXPECT_EQ(attrAt(row, 10), 0x07);
    EXPECT_EQ(attrAt(row, 31), 0x07);
  }
  EXPECT_EQ(rowText(24, 1, 6), "status");
  int row = 0;
  int col = 0;
  WinGetCursor(1, row, col);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(col, 11);
}

TEST(Windows, StatusCodes) {
  screenReset();
  struct Case {
    const char* name;
    int got;
    int want;
  };
  int row = 0;
  int col = 0;
  const Case before[] = {
      {"write to window 0", WinWrite(0, "x"), kWinBadNumber},
      {"write to window 3", WinWrite(3, "x"), kWinBadNumber},
      {"write before define", WinWrite(1, "x"), kWinUndefined},
      {"empty write before define", WinWrite(2, ""), kWinUndefined},
      {"locate before define", WinLocate(1, 1, 1), kWinUndefined},
      {"clear before define", WinClear(1), kWinUndefined},
      {"define window 3", WinDefine(3, 0, 1, 1, 25, 80), kWinBadNumber},
      {"define page 4", WinDefine(1, 4, 1, 1, 25, 80), kWinBadPage},
      {"define page -1", WinDefine(1, -1, 1, 1, 25, 80), kWinBadPage},
      {"ansi window -1", WinAnsi(-1), kWinBadNumber},
      {"segment window 9", WinSetSegment(9, 0xB800), kWinBadNumber},
      {"attribute window 0", WinSetAttr(0, 7), kWinBadNumber},
      {"cursor window 3", WinGetCursor(3, row, col), kWinBadNumber},
      {"locate window 3", WinLocate(3, 1, 1), kWinBadNumber},
      {"clear window 0", WinClear(0), kWinBadNumber},
      {"define page 3", WinDefine(1, 3, 1, 1, 25, 80), kWinOk},
      {"write after define", WinWrite(1, "x"), kWinOk},
  };
  for (const Case& c : before) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

// A window on page 3 writes at 3 x 4096 and leaves page 0 and the sysop's
// cursor alone.
TEST(Windows, PagesAreApart) {
  screenReset();
  const std::uint64_t start = videoState().generation;
  ASSERT_EQ(WinDefine(1, 3, 2, 1, 25, 80), kWinOk);
  WinWrite(1, "P");
  EXPECT_EQ(videoState().memory[3 * kPageBytes + kScreenColumns * 2], 'P');
  EXPECT_EQ(rowText(2, 1, 1), " ");
  EXPECT_EQ(videoState().cursorRow, 0);
  EXPECT_EQ(videoState().cursorCol, 0);
  int row = 0;
  int col = 0;
  getPageCursor(3, row, col);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 1);
  EXPECT_GT(videoState().generation, start);
}

// Corners outside the screen are brought onto it, so no write lands outside
// the page however the window was defined.
TEST(Windows, CornersOffTheScreenStayOnThePage) {
  screenReset();
  ASSERT_EQ(WinDefine(1, 3, 0, 0, 40, 200), kWinOk);
  WinAnsi(1);
  WinWrite(1, std::string(3000, 'z') + esc("[99;99H"));
  int row = 0;
  int col = 0;
  WinGetCursor(1, row, col);
  EXPECT_EQ(row, 25);
  EXPECT_EQ(col, 80);
  WinWrite(1, "!");  // the last cell, then a scroll
  EXPECT_EQ(videoState().memory[3 * kPageBytes + (24 * 80 - 1) * 2], '!');
  // A bottom-right corner above and left of the top-left one makes a window
  // of one cell.
  ASSERT_EQ(WinDefine(2, 0, 10, 5, 3, 2), kWinOk);
  WinWrite(2, "abcdef\r\ngh");
  WinGetCursor(2, row, col);
  EXPECT_EQ(row, 10);
  EXPECT_EQ(col, 5);
  EXPECT_EQ(rowText(10, 4, 3), "   ");
}

TEST(Windows, RedefineHomesTheCursorAndKeepsTheAttribute) {
  setUp(Layout::Door);
  WinSetAttr(1, 0x1E);
  WinWrite(1, "\r\n\r\nabc");
  WinDefine(1, 0, 2, 3, 23, 80);
  int row = 0;
  int col = 0;
  WinGetCursor(1, row, col);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(col, 3);
  WinWrite(1, "q");
  EXPECT_EQ(attrAt(2, 3), 0x1E);
}

TEST(Windows, SegmentIsColourUnlessAMultitaskerGivesOne) {
  screenReset();
  EXPECT_EQ(videoSegment(), 0xB800);
  WinSetSegment(1, 0x1234);
  EXPECT_EQ(videoSegment(), 0x1234);
  screenReset();
  EXPECT_EQ(videoSegment(), 0xB800);
}

}  // namespace
