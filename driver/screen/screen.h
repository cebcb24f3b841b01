// The local screen: an in-memory PC text video buffer (4 pages of 80 x 25
// cells, character and attribute byte) and the two text windows that write
// into it, each with its own ANSI interpreter. Knows nothing of descriptors:
// the console renderer reads the buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kPageBytes = 4096;
inline constexpr int kScreenPages = 4;

// Window status codes.
inline constexpr int kWinOk = 0;
inline constexpr int kWinBadNumber = -1;
inline constexpr int kWinBadPage = -10;
inline constexpr int kWinUndefined = -11;

int WinDefine(int win, int page, int top, int left, int bottom, int right);
int WinAnsi(int win);
int WinSetSegment(int win, int segment);
int WinWrite(int win, std::string_view text);
int WinGetCursor(int win, int& row, int& col);  // 1-based screen coordinates
int WinLocate(int win, int row, int col);
int WinClear(int win);
int WinSetAttr(int win, int attr);

// The video buffer and the hardware cursor, as the renderer and the screen
// save file see them.
struct VideoState {
  std::uint8_t memory[kScreenPages * kPageBytes];
  int cursorRow = 0;  // 0-based, page 0
  int cursorCol = 0;
  bool cursorVisible = true;
  std::uint64_t generation = 0;  // bumped on every change of cells or cursor
};
VideoState& videoState();
std::uint16_t videoSegment();  // B800h: a colour adapter, no multitasker
void setCursorVisible(bool visible);

// The beep of a BEL written to a window; the console installs the speaker.
void setBeepHandler(std::function<void()> beep);

// Back to the state before any window was defined (tests).
void screenReset();

// The BIOS video services the windows use, on the video buffer. Coordinates
// are 0-based screen cells and are clamped onto the page.
// Scrolls the rectangle up by lines, filling the freed rows with blanks in
// attr; 0 lines (or more than the rectangle holds) blanks all of it.
void scrollWindowUp(int page, int top, int left, int bottom, int right, int lines,
                    std::uint8_t attr);
// The hardware cursor of a page; page 0 is the one the sysop sees.
void setPageCursor(int page, int row, int col);
void getPageCursor(int page, int& row, int& col);
