// One text window of the local screen: its state and the plain output
// routine that writes it into the video buffer. The window calls that check
// a window's number and state (WinDefine ... WinSetAttr) are the Screen's.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "driver/screen/ansi.h"
#include "driver/screen/video.h"

namespace screen_driver {

enum class OutputRoutine : std::uint8_t { Plain, Ansi };

inline constexpr std::uint8_t kUndefinedRow = 0xFF;

class Window {
 public:
  // Undefined until define(); writes into video, which outlives it.
  explicit Window(Video& video) : video_(&video) {}
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The window's state, in the order the driver's data area keeps it. All
  // coordinates are 0-based screen cells.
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

  // 1-based corners on a page already checked; the cursor goes to the top
  // left corner, on the screen too.
  void define(int page, int top, int left, int bottom, int right);
  // Each character as the control characters and the output routine say,
  // then the screen cursor to the window's; a BEL rings beep.
  void write(std::string_view text, const std::function<void()>& beep);

  // What the window calls and the ANSI routine do to a window.
  // The cursor, clamped into the window (0-based screen cells).
  void placeCursor(int row, int col);
  // The screen cursor follows the window's cursor (on the window's page).
  void showCursor();
  // Blanks in the window's attribute, the cursor at the top left.
  void clear();
  // The character in the cursor's cell, then the cursor on (wrapping).
  void writePlain(std::uint8_t ch);
  // Blanks from the cursor to the right edge; the cursor stays.
  void eraseToEndOfLine();

 private:
  std::uint8_t* cellAt(int row, int col);
  void putCell(int row, int col, std::uint8_t ch, std::uint8_t cellAttr);
  void syncCursorOffset();
  void lineFeed();
  void newLine();
  void wrapLine(std::uint8_t written);
  void writeCharacter(std::uint8_t ch, const std::function<void()>& beep);

  Video* video_;
};

}  // namespace screen_driver
