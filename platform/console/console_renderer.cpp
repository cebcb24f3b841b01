#include "platform/console/console_renderer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/console/cp437.h"

namespace console {
namespace {

// PC colour numbers (blue is 1, red 4) to the terminal's (red 1, blue 4).
constexpr std::array<int, 8> kPcToAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

void appendNumber(std::string& out, int n) {
  out += std::to_string(n);
}

}  // namespace

std::string sgrForAttribute(std::uint8_t attr) {
  const int fg = attr & 0x07;
  const bool bright = (attr & 0x08) != 0;
  const int bg = (attr >> 4) & 0x07;
  std::string out = "\x1b[0;";
  if (attr & 0x80) out += "5;";
  appendNumber(out, (bright ? 90 : 30) + kPcToAnsiColour[static_cast<std::size_t>(fg)]);
  out += ';';
  appendNumber(out, 40 + kPcToAnsiColour[static_cast<std::size_t>(bg)]);
  out += 'm';
  return out;
}

void ConsoleRenderer::moveTo(std::string& out, int row, int col) {
  if (row == row_ && col == col_) return;
  out += "\x1b[";
  appendNumber(out, row + 1);
  out += ';';
  appendNumber(out, col + 1);
  out += 'H';
  row_ = row;
  col_ = col;
}

void ConsoleRenderer::setAttribute(std::string& out, std::uint8_t attr) {
  if (attr_ == attr) return;
  out += sgrForAttribute(attr);
  attr_ = attr;
}

std::string ConsoleRenderer::render(const ScreenView& view) {
  std::string out;
  if (!view.cells) return out;
  if (!valid_) {
    // Whatever the terminal shows beyond the 80 x 25 cells goes too.
    out += "\x1b[0m\x1b[2J";
    attr_ = -1;
    row_ = col_ = -1;
    cursorRow_ = cursorCol_ = -1;
  }
  for (int row = 0; row < kViewRows; ++row) {
    for (int col = 0; col < kViewColumns; ++col) {
      const int at = (row * kViewColumns + col) * 2;
      const std::uint8_t ch = view.cells[at];
      const std::uint8_t attr = view.cells[at + 1];
      if (valid_ && shown_[at] == ch && shown_[at + 1] == attr) continue;
      moveTo(out, row, col);
      setAttribute(out, attr);
      cp437::appendUtf8(out, ch);
      shown_[at] = ch;
      shown_[at + 1] = attr;
      // In the last column the terminal holds the cursor there, waiting to
      // wrap; its position is not to be trusted until the next move.
      if (col == kViewColumns - 1)
        row_ = col_ = -1;
      else
        ++col_;
    }
  }
  const bool painted = !out.empty();
  const int wantRow = std::clamp(view.cursorRow, 0, kViewRows - 1);
  const int wantCol = std::clamp(view.cursorCol, 0, kViewColumns - 1);
  if (painted || wantRow != cursorRow_ || wantCol != cursorCol_) {
    moveTo(out, wantRow, wantCol);
    cursorRow_ = wantRow;
    cursorCol_ = wantCol;
  }
  if (!valid_ || view.cursorVisible != cursorVisible_) {
    out += view.cursorVisible ? "\x1b[?25h" : "\x1b[?25l";
    cursorVisible_ = view.cursorVisible;
  }
  valid_ = true;
  return out;
}

}  // namespace console
