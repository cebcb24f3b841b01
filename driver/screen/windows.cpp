// The two windows: one window's plain routine and control characters, and
// the window calls of the Screen, which check the window number and state
// before they act.
#include "driver/screen/windows.h"

#include <algorithm>
#include <cassert>

#include "driver/screen/screen.h"

namespace screen_driver {

namespace {

constexpr std::uint8_t kBlank = ' ';

}  // namespace

std::uint8_t* Window::cellAt(int row, int col) {
  const int offset = pageOffset + (row * screenColumns + col) * 2;
  assert(offset >= 0 && offset + 1 < kScreenPages * kPageBytes && "cell outside the video buffer");
  return video_->memory() + offset;
}

void Window::putCell(int row, int col, std::uint8_t ch, std::uint8_t cellAttr) {
  std::uint8_t* cell = cellAt(row, col);
  cell[0] = ch;
  cell[1] = cellAttr;
  video_->touched();
}

void Window::syncCursorOffset() {
  cursorOffset =
      static_cast<std::uint16_t>(pageOffset + (cursorRow * screenColumns + cursorCol) * 2);
}

void Window::showCursor() {
  syncCursorOffset();
  video_->setPageCursor(page, cursorRow, cursorCol);
}

void Window::placeCursor(int row, int col) {
  cursorRow = static_cast<std::uint8_t>(std::clamp(row, int{top}, int{bottom}));
  cursorCol = static_cast<std::uint8_t>(std::clamp(col, int{left}, int{right}));
  syncCursorOffset();
}

void Window::clear() {
  video_->scrollWindowUp(page, top, left, bottom, right, 0, attr);
  placeCursor(top, left);
}

void Window::eraseToEndOfLine() {
  for (int col = cursorCol; col <= right; ++col) putCell(cursorRow, col, kBlank, attr);
}

void Window::lineFeed() {
  if (cursorRow < bottom)
    ++cursorRow;
  else
    video_->scrollWindowUp(page, top, left, bottom, right, 1, attr);
}

void Window::newLine() {
  cursorCol = left;
  lineFeed();
}

// The column passed the right edge after the character at the right edge was
// written: a new line, or with word wrap the unfinished word moves along.
void Window::wrapLine(std::uint8_t written) {
  if (!wordWrap || written == kBlank) {
    newLine();
    return;
  }
  int blank = -1;
  for (int col = right - 1; col >= left; --col) {
    if (cellAt(cursorRow, col)[0] == kBlank) {
      blank = col;
      break;
    }
  }
  if (blank < 0) {
    newLine();
    return;
  }
  int from = cursorRow;
  if (from == bottom) {
    video_->scrollWindowUp(page, top, left, bottom, right, 1, attr);
    --from;
  }
  const int to = from + 1;
  const int count = right - blank;
  for (int i = 0; i < count; ++i) {
    std::uint8_t* source = cellAt(from, blank + 1 + i);
    putCell(to, left + i, source[0], source[1]);
    source[0] = kBlank;
    source[1] = attr;
  }
  cursorRow = static_cast<std::uint8_t>(to);
  cursorCol = static_cast<std::uint8_t>(left + count);
}

void Window::writePlain(std::uint8_t ch) {
  putCell(cursorRow, cursorCol, ch, attr);
  if (cursorCol < right)
    ++cursorCol;
  else
    wrapLine(ch);
}

void Window::writeCharacter(std::uint8_t ch, const std::function<void()>& beep) {
  switch (ch) {
    case '\r':
      cursorCol = left;
      return;
    case 0x07:
      if (beep) beep();
      return;
    case 0x08:
      if (cursorCol > left) --cursorCol;
      return;
    case '\t': {
      // Tab stops at every multiple of the tab width, counted from the left edge.
      const int width = tabWidth == 0 ? 8 : tabWidth;
      const int stop = left + ((cursorCol - left) / width + 1) * width;
      if (stop > right)
        newLine();
      else
        cursorCol = static_cast<std::uint8_t>(stop);
      return;
    }
    case '\n':
      lineFeed();
      return;
    case 0x0C:
      clear();
      return;
    default:
      break;
  }
  if (routine == OutputRoutine::Ansi)
    writeAnsi(*this, ch);
  else
    writePlain(ch);
}

void Window::define(int newPage, int newTop, int newLeft, int newBottom, int newRight) {
  // The corners are kept on the screen (and in order) so that no write can
  // land outside the page; a top of 0 must not read as "undefined" either.
  const int t = std::clamp(newTop - 1, 0, kScreenRows - 1);
  const int l = std::clamp(newLeft - 1, 0, kScreenColumns - 1);
  top = static_cast<std::uint8_t>(t);
  left = static_cast<std::uint8_t>(l);
  bottom = static_cast<std::uint8_t>(std::clamp(newBottom - 1, t, kScreenRows - 1));
  right = static_cast<std::uint8_t>(std::clamp(newRight - 1, l, kScreenColumns - 1));
  screenColumns = kScreenColumns;
  segment = video_->segmentForNewWindow();
  retracePort = 0;
  page = static_cast<std::uint8_t>(newPage);
  pageOffset = static_cast<std::uint16_t>(newPage * kPageBytes);
  placeCursor(top, left);
  showCursor();
}

namespace {

// A byte that only puts a cell: no control the window acts on, and no start
// of a sequence for the ANSI routine.
constexpr bool onlyACell(std::uint8_t ch) {
  return ch >= 0x20 ? ch != 0x1B
                    : !(ch == '\r' || ch == 0x07 || ch == 0x08 || ch == '\t' || ch == '\n' ||
                        ch == 0x0C || ch == 0x1B);
}

}  // namespace

void Window::write(std::string_view text, const std::function<void()>& beep) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    // Text outside a sequence goes straight into the cells of the row up
    // to the right edge, where writePlain's wrapping takes over; this is
    // what writeCharacter does to each of those bytes, without asking for
    // each.
    if (routine != OutputRoutine::Ansi || ansi.state == ParserState::Normal) {
      const int room = right - cursorCol;
      std::uint8_t* cell = cellAt(cursorRow, cursorCol);
      int n = 0;
      while (n < room && p < end && onlyACell(*p)) {
        cell[2 * n] = *p++;
        cell[2 * n + 1] = attr;
        ++n;
      }
      if (n > 0) {
        cursorCol = static_cast<std::uint8_t>(cursorCol + n);
        video_->touched();
        continue;
      }
    }
    writeCharacter(*p++, beep);
  }
  showCursor();
}

}  // namespace screen_driver

