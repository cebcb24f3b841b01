#include "driver/screen/screen.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <utility>

namespace {

constexpr std::uint8_t kUndefinedRow = 0xFF;
constexpr std::uint16_t kColourSegment = 0xB800;
constexpr std::uint8_t kBlank = ' ';
constexpr int kAnsiParameters = 10;

enum class OutputRoutine : std::uint8_t { Plain, Ansi };

// Parser states of the ANSI routine, numbered as the window state keeps them.
enum class ParserState : std::uint8_t { Normal = 0, Escape = 1, Csi = 2 };
constexpr int kParserStates = 3;

struct AnsiState {
  std::uint16_t parameters[kAnsiParameters] = {};
  std::uint8_t savedCol = 0;
  std::uint8_t savedRow = 0;
  std::uint8_t colourIndex = 0;  // which "m" parameter is being applied
  std::uint8_t parameterIndex = 0;
  ParserState state = ParserState::Normal;
};

// One window, in the order the driver's data area keeps it. All coordinates
// are 0-based screen cells.
struct WindowState {
  OutputRoutine routine = OutputRoutine::Plain;
  std::uint16_t pageOffset = 0;
  std::uint8_t cursorCol = 0;
  std::uint8_t cursorRow = 0;
  std::uint16_t segment = 0;
  std::uint16_t cursorOffset = 0;
  std::uint16_t retracePort = 0;  // always 0: the adapter needs no retrace wait
  std::uint16_t screenColumns = kScreenColumns;
  std::uint8_t page = 0;
  std::uint8_t top = kUndefinedRow;
  std::uint8_t left = 0;
  std::uint8_t bottom = 0;
  std::uint8_t right = 0;
  std::uint8_t wordWrap = 0;
  std::uint8_t attr = 0x07;
  std::uint8_t tabWidth = 8;
  AnsiState ansi;

