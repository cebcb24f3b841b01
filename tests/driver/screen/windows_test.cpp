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

std::string rowText(Screen& screen, int row, int col, std::size_t length) {
  std::string text;
  const std::uint8_t* cells = screen.videoState().memory;
  for (std::size_t i = 0; i < length; ++i)
    text += static_cast<char>(
        cells[((row - 1) * kScreenColumns + (col - 1) + static_cast<int>(i)) * 2]);
  return text;
}

std::uint8_t attrAt(Screen& screen, int row, int col) {
  return screen.videoState().memory[((row - 1) * kScreenColumns + (col - 1)) * 2 + 1];
}

void setUp(Screen& screen, Layout layout) {
  switch (layout) {
    case Layout::Door:
    case Layout::Plain:
      screen.WinDefine(1, 0, 1, 1, 23, 80);
      screen.WinDefine(2, 0, 24, 1, 25, 80);
      break;
    case Layout::StatusBelow:
      screen.WinDefine(1, 0, 1, 1, 22, 80);
      screen.WinDefine(2, 0, 23, 1, 25, 80);
      break;
    case Layout::Narrow:
      screen.WinDefine(1, 0, 3, 11, 6, 30);
      screen.WinDefine(2, 0, 24, 1, 25, 80);
      break;
  }
  if (layout != Layout::Plain) screen.WinAnsi(1);
  screen.WinAnsi(2);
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

void runPrelude(Screen& screen, const ScriptCase& c) {
  setUp(screen, c.layout);
  for (const Write& w : c.prelude) ASSERT_EQ(screen.WinWrite(w.win, w.bytes), WinStatus::Ok);
}

void checkExpectations(Screen& screen, const ScriptCase& c) {
  for (const RowText& r : c.rows)
    EXPECT_EQ(rowText(screen, r.row, r.col, r.text.size()), r.text) << "row " << r.row;
  int row = 0;
  int col = 0;
  EXPECT_EQ(screen.WinGetCursor(c.win, row, col), WinStatus::Ok);
  EXPECT_EQ(row, c.cursorRow);
  EXPECT_EQ(col, c.cursorCol);
  if (c.attrRow > 0) {
    EXPECT_EQ(attrAt(screen, c.attrRow, c.attrCol), c.attr);
  }
}

// Each split runs on a screen of its own, beside the one written whole.
TEST_P(WindowScript, WholeAndSplitAtEveryBoundary) {
  const ScriptCase& c = GetParam();
  Screen whole;
  runPrelude(whole, c);
  ASSERT_EQ(whole.WinWrite(c.win, c.script), WinStatus::Ok);
  checkExpectations(whole, c);
  int wholeRow = 0;
  int wholeCol = 0;
  whole.WinGetCursor(c.win, wholeRow, wholeCol);

  for (std::size_t split = 1; split < c.script.size(); ++split) {
    SCOPED_TRACE("split at " + std::to_string(split));
    Screen screen;
    runPrelude(screen, c);
    screen.WinWrite(c.win, c.script.substr(0, split));
    screen.WinWrite(c.win, c.script.substr(split));
    EXPECT_EQ(std::memcmp(whole.videoState().memory, screen.videoState().memory,
                          sizeof whole.videoState().memory),
              0);
    int row = 0;
    int col = 0;
    screen.WinGetCursor(c.win, row, col);
    EXPECT_EQ(row, wholeRow);
    EXPECT_EQ(col, wholeCol);
    if (HasFailure()) break;  // one broken split tells enough
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, WindowScript, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// The screen cursor follows the window after each write and each explicit move.
TEST(Windows, ScreenCursorFollowsTheWindow) {
  Screen screen;
  setUp(screen, Layout::Door);
  screen.WinWrite(1, "abc\r\nde");
  EXPECT_EQ(screen.videoState().cursorRow, 1);
  EXPECT_EQ(screen.videoState().cursorCol, 2);
  screen.WinLocate(2, 25, 10);
  EXPECT_EQ(screen.videoState().cursorRow, 24);
  EXPECT_EQ(screen.videoState().cursorCol, 9);
  screen.WinWrite(1, esc("[7;9H"));
  EXPECT_EQ(screen.videoState().cursorRow, 6);
  EXPECT_EQ(screen.videoState().cursorCol, 8);
}

TEST(Windows, BellRingsTheBeepOncePerBel) {
  Screen screen;
  setUp(screen, Layout::Door);
  int beeps = 0;
  screen.setBeepHandler([&beeps] { ++beeps; });
  screen.WinWrite(1, "\a\a");
  screen.setBeepHandler(nullptr);
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(rowText(screen, 1, 1, 1), " ");
}

TEST(Windows, GenerationMovesOnChangesOnly) {
  Screen screen;
  setUp(screen, Layout::Door);
  screen.WinLocate(1, 1, 1);
  const std::uint64_t start = screen.videoState().generation;
  screen.WinWrite(1, "");
  screen.WinLocate(1, 1, 1);  // already there
  screen.WinSetAttr(1, 0x1F);
  EXPECT_EQ(screen.videoState().generation, start);
  screen.WinWrite(1, "a");
  const std::uint64_t afterWrite = screen.videoState().generation;
  EXPECT_GT(afterWrite, start);
  screen.WinLocate(1, 5, 5);
  EXPECT_GT(screen.videoState().generation, afterWrite);
  const std::uint64_t afterMove = screen.videoState().generation;
  screen.setCursorVisible(false);
  EXPECT_GT(screen.videoState().generation, afterMove);
  EXPECT_FALSE(screen.videoState().cursorVisible);
}

TEST(Windows, LocateClampsAndGetCursorIsOneBased) {
  struct Case {
    int row, col, wantRow, wantCol;
  };
  constexpr Case kCases[] = {
      {0, 0, 24, 1}, {30, 90, 25, 80}, {24, 40, 24, 40}, {-5, 81, 24, 80}, {25, 1, 25, 1},
  };
  Screen screen;
  setUp(screen, Layout::Door);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
    EXPECT_EQ(screen.WinLocate(2, c.row, c.col), WinStatus::Ok);
    int row = 0;
    int col = 0;
    EXPECT_EQ(screen.WinGetCursor(2, row, col), WinStatus::Ok);
    EXPECT_EQ(row, c.wantRow);
    EXPECT_EQ(col, c.wantCol);
  }
}

TEST(Windows, ClearFillsTheWindowInItsAttributeAndHomes) {
  Screen screen;
  setUp(screen, Layout::Narrow);
  screen.WinWrite(2, "status");
  screen.WinWrite(1, "text");
  screen.WinSetAttr(1, 0x4E);
  EXPECT_EQ(screen.WinClear(1), WinStatus::Ok);
  for (int row = 3; row <= 6; ++row) {
    EXPECT_EQ(rowText(screen, row, 11, 20), blanks(20));
    EXPECT_EQ(attrAt(screen, row, 11), 0x4E);
    EXPECT_EQ(attrAt(screen, row, 30), 0x4E);
    EXPECT_EQ(attrAt(screen, row, 10), 0x07);
    EXPECT_EQ(attrAt(screen, row, 31), 0x07);
  }
  EXPECT_EQ(rowText(screen, 24, 1, 6), "status");
  int row = 0;
  int col = 0;
  screen.WinGetCursor(1, row, col);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(col, 11);
}

TEST(Windows, StatusCodes) {
  Screen screen;
  struct Case {
    const char* name;
    WinStatus got;
    WinStatus want;
  };
  int row = 0;
  int col = 0;
  const Case before[] = {
      {"write to window 0", screen.WinWrite(0, "x"), WinStatus::BadNumber},
      {"write to window 3", screen.WinWrite(3, "x"), WinStatus::BadNumber},
      {"write before define", screen.WinWrite(1, "x"), WinStatus::Undefined},
      {"empty write before define", screen.WinWrite(2, ""), WinStatus::Undefined},
      {"locate before define", screen.WinLocate(1, 1, 1), WinStatus::Undefined},
      {"clear before define", screen.WinClear(1), WinStatus::Undefined},
      {"define window 3", screen.WinDefine(3, 0, 1, 1, 25, 80), WinStatus::BadNumber},
      {"define page 4", screen.WinDefine(1, 4, 1, 1, 25, 80), WinStatus::BadPage},
      {"define page -1", screen.WinDefine(1, -1, 1, 1, 25, 80), WinStatus::BadPage},
      {"ansi window -1", screen.WinAnsi(-1), WinStatus::BadNumber},
      {"segment window 9", screen.WinSetSegment(9, 0xB800), WinStatus::BadNumber},
      {"attribute window 0", screen.WinSetAttr(0, 7), WinStatus::BadNumber},
      {"cursor window 3", screen.WinGetCursor(3, row, col), WinStatus::BadNumber},
      {"locate window 3", screen.WinLocate(3, 1, 1), WinStatus::BadNumber},
      {"clear window 0", screen.WinClear(0), WinStatus::BadNumber},
      {"define page 3", screen.WinDefine(1, 3, 1, 1, 25, 80), WinStatus::Ok},
      {"write after define", screen.WinWrite(1, "x"), WinStatus::Ok},
  };
  for (const Case& c : before) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

// A window on page 3 writes at 3 x 4096 and leaves page 0 and the sysop's
// cursor alone.
TEST(Windows, PagesAreApart) {
  Screen screen;
  const std::uint64_t start = screen.videoState().generation;
  ASSERT_EQ(screen.WinDefine(1, 3, 2, 1, 25, 80), WinStatus::Ok);
  screen.WinWrite(1, "P");
  EXPECT_EQ(screen.videoState().memory[3 * kPageBytes + kScreenColumns * 2], 'P');
  EXPECT_EQ(rowText(screen, 2, 1, 1), " ");
  EXPECT_EQ(screen.videoState().cursorRow, 0);
  EXPECT_EQ(screen.videoState().cursorCol, 0);
  int row = 0;
  int col = 0;
  screen.getPageCursor(3, row, col);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 1);
  EXPECT_GT(screen.videoState().generation, start);
}

// Corners outside the screen are brought onto it, so no write lands outside
// the page however the window was defined.
TEST(Windows, CornersOffTheScreenStayOnThePage) {
  Screen screen;
  ASSERT_EQ(screen.WinDefine(1, 3, 0, 0, 40, 200), WinStatus::Ok);
  screen.WinAnsi(1);
  screen.WinWrite(1, std::string(3000, 'z') + esc("[99;99H"));
  int row = 0;
  int col = 0;
  screen.WinGetCursor(1, row, col);
  EXPECT_EQ(row, 25);
  EXPECT_EQ(col, 80);
  screen.WinWrite(1, "!");  // the last cell, then a scroll
  EXPECT_EQ(screen.videoState().memory[3 * kPageBytes + (24 * 80 - 1) * 2], '!');
  // A bottom-right corner above and left of the top-left one makes a window
  // of one cell.
  ASSERT_EQ(screen.WinDefine(2, 0, 10, 5, 3, 2), WinStatus::Ok);
  screen.WinWrite(2, "abcdef\r\ngh");
  screen.WinGetCursor(2, row, col);
  EXPECT_EQ(row, 10);
  EXPECT_EQ(col, 5);
  EXPECT_EQ(rowText(screen, 10, 4, 3), "   ");
}

TEST(Windows, RedefineHomesTheCursorAndKeepsTheAttribute) {
  Screen screen;
  setUp(screen, Layout::Door);
  screen.WinSetAttr(1, 0x1E);
  screen.WinWrite(1, "\r\n\r\nabc");
  screen.WinDefine(1, 0, 2, 3, 23, 80);
  int row = 0;
  int col = 0;
  screen.WinGetCursor(1, row, col);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(col, 3);
  screen.WinWrite(1, "q");
  EXPECT_EQ(attrAt(screen, 2, 3), 0x1E);
}

TEST(Windows, SegmentIsColourUnlessAMultitaskerGivesOne) {
  Screen screen;
  EXPECT_EQ(screen.videoSegment(), 0xB800);
  screen.WinSetSegment(1, 0x1234);
  EXPECT_EQ(screen.videoSegment(), 0x1234);
  Screen fresh;
  EXPECT_EQ(fresh.videoSegment(), 0xB800);
}

// Two screens in one process share nothing: cells, cursors, windows, the
// given segment and the beep are each screen's own.
TEST(Windows, TwoScreensAreApart) {
  Screen first;
  Screen second;
  int firstBeeps = 0;
  first.setBeepHandler([&firstBeeps] { ++firstBeeps; });
  setUp(first, Layout::Door);
  ASSERT_EQ(first.WinSetSegment(1, 0x1234), WinStatus::Ok);
  ASSERT_EQ(first.WinWrite(1, esc("[1;33;44m") + "one\r\ntwo\a"), WinStatus::Ok);
  first.setCursorVisible(false);
  first.setPageCursor(2, 7, 9);

  EXPECT_EQ(second.WinWrite(1, "x"), WinStatus::Undefined);
  EXPECT_EQ(rowText(second, 1, 1, 3), "   ");
  EXPECT_EQ(attrAt(second, 1, 1), 0x07);
  EXPECT_EQ(second.videoState().cursorRow, 0);
  EXPECT_EQ(second.videoState().cursorCol, 0);
  EXPECT_TRUE(second.videoState().cursorVisible);
  EXPECT_EQ(second.videoState().generation, 0U);
  EXPECT_EQ(second.videoSegment(), 0xB800);
  int row = -1;
  int col = -1;
  second.getPageCursor(2, row, col);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 0);

  setUp(second, Layout::Narrow);
  ASSERT_EQ(second.WinWrite(1, "abc\a"), WinStatus::Ok);
  EXPECT_EQ(firstBeeps, 1);
  EXPECT_EQ(rowText(first, 1, 1, 3), "one");
  EXPECT_EQ(rowText(first, 2, 1, 3), "two");
  EXPECT_EQ(attrAt(first, 2, 1), 0x1E);
  EXPECT_EQ(rowText(first, 3, 11, 3), "   ");
  EXPECT_EQ(rowText(second, 3, 11, 3), "abc");
  EXPECT_EQ(attrAt(second, 3, 11), 0x07);
  first.WinGetCursor(1, row, col);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(col, 4);
  EXPECT_EQ(first.videoState().cursorRow, 1);
  EXPECT_EQ(first.videoState().cursorCol, 3);
  EXPECT_FALSE(first.videoState().cursorVisible);
  EXPECT_EQ(first.videoSegment(), 0x1234);
}

}  // namespace
