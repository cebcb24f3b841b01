// The two status lines on rows 24 and 25, cell by cell: text, colours, the
// flag letters, and that the caller area is left as it was.
#include <gtest/gtest.h>

#include "kit/door/door.h"
#include "terminal_fixture.h"

namespace {

// Draws the status lines on the in-memory screen and compares the cells with expected characters
// and attribute bytes. SetUp() gives the door record one known state; a test changes the fields it
// is about, calls DrawStatusLine() and then reads video memory back. The order matters, since the
// tests expect a changed field on the screen after that call. Whole rows go through expectRow(),
// parts of a row through rowText() and attr(). The last test looks the other way and checks that
// window 1 comes out of the drawing unchanged.
class StatusLineTest : public TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    WinAnsi(2);  // as the door's start-up has the status window
    // This is 12:34:56, and the tests expect "12:34": the seconds are dropped, not rounded up.
    clock.setSeconds(12 * 3600.0 + 34 * 60 + 56);
    door().networkMode = true;
    door().nodeNumber = 3;
    door().baudRate = 38400;
    door().userName = "JOHN DOE";
    door().printerOn = BoardSwitch::On;
    door().pageBellOn = BoardSwitch::Off;
    door().callerAlarmOn = BoardSwitch::On;
    door().ansiGraphics = Graphics::Ansi;
    door().minutesLeft = 42;
    door().programName = "Advanced Clepsyra";
    door().programVersion = "1.0";
    door().startTime = "11:58";
    door().exitToDosFlag = true;
    door().sysopNextFlag = true;
  }

  // A run of cells: the text from a column and its attribute.
  struct Span {
    int column;
    std::string text;
    std::uint8_t attribute;
  };
  // Spans are laid down in order and a later one wins where they overlap. In row 24 the span from
  // column 3 has 17 + 22 = 39 characters and would reach column 41, but the next span takes over
  // at column 40. Column 80 lies outside the default range and is not compared.
  static void expectRow(int row, std::initializer_list<Span> spans, int lastColumn = 79) {
    // A column that no span covers keeps '?' in both strings, so a gap in the expected row shows
    // up as a mismatch.
    std::string text(lastColumn, '?');
    std::string attrs(lastColumn, '?');
    for (const Span& span : spans) {
      for (std::size_t i = 0; i < span.text.size(); ++i) {
        text[span.column - 1 + i] = span.text[i];
        attrs[span.column - 1 + i] = static_cast<char>(span.attribute);
      }
    }
    for (int c = 1; c <= lastColumn; ++c) {
      SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(c));
      EXPECT_EQ(static_cast<char>(cell(row, c)), text[c - 1]);
      // The attributes travel in a std::string, where 0x87 can be a negative char. The cast brings
      // it back to 135 before it meets the int from attr().
      EXPECT_EQ(attr(row, c), static_cast<std::uint8_t>(attrs[c - 1]));
    }
  }
  static std::string blanks(int n) { return std::string(n, ' '); }

  // Cells of page 0, 1-based screen coordinates.
  static std::uint8_t cell(int row, int column) {
    // A cell is two bytes, character first and attribute second. Row 24, column 40 is at (23 * 80
    // + 39) * 2 = 3758, and its attribute at 3759.
    return videoState().memory[((row - 1) * kScreenColumns + (column - 1)) * 2];
  }
  // Trailing blanks stay, unlike in the fixture's row(), so expected text needs the full width of
  // the range. If last is below first the result is empty.
  static std::string rowText(int row, int first = 1, int last = kScreenColumns) {
    std::string text;
    for (int c = first; c <= last; ++c) text += static_cast<char>(cell(row, c));
    return text;
  }
  // A local variable named row hides the fixture's row() in some tests; this second name keeps it
  // within reach there.
  static std::string screenLine(int r) { return row(r); }
};

TEST_F(StatusLineTest, EveryCellOfBothRows) {
  DrawStatusLine();
  expectRow(24, {{1, "3 ", 0x4E},
                 {3, " (38400) JOHN DOE" + blanks(22), 0x70},
                 {40, "(PA)" + blanks(2), 0x70},
                 {46, "(GR)" + blanks(12), 0x70},
                 {62, "Timeleft :  42" + blanks(4), 0x70}});
  // These spans meet without overlap: 16 characters to column 16, 13 + 21 + 17 = 51 to column 67,
  // then 5, 2 and 5 to column 79. With both flag letters shown, the time follows them with no
  // blank.
  expectRow(25, {{1, " Portalsmith 4.0", 0x71},
                 {17, blanks(13) + "Advanced Clepsyra 1.0" + blanks(17), 0x70},
                 {68, "11:58", 0x70},
                 {73, "XN", 0x87},
                 {75, "12:34", 0x70}});
}

TEST_F(StatusLineTest, LocalCallerWithoutNetworkOrFlags) {
  door().networkMode = false;
  // A rate of 1 is shown as "(Local)" instead of a number.
  door().baudRate = 1;
  door().printerOn = BoardSwitch::Off;
  door().callerAlarmOn = BoardSwitch::Off;
  door().ansiGraphics = Graphics::None;
  door().exitToDosFlag = false;
  door().sysopNextFlag = false;
  // The minutes start at a fixed column and grow to the right, so a third digit takes one of the
  // blanks after them: three are left instead of four.
  door().minutesLeft = 500;
  DrawStatusLine();
  expectRow(24, {{1, "  ", 0x70},
                 {3, " (Local) JOHN DOE" + blanks(22), 0x70},
                 {40, "()" + blanks(4), 0x70},
                 {46, "(NGR)" + blanks(11), 0x70},
                 {62, "Timeleft :  500" + blanks(3), 0x70}});
  expectRow(25, {{1, " Portalsmith 4.0", 0x71},
                 {17, blanks(13) + "Advanced Clepsyra 1.0" + blanks(17), 0x70},
                 {68, "11:58 12:34" + blanks(1), 0x70}});
}