using screen_driver::OutputRoutine;
using screen_driver::ParserState;
using screen_driver::Window;

Window* Screen::window(int win) {
  if (win != 1 && win != 2) return nullptr;
  return &windows_[static_cast<std::size_t>(win - 1)];
}

WinStatus Screen::WinDefine(int win, int page, int top, int left, int bottom, int right) {
  Window* w = window(win);
  if (!w) return WinStatus::BadNumber;
  // A negative page would put the window before the video buffer.
  if (page < 0 || page >= kScreenPages) return WinStatus::BadPage;
  w->define(page, top, left, bottom, right);
  return WinStatus::Ok;
}

WinStatus Screen::WinAnsi(int win) {
  Window* w = window(win);
  if (!w) return WinStatus::BadNumber;
  w->routine = OutputRoutine::Ansi;
  w->ansi.state = ParserState::Normal;
  return WinStatus::Ok;
}

WinStatus Screen::WinSetSegment(int win, int segment) {
  Window* w = window(win);
  if (!w) return WinStatus::BadNumber;
  // There is one video buffer: the segment is recorded (and reported to the
  // screen save file) but every window writes into the same memory.
  w->segment = static_cast<std::uint16_t>(segment);
  video_.giveSegment(static_cast<std::uint16_t>(segment));
  return WinStatus::Ok;
}

WinStatus Screen::WinWrite(int win, std::string_view text) {
  Window* w = window(win);
  if (!w) return WinStatus::BadNumber;
  if (!w->defined()) return WinStatus::Undefined;
  if (text.empty()) return WinStatus::Ok;
  w->write(text, beep_);
  return WinStatus::Ok;
}

WinStatus Screen::WinGetCursor(int win, int& row, int& col) {
  Window* w = window(win);
  if (!w) return WinStatus::BadNumber;
  row = w->cursorRow + 1;
  col = w->cursorCol + 1;
  return WinStatus::Ok;
}

WinStatus Screen::WinLocate(int win, int row, int col) {
  Window* w = window(win);
  if (!w) return WinStatus::BadNumber;
  if (!w->defined()) return WinStatus::Undefined;  // no window to clamp into
  w->placeCursor(row - 1, col - 1);
  w->showCursor();
  return WinStatus::Ok;
}

WinStatus Screen::WinClear(int win) {
  Window* w = window(win);
  if (!w) return WinStatus::BadNumber;
  if (!w->defined()) return WinStatus::Undefined;  // no rectangle to clear
  w->clear();
  w->showCursor();
  return WinStatus::Ok;
}

WinStatus Screen::WinSetAttr(int win, int attr) {
  Window* w = window(win);
  if (!w) return WinStatus::BadNumber;
  w->attr = static_cast<std::uint8_t>(attr & 0xFF);
  return WinStatus::Ok;
}
