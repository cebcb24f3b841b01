// The console renderer: what it writes for a view of page 0, checked byte by
// byte for small changes and, for runs of random changes, by replaying its
// output on a model terminal that must then show exactly the view.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/console/console_renderer.h"
#include "platform/console/cp437.h"

namespace {

using console::ConsoleRenderer;
using console::ScreenView;

// A screen the tests can change cell by cell. Each cell is two bytes, character then attribute, in
// row order. view() lends out a pointer to the cells, so the frame must outlive its views, and a
// later put shows through them.
struct Frame {
  std::uint8_t cells[console::kViewBytes];
  int cursorRow = 0;
  int cursorCol = 0;
  bool cursorVisible = true;

  // Starts as blanks in attribute 0x07, so a test that changes only characters causes no colour
  // sequences.
  Frame() {
    for (int i = 0; i < console::kViewBytes; i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
  }
  // Rows are 0 to 24 and columns 0 to 79, with no check here. Row 2, column 9 is cell 169, so its
  // character is at byte 338 and its attribute at 339.
  void put(int row, int col, std::uint8_t ch, std::uint8_t attr = 0x07) {
    cells[(row * 80 + col) * 2] = ch;
    cells[(row * 80 + col) * 2 + 1] = attr;
  }
  // The generation keeps its default, so the renderer has to find changes by comparing cells.
  ScreenView view() const {
    ScreenView v;
    v.cells = cells;
    v.cursorRow = cursorRow;
    v.cursorCol = cursorCol;
    v.cursorVisible = cursorVisible;
    return v;
  }
};

// Just enough of a terminal for the renderer's output: CUP, SGR, ED 2,
// cursor visibility, UTF-8 text with the wrap pending at the last column.
class ModelTerminal {
 public:
  std::u32string glyphs = std::u32string(80 * 25, U' ');
  // The parameters of the SGR in force when each cell was printed. An empty entry matches no
  // attribute, so a cell that was never painted fails expectShows even if it should be blank.
  std::vector<std::string> sgr = std::vector<std::string>(80 * 25, "");
  int row = 0;
  int col = 0;
  bool visible = true;
  // Set after printing in column 79: the cursor stays there, and only the next character moves it
  // to the following row.
  bool pendingWrap = false;
  std::string currentSgr;

  // Splits the bytes into escape sequences and UTF-8 characters. A failed ASSERT leaves only this
  // function, so callers that go on must check for failures themselves.
  void feed(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\x1b') {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[');
        // Parameters are digits, ';' and '?', all below 0x40, so the first byte from 0x40 to 0x7E
        // ends the sequence. For "\x1b[5;6H" at i = 0, end is 5 and the parameters are "5;6".
        std::size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        ASSERT_LT(end, bytes.size());
        const std::string params = bytes.substr(i + 2, end - i - 2);
        control(params, bytes[end]);
        i = end + 1;
        continue;
      }
      const auto lead = static_cast<unsigned char>(bytes[i]);
      // Three bytes are enough, because no code page 437 glyph lies above U+FFFF.
      int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
      // Keeps the lead byte's payload, then adds six bits per following byte: E2 95 94 goes 0x02,
      // 0x95, 0x2554.
      char32_t c = length == 1 ? lead : lead & (length == 2 ? 0x1F : 0x0F);
      for (int k = 1; k < length; ++k)
        c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
      i += static_cast<std::size_t>(length);
      print(c);
    }
  }

 private:
  void control(const std::string& params, char final) {
    if (final == 'H') {
      // Terminal positions count from 1 and the model's from 0, so "5;6" is row 4, column 5. Both
      // numbers must be present.
      const std::size_t semi = params.find(';');
      row = std::stoi(params.substr(0, semi)) - 1;
      col = std::stoi(params.substr(semi + 1)) - 1;
      pendingWrap = false;
    } else if (final == 'm') {
      // Replaces the old parameters and does not merge them. That is right only because each of
      // the renderer's colour sequences starts with 0, a reset, and so states the whole attribute.
      currentSgr = params;
    } else if (final == 'J') {
      // Clearing changes neither the cursor position nor the current colour, as on a real
      // terminal.
      ASSERT_EQ(params, "2");
      glyphs.assign(80 * 25, U'?');  // the renderer must paint every cell after a clear
    } else {
      // Any other sequence fails here, so a new one in the renderer has to be added to this model
      // first.
      ASSERT_TRUE(params == "?25" && (final == 'h' || final == 'l')) << params << final;
      visible = final == 'h';
    }
  }
  void print(char32_t c) {
    if (pendingWrap) {
      col = 0;
      ++row;  // never at the bottom: the renderer would have scrolled the screen
      pendingWrap = false;
    }
    // A wrap from the last row would give row 25; this stops it before the cell arrays are
    // indexed.
    ASSERT_LT(row, 25);
    const std::size_t cell = static_cast<std::size_t>(row) * 80 + static_cast<std::size_t>(col);
    glyphs[cell] = c;
    sgr[cell] = currentSgr;
    if (col == 79)
      pendingWrap = true;
    else
      ++col;
  }
};