  bool defined() const { return top != kUndefinedRow; }
};

// The driver's state: two windows, the segment once known (0 = not yet), and
// the hardware cursor of each page. Only the main program touches it.
struct ScreenDriver {
  std::array<WindowState, 2> windows{};
  std::uint16_t segment = 0;
  bool segmentGiven = false;
  int pageCursor[kScreenPages][2] = {};
  std::function<void()> beep;
};

ScreenDriver& driver() {
  static ScreenDriver state;
  return state;
}

WindowState* window(int win) {
  if (win != 1 && win != 2) return nullptr;
  return &driver().windows[static_cast<std::size_t>(win - 1)];
}

void touched() {
  ++videoState().generation;
}

std::uint8_t* cellAt(const WindowState& w, int row, int col) {
  const int offset = w.pageOffset + (row * w.screenColumns + col) * 2;
  assert(offset >= 0 && offset + 1 < kScreenPages * kPageBytes && "cell outside the video buffer");
  return videoState().memory + offset;
}

void putCell(WindowState& w, int row, int col, std::uint8_t ch, std::uint8_t attr) {
  std::uint8_t* cell = cellAt(w, row, col);
  cell[0] = ch;
  cell[1] = attr;
  touched();
}

void syncCursorOffset(WindowState& w) {
  w.cursorOffset =
      static_cast<std::uint16_t>(w.pageOffset + (w.cursorRow * w.screenColumns + w.cursorCol) * 2);
}

// The screen cursor follows the window's cursor (on the window's page).
void showCursor(WindowState& w) {
  syncCursorOffset(w);
  setPageCursor(w.page, w.cursorRow, w.cursorCol);
}

void placeCursor(WindowState& w, int row, int col) {
  w.cursorRow = static_cast<std::uint8_t>(std::clamp(row, int{w.top}, int{w.bottom}));
  w.cursorCol = static_cast<std::uint8_t>(std::clamp(col, int{w.left}, int{w.right}));
  syncCursorOffset(w);
}

void clearWindow(WindowState& w) {
  scrollWindowUp(w.page, w.top, w.left, w.bottom, w.right, 0, w.attr);
  placeCursor(w, w.top, w.left);
}

void lineFeed(WindowState& w) {
  if (w.cursorRow < w.bottom)
    ++w.cursorRow;
  else
    scrollWindowUp(w.page, w.top, w.left, w.bottom, w.right, 1, w.attr);
}

void newLine(WindowState& w) {
  w.cursorCol = w.left;
  lineFeed(w);
}

// The column passed the right edge after the character at the right edge was
// written: a new line, or with word wrap the unfinished word moves along.
void wrapLine(WindowState& w, std::uint8_t written) {
  if (!w.wordWrap || written == kBlank) {
    newLine(w);
    return;
  }
  int blank = -1;
  for (int col = w.right - 1; col >= w.left; --col) {
    if (cellAt(w, w.cursorRow, col)[0] == kBlank) {
      blank = col;
      break;
    }
  }
  if (blank < 0) {
    newLine(w);
    return;
  }
  int from = w.cursorRow;
  if (from == w.bottom) {
    scrollWindowUp(w.page, w.top, w.left, w.bottom, w.right, 1, w.attr);
    --from;
  }
  const int to = from + 1;
  const int count = w.right - blank;
  for (int i = 0; i < count; ++i) {
    std::uint8_t* source = cellAt(w, from, blank + 1 + i);
    putCell(w, to, w.left + i, source[0], source[1]);
    source[0] = kBlank;
    source[1] = w.attr;
  }
  w.cursorRow = static_cast<std::uint8_t>(to);
  w.cursorCol = static_cast<std::uint8_t>(w.left + count);
}

void writePlain(WindowState& w, std::uint8_t ch) {
  putCell(w, w.cursorRow, w.cursorCol, ch, w.attr);
  if (w.cursorCol < w.right)
    ++w.cursorCol;
  else
    wrapLine(w, ch);
}

// ---- The ANSI interpreter: states x byte classes -> action and next state.

enum class ByteClass : std::uint8_t { Escape, Bracket, Equals, Semicolon, Digit, Other };
constexpr int kByteClasses = 6;

constexpr ByteClass classify(std::uint8_t ch) {
  if (ch == 0x1B) return ByteClass::Escape;
  if (ch == '[') return ByteClass::Bracket;
  if (ch == '=') return ByteClass::Equals;
  if (ch == ';') return ByteClass::Semicolon;
  if (ch >= '0' && ch <= '9') return ByteClass::Digit;
  return ByteClass::Other;
}

enum class Action : std::uint8_t {
  Unset,      // a hole in the table; never reached (checked below)
  Print,      // to the plain routine
  Begin,      // ESC: clear the parameters, the first one current
  Ignore,     // swallowed
  Parameter,  // ";": the next parameter becomes current
  Digit,      // p := p * 10 + d
  Dispatch,   // the final character: carry the sequence out
};

struct Transition {
  Action action = Action::Unset;
  ParserState next = ParserState::Normal;
};

using TransitionTable = std::array<std::array<Transition, kByteClasses>, kParserStates>;

constexpr TransitionTable makeTransitions() {
  using P = ParserState;
  using A = Action;
  TransitionTable t{};
  auto row = [&t](P state) -> std::array<Transition, kByteClasses>& {
    return t[static_cast<std::size_t>(state)];
  };
  auto set = [&row](P state, ByteClass bc, A action, P next) {
    row(state)[static_cast<std::size_t>(bc)] = Transition{action, next};
  };
  // Normal: ESC starts a sequence, everything else is text.
  set(P::Normal, ByteClass::Escape, A::Begin, P::Escape);
  set(P::Normal, ByteClass::Bracket, A::Print, P::Normal);
  set(P::Normal, ByteClass::Equals, A::Print, P::Normal);
  set(P::Normal, ByteClass::Semicolon, A::Print, P::Normal);
  set(P::Normal, ByteClass::Digit, A::Print, P::Normal);
  set(P::Normal, ByteClass::Other, A::Print, P::Normal);
  // After ESC: "[" opens a control sequence; anything else is written and the
  // ESC is dropped.
  set(P::Escape, ByteClass::Escape, A::Print, P::Normal);
  set(P::Escape, ByteClass::Bracket, A::Ignore, P::Csi);
  set(P::Escape, ByteClass::Equals, A::Print, P::Normal);
  set(P::Escape, ByteClass::Semicolon, A::Print, P::Normal);
  set(P::Escape, ByteClass::Digit, A::Print, P::Normal);
  set(P::Escape, ByteClass::Other, A::Print, P::Normal);
  // Inside the sequence: parameters until a final character.
  set(P::Csi, ByteClass::Escape, A::Dispatch, P::Normal);
  set(P::Csi, ByteClass::Bracket, A::Dispatch, P::Normal);
  set(P::Csi, ByteClass::Equals, A::Ignore, P::Csi);
  set(P::Csi, ByteClass::Semicolon, A::Parameter, P::Csi);
  set(P::Csi, ByteClass::Digit, A::Digit, P::Csi);
  set(P::Csi, ByteClass::Other, A::Dispatch, P::Normal);
  return t;
}

constexpr TransitionTable kTransitions = makeTransitions();

constexpr bool everyCellFilled(const TransitionTable& table) {
  for (const auto& row : table)
    for (const Transition& cell : row)
      if (cell.action == Action::Unset) return false;
  return true;
}
static_assert(everyCellFilled(kTransitions), "every state needs an action for every byte class");

// Colour digits of the sequences (ANSI order) to the adapter's colours.
constexpr std::uint8_t kAnsiToPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::uint8_t withForeground(std::uint8_t attr, std::uint8_t colour) {
  return static_cast<std::uint8_t>((attr & 0xF8) | (colour & 0x07));
}
constexpr std::uint8_t withBackground(std::uint8_t attr, std::uint8_t colour) {
  return static_cast<std::uint8_t>((attr & 0x8F) | ((colour & 0x07) << 4));
}

// One "m" parameter applied to an attribute byte.
constexpr std::uint8_t applySgr(std::uint8_t attr, int parameter) {
  switch (parameter) {
    case 0:
      return 0x07;
    case 1:
      return static_cast<std::uint8_t>(attr | 0x08);
    case 2:
      return static_cast<std::uint8_t>(attr & ~0x08);
    case 4:
      return withForeground(attr, 1);
    case 5:
      return static_cast<std::uint8_t>(attr | 0x80);
    case 7: {
      const std::uint8_t fg = attr & 0x07;
      const std::uint8_t bg = (attr >> 4) & 0x07;
      return withBackground(withForeground(attr, bg), fg);
    }
    case 8:
      return 0x00;
    default:
      break;
  }
  if (parameter >= 30 && parameter <= 37)
    return withForeground(attr, kAnsiToPcColour[parameter - 30]);
  if (parameter >= 40 && parameter <= 47)
    return withBackground(attr, kAnsiToPcColour[parameter - 40]);
  return attr;  // 3, 6 and everything else change nothing
}
static_assert(applySgr(applySgr(applySgr(0x07, 1), 33), 44) == 0x1E);
static_assert(applySgr(0x1E, 7) == 0x69);

// The count of a move: the current parameter, 0 counting as 1.
int countOf(const AnsiState& a) {
  const int n = a.parameters[a.parameterIndex];
  return n == 0 ? 1 : n;
}

int oneBased(std::uint16_t value) {
  return value == 0 ? 0 : value - 1;
}

void dispatch(WindowState& w, std::uint8_t final) {
  AnsiState& a = w.ansi;
  const int n = countOf(a);
  switch (final) {
    case 'A':
      placeCursor(w, w.cursorRow - n, w.cursorCol);
      showCursor(w);
      return;
    case 'B':
      placeCursor(w, w.cursorRow + n, w.cursorCol);
      showCursor(w);
      return;
    case 'C':
      placeCursor(w, w.cursorRow, w.cursorCol + n);
      showCursor(w);
      return;
    case 'D':
      placeCursor(w, w.cursorRow, w.cursorCol - n);
      showCursor(w);
      return;
    case 'H':
    case 'f':
      placeCursor(w, oneBased(a.parameters[0]), oneBased(a.parameters[1]));
      showCursor(w);
      return;
    case 's':
      a.savedCol = w.cursorCol;
      a.savedRow = w.cursorRow;
      return;
    case 'u':
      placeCursor(w, a.savedRow, a.savedCol);
      showCursor(w);
      return;
    case 'J':
      if (a.parameters[a.parameterIndex] == 2)
        clearWindow(w);
      else
        writePlain(w, final);
      return;
    case 'K':
      for (int col = w.cursorCol; col <= w.right; ++col)
        putCell(w, w.cursorRow, col, kBlank, w.attr);
      return;
    case 'h':
      if (a.parameters[a.parameterIndex] == 7) w.wordWrap = 1;
      return;
    case 'l':
      w.wordWrap = 0;
      return;
    case 'm':
      for (a.colourIndex = 0; a.colourIndex <= a.parameterIndex; ++a.colourIndex)
        w.attr = applySgr(w.attr, a.parameters[a.colourIndex]);
      return;
    default:
      writePlain(w, final);
  }
}

void writeAnsi(WindowState& w, std::uint8_t ch) {
  AnsiState& a = w.ansi;
  const Transition& t =
      kTransitions[static_cast<std::size_t>(a.state)][static_cast<std::size_t>(classify(ch))];
  a.state = t.next;
  switch (t.action) {
    case Action::Unset:
    case Action::Ignore:
      return;
    case Action::Print:
      writePlain(w, ch);
      return;
    case Action::Begin:
      std::fill(std::begin(a.parameters), std::end(a.parameters), std::uint16_t{0});
      a.parameterIndex = 0;
      return;
    case Action::Parameter:
      if (a.parameterIndex + 1 < kAnsiParameters) ++a.parameterIndex;
      return;
    case Action::Digit: {
      std::uint16_t& p = a.parameters[a.parameterIndex];
      p = static_cast<std::uint16_t>(p * 10 + (ch - '0'));
      return;
    }
    case Action::Dispatch:
      dispatch(w, ch);
      return;
  }
}

void writeCharacter(WindowState& w, std::uint8_t ch) {
  switch (ch) {
    case '\r':
      w.cursorCol = w.left;
      return;
    case 0x07:
      if (driver().beep) driver().beep();
      return;
    case 0x08:
      if (w.cursorCol > w.left) --w.cursorCol;
      return;
    case '\t': {
      // Tab stops at every multiple of the tab width, counted from the left edge.
      const int width = w.tabWidth == 0 ? 8 : w.tabWidth;
      const int stop = w.left + ((w.cursorCol - w.left) / width + 1) * width;
      if (stop > w.right)
        newLine(w);
      else
        w.cursorCol = static_cast<std::uint8_t>(stop);
      return;
    }
    case '\n':
      lineFeed(w);
      return;
    case 0x0C:
      clearWindow(w);
      return;
    default:
      break;
  }
  if (w.routine == OutputRoutine::Ansi)
    writeAnsi(w, ch);
  else
    writePlain(w, ch);
}

std::uint16_t detectedSegment() {
  ScreenDriver& d = driver();
  // No monochrome adapter and no retrace wait here: an EGA-class colour card.
  if (d.segment == 0) d.segment = kColourSegment;
  return d.segment;
}

void blankMemory() {
  VideoState& v = videoState();
  for (int i = 0; i < kScreenPages * kPageBytes; i += 2) {
    v.memory[i] = kBlank;
    v.memory[i + 1] = 0x07;
  }
}

}  // namespace

