#include "driver/screen/video.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace screen_driver {

namespace {

constexpr std::uint16_t kColourSegment = 0xB800;
constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kLightGrey = 0x07;

}  // namespace

Video::Video() {
  for (int i = 0; i < kScreenPages * kPageBytes; i += 2) {
    state_.memory[i] = kBlank;
    state_.memory[i + 1] = kLightGrey;
  }
}

void Video::setCursorVisible(bool visible) {
  if (state_.cursorVisible == visible) return;
  state_.cursorVisible = visible;
  touched();
}

void Video::scrollWindowUp(int page, int top, int left, int bottom, int right, int lines,
                           std::uint8_t attr) {
  page = std::clamp(page, 0, kScreenPages - 1);
  top = std::clamp(top, 0, kScreenRows - 1);
  bottom = std::clamp(bottom, top, kScreenRows - 1);
  left = std::clamp(left, 0, kScreenColumns - 1);
  right = std::clamp(right, left, kScreenColumns - 1);
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  std::uint8_t* base = state_.memory + page * kPageBytes;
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

void Video::setPageCursor(int page, int row, int col) {
  page = std::clamp(page, 0, kScreenPages - 1);
  row = std::clamp(row, 0, kScreenRows - 1);
  col = std::clamp(col, 0, kScreenColumns - 1);
  pageCursor_[page][0] = row;
  pageCursor_[page][1] = col;
  if (page != 0) return;
  if (state_.cursorRow == row && state_.cursorCol == col) return;
  state_.cursorRow = row;
  state_.cursorCol = col;
  touched();
}

void Video::getPageCursor(int page, int& row, int& col) const {
  page = std::clamp(page, 0, kScreenPages - 1);
  row = pageCursor_[page][0];
  col = pageCursor_[page][1];
}

std::uint16_t Video::segment() {
  // No monochrome adapter and no retrace wait here: an EGA-class colour card.
  if (segment_ == 0) segment_ = kColourSegment;
  return segment_;
}

std::uint16_t Video::segmentForNewWindow() {
  return segmentGiven_ ? segment_ : segment();
}

void Video::giveSegment(std::uint16_t segment) {
  segment_ = segment;
  segmentGiven_ = true;
}

}  // namespace screen_driver