// Compares the model with the frame cell by cell and stops at the first wrong cell, so that one
// fault does not fill the log.
void expectShows(const ModelTerminal& term, const Frame& frame) {
  for (int i = 0; i < 80 * 25; ++i) {
    const std::uint8_t ch = frame.cells[i * 2];
    const std::uint8_t attr = frame.cells[i * 2 + 1];
    ASSERT_EQ(term.glyphs[static_cast<std::size_t>(i)], cp437::toUnicode(ch)) << "cell " << i;
    const std::string want = console::sgrForAttribute(attr);
    // The model keeps only the parameters, so the opening and the final 'm' are put back before
    // comparing.
    ASSERT_EQ("\x1b[" + term.sgr[static_cast<std::size_t>(i)] + "m", want) << "cell " << i;
  }
  // With a wrap pending the terminal's cursor is not settled, so the renderer must finish with an
  // explicit move.
  EXPECT_FALSE(term.pendingWrap);
  EXPECT_EQ(term.row, frame.cursorRow);
  // Position is checked for a hidden cursor too.
  EXPECT_EQ(term.col, frame.cursorCol);
  EXPECT_EQ(term.visible, frame.cursorVisible);
}

TEST(Renderer, BoxDrawingBecomesUnicode) {
  ConsoleRenderer renderer;
  Frame frame;
  // The first render paints the whole screen and becomes the base for the next comparison; its
  // output is not of interest here.
  renderer.render(frame.view());
  frame.put(0, 0, 201);
  frame.put(0, 1, 205);
  frame.put(0, 2, 187);
  // No colour sequence either, as the attribute is still the one last sent. The move at the end
  // takes the cursor back from column 3, where the text left it.
  EXPECT_EQ(renderer.render(frame.view()), "╔═╗\x1b[1;1H");  // the cursor was there
}

TEST(Renderer, NothingChangedWritesNothing) {
  ConsoleRenderer renderer;
  Frame frame;
  frame.put(3, 3, 'x', 0x1E);
  EXPECT_FALSE(renderer.render(frame.view()).empty());
  EXPECT_EQ(renderer.render(frame.view()), "");
  ScreenView moved = frame.view();
  moved.generation = 99;  // a bumped generation alone repaints nothing
  EXPECT_EQ(renderer.render(moved), "");
}

TEST(Renderer, OnlyChangedCellsAreWritten) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> cells;  // row, col changed to '*'
    std::string bytes;
  };
  // Cells count from 0 and the sequences from 1, so cell (2, 9) is reached with 3;10. Each output
  // ends with a move home, where the frame's cursor is.
  const Case kCases[] = {
      {"two cells apart", {{2, 9}, {19, 69}}, "\x1b[3;10H*\x1b[20;70H*\x1b[1;1H"},
      {"neighbours need one move", {{4, 4}, {4, 5}, {4, 6}}, "\x1b[5;5H***\x1b[1;1H"},
      {"after the last column the position is placed again",
       {{0, 79}, {1, 0}},
       "\x1b[1;80H*\x1b[2;1H*\x1b[1;1H"},
      {"a change at the cursor needs no move", {{0, 0}}, "*\x1b[1;1H"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ConsoleRenderer renderer;
    Frame frame;
    renderer.render(frame.view());
    for (auto [row, col] : c.cells) frame.put(row, col, '*');
    EXPECT_EQ(renderer.render(frame.view()), c.bytes);
  }
}

