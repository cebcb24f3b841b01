#include "driver/screen/ansi.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

#include "driver/screen/windows.h"

namespace screen_driver {

namespace {

constexpr int kParserStates = 3;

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

// Moves the cursor, clamped into the window, and the screen cursor at once.
void moveTo(Window& w, int row, int col) {
  w.placeCursor(row, col);
  w.showCursor();
}

void dispatch(Window& w, std::uint8_t final) {
  AnsiState& a = w.ansi;
  const int n = countOf(a);
  switch (final) {
    case 'A':
      moveTo(w, w.cursorRow - n, w.cursorCol);
      return;
    case 'B':
      moveTo(w, w.cursorRow + n, w.cursorCol);
      return;
    case 'C':
      moveTo(w, w.cursorRow, w.cursorCol + n);
      return;
    case 'D':
      moveTo(w, w.cursorRow, w.cursorCol - n);
      return;
    case 'H':
    case 'f':
      moveTo(w, oneBased(a.parameters[0]), oneBased(a.parameters[1]));
      return;
    case 's':
      a.savedCol = w.cursorCol;
      a.savedRow = w.cursorRow;
      return;
    case 'u':
      moveTo(w, a.savedRow, a.savedCol);
      return;
    case 'J':
      if (a.parameters[a.parameterIndex] == 2)
        w.clear();
      else
        w.writePlain(final);
      return;
    case 'K':
      w.eraseToEndOfLine();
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
      w.writePlain(final);
  }
}

}  // namespace

void writeAnsi(Window& w, std::uint8_t ch) {
  AnsiState& a = w.ansi;
  const Transition& t =
      kTransitions[static_cast<std::size_t>(a.state)][static_cast<std::size_t>(classify(ch))];
  a.state = t.next;
  switch (t.action) {
    case Action::Unset:
    case Action::Ignore:
      return;
    case Action::Print:
      w.writePlain(ch);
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

}  // namespace screen_driver