VideoState& videoState() {
  // A freshly started PC shows a blank screen in light grey.
  static VideoState* state = [] {
    static VideoState video;
    for (int i = 0; i < kScreenPages * kPageBytes; i += 2) {
      video.memory[i] = kBlank;
      video.memory[i + 1] = 0x07;
    }
    return &video;
  }();
  return *state;
}

std::uint16_t videoSegment() {
  return detectedSegment();
}

void setCursorVisible(bool visible) {
  VideoState& v = videoState();
  if (v.cursorVisible == visible) return;
  v.cursorVisible = visible;
  touched();
}

void setBeepHandler(std::function<void()> beep) {
  driver().beep = std::move(beep);
}

void screenReset() {
  driver() = ScreenDriver{};  // the beep goes too: a test's handler must not outlive it
  blankMemory();
  VideoState& v = videoState();
  v.cursorRow = 0;
  v.cursorCol = 0;
  v.cursorVisible = true;
  touched();
}

void scrollWindowUp(int page, int top, int left, int bottom, int right, int lines,
                    std::uint8_t attr) {
  page = std::clamp(page, 0, kScreenPages - 1);
  top = std::clamp(top, 0, kScreenRows - 1);
  bottom = std::clamp(bottom, top, kScreenRows - 1);
  left = std::clamp(left, 0, kScreenColumns - 1);
  right = std::clamp(right, left, kScreenColumns - 1);
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  std::uint8_t* base = videoState().memory + page * kPageBytes;
  const std::size_t width = static_cast<std::size_t>(right - left + 1) * 2;
  for (int row = top; row + lines <= bottom; ++row)
    std::memmove(base + (row * kScreenColumns + left) * 2,
                 base + ((row + lines) * kScreenColumns + left) * 2, width);
  for (int row = bottom - lines + 1; row <= bottom; ++row)
    for (int col = left; col <= right; ++col) {
      base[(row * kScreenColumns + col) * 2] = kBlank;
      base[(row * kScreenColumns + col) * 2 + 1] = attr;
    }
  touched();
}

