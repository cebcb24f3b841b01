// The PC's text video as the windows and the console renderer see it: a
// buffer of 4 pages of 80 x 25 cells (character byte, attribute byte), the
// hardware cursor of each page and the adapter's segment, with the BIOS
// services the windows use on them.
#pragma once

#include <cstdint>

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kPageBytes = 4096;
inline constexpr int kScreenPages = 4;

// The video buffer and the hardware cursor, as the renderer and the screen
// save file see them.
struct VideoState {
  std::uint8_t memory[kScreenPages * kPageBytes];
  int cursorRow = 0;  // 0-based, page 0
  int cursorCol = 0;
  bool cursorVisible = true;
  std::uint64_t generation = 0;  // bumped on every change of cells or cursor
};

namespace screen_driver {

// The adapter: the buffer, the cursors and the segment. Only the main
// program touches it.
class Video {
 public:
  // A freshly started PC: a blank screen in light grey, the cursor at the
  // top left.
  Video();
  Video(const Video&) = delete;
  Video& operator=(const Video&) = delete;

  VideoState& state() { return state_; }
  const VideoState& state() const { return state_; }
  std::uint8_t* memory() { return state_.memory; }
  // Every change of cells or cursor calls this, so the renderer sees it.
  void touched() { ++state_.generation; }

  void setCursorVisible(bool visible);

  // Coordinates are 0-based screen cells and are clamped onto the page.
  // Scrolls the rectangle up by lines, filling the freed rows with blanks in
  // attr; 0 lines (or more than the rectangle holds) blanks all of it.
  void scrollWindowUp(int page, int top, int left, int bottom, int right, int lines,
                      std::uint8_t attr);
  // The hardware cursor of a page; page 0 is the one the sysop sees.
  void setPageCursor(int page, int row, int col);
  void getPageCursor(int page, int& row, int& col) const;

  // The adapter's segment, detected at the first call unless one was given.
  std::uint16_t segment();
  // The segment a window defined now writes into: the given one as it was
  // given, else the detected one.
  std::uint16_t segmentForNewWindow();
  // A multitasker's screen segment, kept for every later window.
  void giveSegment(std::uint16_t segment);

 private:
  VideoState state_;
  int pageCursor_[kScreenPages][2] = {};
  std::uint16_t segment_ = 0;  // 0: not yet known
  bool segmentGiven_ = false;
};

}  // namespace screen_driver
