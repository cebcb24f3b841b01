// The local screen: an in-memory PC text video buffer (4 pages of 80 x 25
// cells, character and attribute byte) and the two text windows that write
// into it, each with its own ANSI interpreter. Knows nothing of descriptors:
// the console renderer reads the buffer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string_view>
#include <utility>

#include "driver/screen/video.h"
#include "driver/screen/windows.h"

// Window status codes.
enum class WinStatus : int {
  Ok = 0,
  BadNumber = -1,   // a window other than 1 or 2
  BadPage = -10,    // a page outside 0 to 3
  Undefined = -11,  // the window was never defined
};

// The number a status stands for.
constexpr int codeNumber(WinStatus status) {
  return static_cast<int>(status);
}
std::ostream& operator<<(std::ostream& out, WinStatus status);

// The screen of one door: the video buffer, the two windows and the beep.
// A new Screen is a freshly started PC's: blank in light grey, no window
// defined, no segment known yet, no beep. It holds nothing outside itself;
// two live apart in one process.
class Screen {
 public:
  Screen() : windows_{screen_driver::Window(video_), screen_driver::Window(video_)} {}
  // The windows point into the video buffer: a Screen stays where it was made.
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Windows 1 and 2; corners and rows are 1-based screen coordinates.
  WinStatus WinDefine(int win, int page, int top, int left, int bottom, int right);
  WinStatus WinAnsi(int win);
  WinStatus WinSetSegment(int win, int segment);
  WinStatus WinWrite(int win, std::string_view text);
  WinStatus WinGetCursor(int win, int& row, int& col);  // 1-based screen coordinates
  WinStatus WinLocate(int win, int row, int col);
  WinStatus WinClear(int win);
  WinStatus WinSetAttr(int win, int attr);

  // The video buffer and the hardware cursor, as the renderer and the screen
  // save file see them.
  VideoState& videoState() { return video_.state(); }
  std::uint16_t videoSegment() { return video_.segment(); }  // B800h: a colour adapter
  void setCursorVisible(bool visible) { video_.setCursorVisible(visible); }

  // The beep of a BEL written to a window; the console installs the speaker.
  void setBeepHandler(std::function<void()> beep) { beep_ = std::move(beep); }

  // The BIOS video services the windows use, on the video buffer. Coordinates
  // are 0-based screen cells and are clamped onto the page.
  // Scrolls the rectangle up by lines, filling the freed rows with blanks in
  // attr; 0 lines (or more than the rectangle holds) blanks all of it.
  void scrollWindowUp(int page, int top, int left, int bottom, int right, int lines,
                      std::uint8_t attr) {
    video_.scrollWindowUp(page, top, left, bottom, right, lines, attr);
  }
  // The hardware cursor of a page; page 0 is the one the sysop sees.
  void setPageCursor(int page, int row, int col) { video_.setPageCursor(page, row, col); }
  void getPageCursor(int page, int& row, int& col) const { video_.getPageCursor(page, row, col); }

 private:
  screen_driver::Window* window(int win);

  // Declared before the windows, which write into it: made first, gone last.
  screen_driver::Video video_;
  std::array<screen_driver::Window, 2> windows_;
  std::function<void()> beep_;
};
