// The diffing renderer of the sysop's console: from a view of page 0 it
// produces the bytes that bring a terminal up to date (UTF-8 characters of
// code page 437, SGR colours, cursor moves), writing only the cells that
// changed since the last call. Pure: the caller writes the bytes.
#pragma once

#include <cstdint>
#include <string>

namespace console {

inline constexpr int kViewColumns = 80;
inline constexpr int kViewRows = 25;
inline constexpr int kViewBytes = kViewColumns * kViewRows * 2;

struct ScreenView {
  const std::uint8_t* cells = nullptr;  // 80 x 25 x (char, attr), page 0
  int cursorRow = 0;                    // 0-based
  int cursorCol = 0;
  bool cursorVisible = true;
  std::uint64_t generation = 0;
};

// The SGR sequence that sets a PC attribute: 16 foreground colours (bright
// ones as 90-97), 8 background colours, blink.
std::string sgrForAttribute(std::uint8_t attr);

class ConsoleRenderer {
 public:
  // Bytes that show the view; empty when nothing changed since the last call.
  std::string render(const ScreenView& view);
  // The terminal's content is unknown (a shell ran on it): repaint all.
  void invalidate() { valid_ = false; }

 private:
  void moveTo(std::string& out, int row, int col);
  void setAttribute(std::string& out, std::uint8_t attr);

  std::uint8_t shown_[kViewBytes] = {};
  bool valid_ = false;
  int attr_ = -1;  // the terminal's current attribute, -1 when unknown
  int row_ = -1;   // where the terminal's cursor is, -1 when unknown
  int col_ = -1;
  int cursorRow_ = -1;  // where the view's cursor was last shown
  int cursorCol_ = -1;
  bool cursorVisible_ = true;
};

}  // namespace console
