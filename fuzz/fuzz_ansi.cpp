// The local screen's ANSI interpreter: whatever a display file or a caller's
// text holds reaches WinWrite. The first bytes choose a window (any corners,
// ANSI on or off) and where the text is split; the rest is the text. The
// cursor stays inside the window, nothing is written outside it, and the
// cells do not depend on how the text was split across writes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/screen/screen.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzzsupport::require;

struct Window {
  int page, top, left, bottom, right;
  bool ansi;
};

// Runs the text through a fresh window, in pieces of the given lengths.
std::vector<std::uint8_t> run(const Window& w, const std::string& text,
                              const std::vector<std::size_t>& pieces, int& row, int& col) {
  Screen screen;
  std::vector<std::uint8_t> before(screen.videoState().memory,
                                   screen.videoState().memory + sizeof screen.videoState().memory);
  if (screen.WinDefine(1, w.page, w.top, w.left, w.bottom, w.right) != WinStatus::Ok) return {};
  if (w.ansi) screen.WinAnsi(1);
  std::size_t at = 0;
  for (std::size_t length : pieces) {
    if (at >= text.size()) break;
    screen.WinWrite(1, std::string_view(text).substr(at, length));
    at += length;
  }
  if (at < text.size()) screen.WinWrite(1, std::string_view(text).substr(at));
  require(screen.WinGetCursor(1, row, col) == WinStatus::Ok, "the window has a cursor");
  std::vector<std::uint8_t> after(screen.videoState().memory,
                                  screen.videoState().memory + sizeof screen.videoState().memory);
  // Cells outside the window stay as they were.
  for (int page = 0; page < kScreenPages; ++page) {
    for (int r = 1; r <= kScreenRows; ++r) {
      for (int c = 1; c <= kScreenColumns; ++c) {
        const bool inside =
            page == w.page && r >= w.top && r <= w.bottom && c >= w.left && c <= w.right;
        if (inside) continue;
        const std::size_t cell = page * kPageBytes + ((r - 1) * kScreenColumns + (c - 1)) * 2;
        require(std::memcmp(&before[cell], &after[cell], 2) == 0,
                "nothing is written outside the window");
      }
    }
  }
  return after;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  Window w;
  w.page = input.ConsumeIntegralInRange(0, kScreenPages - 1);
  w.top = input.ConsumeIntegralInRange(1, kScreenRows);
  w.bottom = input.ConsumeIntegralInRange(w.top, kScreenRows);
  w.left = input.ConsumeIntegralInRange(1, kScreenColumns);
  w.right = input.ConsumeIntegralInRange(w.left, kScreenColumns);
  w.ansi = input.ConsumeBool();
  std::vector<std::size_t> pieces(4);
  for (std::size_t& piece : pieces) piece = input.ConsumeIntegralInRange<std::size_t>(0, 16);
  const std::string text = input.ConsumeRemainingBytesAsString();

  int row = 0, col = 0;
  const std::vector<std::uint8_t> whole = run(w, text, {}, row, col);
  if (whole.empty()) return 0;
  require(row >= w.top && row <= w.bottom && col >= w.left && col <= w.right + 1,
          "the cursor stays inside the window");
  int splitRow = 0, splitCol = 0;
  const std::vector<std::uint8_t> split = run(w, text, pieces, splitRow, splitCol);
  require(split == whole, "the cells do not depend on how the text was split");
  require(splitRow == row && splitCol == col, "the cursor does not depend on the split");
  return 0;
}