void setPageCursor(int page, int row, int col) {
  page = std::clamp(page, 0, kScreenPages - 1);
  row = std::clamp(row, 0, kScreenRows - 1);
  col = std::clamp(col, 0, kScreenColumns - 1);
  ScreenDriver& d = driver();
  d.pageCursor[page][0] = row;
  d.pageCursor[page][1] = col;
  if (page != 0) return;
  VideoState& v = videoState();
  if (v.cursorRow == row && v.cursorCol == col) return;
  v.cursorRow = row;
  v.cursorCol = col;
  touched();
}

void getPageCursor(int page, int& row, int& col) {
  page = std::clamp(page, 0, kScreenPages - 1);
  row = driver().pageCursor[page][0];
  col = driver().pageCursor[page][1];
}

int WinDefine(int win, int page, int top, int left, int bottom, int right) {
  WindowState* w = window(win);
  if (!w) return kWinBadNumber;
  // A negative page would put the window before the video buffer.
  if (page < 0 || page >= kScreenPages) return kWinBadPage;
  // The corners are kept on the screen (and in order) so that no write can
  // land outside the page; a top of 0 must not read as "undefined" either.
  const int t = std::clamp(top - 1, 0, kScreenRows - 1);
  const int l = std::clamp(left - 1, 0, kScreenColumns - 1);
  w->top = static_cast<std::uint8_t>(t);
  w->left = static_cast<std::uint8_t>(l);
  w->bottom = static_cast<std::uint8_t>(std::clamp(bottom - 1, t, kScreenRows - 1));
  w->right = static_cast<std::uint8_t>(std::clamp(right - 1, l, kScreenColumns - 1));
  w->screenColumns = kScreenColumns;
  ScreenDriver& d = driver();
  w->segment = d.segmentGiven ? d.segment : detectedSegment();
  w->retracePort = 0;
  w->page = static_cast<std::uint8_t>(page);
  w->pageOffset = static_cast<std::uint16_t>(page * kPageBytes);
  placeCursor(*w, w->top, w->left);
  showCursor(*w);
  return kWinOk;
}