TEST_F(StatusLineTest, FlagLettersAndGraphicsWords) {
  struct Row {
    const char* name;
    BoardSwitch printer, bell, alarm;
    Graphics ansi;
    bool exitToDos, sysopNext;
    const char* switches;  // columns 40 on
    const char* graphics;  // columns 46 on
    const char* flags;     // blinking, column 73 on
  };
  const Row rows[] = {
      {"bell only, AVT, X", BoardSwitch::Off, BoardSwitch::On, BoardSwitch::Off, Graphics::Avt,
       true, false, "(B)", "(AVT)", "X"},
      {"all switches, N", BoardSwitch::On, BoardSwitch::On, BoardSwitch::On, Graphics::Ansi, false,
       true, "(PBA)", "(GR)", "N"},
      {"switch values 1 are not on", BoardSwitch::Other, BoardSwitch::Other, BoardSwitch::Other,
       Graphics::None, false, false, "()", "(NGR)", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    door().printerOn = row.printer;
    door().pageBellOn = row.bell;
    door().callerAlarmOn = row.alarm;
    door().ansiGraphics = row.ansi;
    door().exitToDosFlag = row.exitToDos;
    door().sysopNextFlag = row.sysopNext;
    DrawStatusLine();
    const std::string switches = row.switches;
    EXPECT_EQ(rowText(24, 40, 40 + switches.size() - 1), switches);
    const std::string graphics = row.graphics;
    EXPECT_EQ(rowText(24, 46, 46 + graphics.size() - 1), graphics);
    // For the row without flags this asks for columns 73 to 72, which rowText() answers with an
    // empty string.
    const std::string flags = row.flags;
    EXPECT_EQ(rowText(25, 73, 73 + flags.size() - 1), flags);
    for (std::size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(attr(25, 73 + i), 0x87);
    // Only both flags off write the blank before the time.
    const std::size_t time = 73 + flags.size() + (!row.exitToDos && !row.sysopNext ? 1 : 0);
    // In all three rows the time starts at column 74, pushed there by one letter or by the blank.
    EXPECT_EQ(rowText(25, time, time + 4), "12:34");
  }
}

TEST_F(StatusLineTest, NodeTextPaddingAndTheSpeedOverwritingItsThirdCharacter) {
  struct Row {
    float node;
    const char* shown;  // columns 1 to 3
  };
  // The node text has columns 1 and 2 to itself. The speed text begins with a blank at column 3,
  // so 123 loses its last digit and reads "12 ", and column 3 has the speed's colour 0x70.
  const Row rows[] = {{3, "3  "}, {12, "12 "}, {123, "12 "}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.node);
    door().nodeNumber = row.node;
    DrawStatusLine();
    EXPECT_EQ(rowText(24, 1, 3), row.shown);
    EXPECT_EQ(attr(24, 1), 0x4E);
    EXPECT_EQ(attr(24, 3), 0x70);
  }
}

TEST_F(StatusLineTest, TitleLongerThan48ColumnsIsCutTo48) {
  struct Row {
    std::string name;
    std::string version;
    std::string shown;  // columns 17 to 64
  };
  const std::string fortySix(46, 'T');
  // Name, blank and version make one title, centred in 48 columns. 46 + 4 = 50 characters lose the
  // last two; 47 characters with an empty version still get the blank. "A 1" leaves 45 blanks, 22
  // before it and the odd one after it.
  const Row rows[] = {
      {fortySix, "1.0", (fortySix + " 1.0").substr(0, 48)},
      {std::string(47, 'A'), "", std::string(47, 'A') + " "},
      {"A", "1", blanks(22) + "A 1" + blanks(23)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name + " " + row.version);
    door().programName = row.name;
    door().programVersion = row.version;
    DrawStatusLine();
    EXPECT_EQ(rowText(25, 17, 64), row.shown);
    EXPECT_EQ(rowText(25, 68, 72), "11:58");  // the columns after the title stay put
  }
}

TEST_F(StatusLineTest, CallerAreaKeepsItsCursorAndColour) {
  // Colour, cursor and input colour get values that the status lines do not use, so a leftover
  // from the drawing would be noticed.
  WinSetAttr(1, 0x1E);
  WinLocate(1, 5, 10);
  door().inputColor = 11;
  DrawStatusLine();
  int row = 0;
  int column = 0;
  WinGetCursor(1, row, column);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(column, 10);
  EXPECT_EQ(door().currentWindow, 1);
  EXPECT_TRUE(videoState().cursorVisible);
  // Writing one character tests what the getters cannot show: that the next output really lands at
  // row 5, column 10 and still has the colour 0x1E.
  WinWrite(1, "x");
  EXPECT_EQ(attr(5, 10), 0x1E);
  // Nothing of the status lines reached the caller area.
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(screenLine(r).find("Timeleft"), std::string::npos);
}

}  // namespace