TEST(Renderer, CursorAndItsVisibility) {
  ConsoleRenderer renderer;
  Frame frame;
  renderer.render(frame.view());
  frame.cursorRow = 4;
  frame.cursorCol = 5;
  EXPECT_EQ(renderer.render(frame.view()), "\x1b[5;6H");
  frame.cursorVisible = false;
  // Hiding alone writes no move, because the terminal's cursor already stands in the right place.
  EXPECT_EQ(renderer.render(frame.view()), "\x1b[?25l");
  frame.cursorVisible = true;
  EXPECT_EQ(renderer.render(frame.view()), "\x1b[?25h");
}

TEST(Renderer, AttributesAsSgr) {
  struct Case {
    std::uint8_t attr;
    const char* sgr;
  };
  // The low four bits are the foreground, the next three the background and the top bit blink. PC
  // colours swap red and blue against ANSI, so 1 becomes 34 and 4 becomes 31, and foregrounds from
  // 8 up use the 90s. 0x8C is blink (5), bright red (91) on black (40).
  constexpr Case kCases[] = {
      {0x07, "\x1b[0;37;40m"},   {0x0F, "\x1b[0;97;40m"}, {0x1E, "\x1b[0;93;44m"},
      {0x01, "\x1b[0;34;40m"},   {0x04, "\x1b[0;31;40m"}, {0x4F, "\x1b[0;97;41m"},
      {0x30, "\x1b[0;30;46m"},   {0x62, "\x1b[0;32;43m"}, {0x8C, "\x1b[0;5;91;40m"},
      {0xF9, "\x1b[0;5;94;47m"}, {0x05, "\x1b[0;35;40m"}, {0x08, "\x1b[0;90;40m"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.attr));
    EXPECT_EQ(console::sgrForAttribute(c.attr), c.sgr);
  }
  // A change of colour alone rewrites the cell in its new colour.
  ConsoleRenderer renderer;
  Frame frame;
  frame.put(0, 5, 'c');
  renderer.render(frame.view());
  frame.put(0, 5, 'c', 0x1E);
  EXPECT_EQ(renderer.render(frame.view()), "\x1b[1;6H\x1b[0;93;44mc\x1b[1;1H");
}

TEST(Renderer, InvalidateRepaintsEverything) {
  ConsoleRenderer renderer;
  Frame frame;
  renderer.render(frame.view());
  renderer.invalidate();
  // A new terminal knows nothing of the first render, so any cell or colour the renderer still
  // took as known shows as a difference.
  ModelTerminal term;
  term.feed(renderer.render(frame.view()));
  expectShows(term, frame);
}

// Frames of random changes, each replayed on the model terminal: whatever
// the renderer leaves out or misplaces shows as a wrong cell.
TEST(Renderer, ReplayedOutputShowsEveryFrame) {
  // A fixed seed, so a failing round can be repeated.
  std::mt19937 random(437);
  ConsoleRenderer renderer;
  ModelTerminal term;
  Frame frame;
  // Fills the screen with arbitrary bytes first, including those below 32, which must arrive as
  // glyphs and never as control characters.
  for (int i = 0; i < 80 * 25; ++i)
    frame.put(i / 80, i % 80, static_cast<std::uint8_t>(random()),
              static_cast<std::uint8_t>(random()));
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int changes = static_cast<int>(random() % 300);
    for (int k = 0; k < changes; ++k) {
      const int cell = static_cast<int>(random() % 2000);
      // About one change in three gets a random colour and the others 0x07, which mixes runs of
      // one colour with sudden breaks.
      frame.put(cell / 80, cell % 80, static_cast<std::uint8_t>(random()),
                static_cast<std::uint8_t>(random() % 3 == 0 ? random() : 0x07));
    }
    frame.cursorRow = static_cast<int>(random() % 25);
    frame.cursorCol = static_cast<int>(random() % 80);
    frame.cursorVisible = random() % 4 != 0;
    // Renderer and terminal both carry over from round to round, so a wrong belief about what is
    // on the screen shows up in a later frame.
    term.feed(renderer.render(frame.view()));
    expectShows(term, frame);
    // The ASSERTs in the helpers end only the helpers. Without this return the following rounds
    // would build on a broken screen and repeat the failure.
    if (HasFatalFailure() || HasFailure()) return;
  }
}

}  // namespace