int WinAnsi(int win) {
  WindowState* w = window(win);
  if (!w) return kWinBadNumber;
  w->routine = OutputRoutine::Ansi;
  w->ansi.state = ParserState::Normal;
  return kWinOk;
}

int WinSetSegment(int win, int segment) {
  WindowState* w = window(win);
  if (!w) return kWinBadNumber;
  // There is one video buffer: the segment is recorded (and reported to the
  // screen save file) but every window writes into the same memory.
  w->segment = static_cast<std::uint16_t>(segment);
  driver().segment = static_cast<std::uint16_t>(segment);
  driver().segmentGiven = true;
  return kWinOk;
}

int WinWrite(int win, std::string_view text) {
  WindowState* w = window(win);
  if (!w) return kWinBadNumber;
  if (!w->defined()) return kWinUndefined;
  if (text.empty()) return kWinOk;
  for (char c : text) writeCharacter(*w, static_cast<std::uint8_t>(c));
  showCursor(*w);
  return kWinOk;
}

int WinGetCursor(int win, int& row, int& col) {
  WindowState* w = window(win);
  if (!w) return kWinBadNumber;
  row = w->cursorRow + 1;
  col = w->cursorCol + 1;
  return kWinOk;
}

int WinLocate(int win, int row, int col) {
  WindowState* w = window(win);
  if (!w) return kWinBadNumber;
  if (!w->defined()) return kWinUndefined;  // no window to clamp into
  placeCursor(*w, row - 1, col - 1);
  showCursor(*w);
  return kWinOk;
}

int WinClear(int win) {
  WindowState* w = window(win);
  if (!w) return kWinBadNumber;
  if (!w->defined()) return kWinUndefined;  // no rectangle to clear
  clearWindow(*w);
  showCursor(*w);
  return kWinOk;
}

int WinSetAttr(int win, int attr) {
  WindowState* w = window(win);
  if (!w) return kWinBadNumber;
  w->attr = static_cast<std::uint8_t>(attr & 0xFF);
  return kWinOk;
}
