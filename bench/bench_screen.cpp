// The local screen's costs: a full screen of text through WinWrite (plain and
// coloured), one render of a screen whose every cell changed, and one render
// with nothing changed (its "bytes_written" counter must read 0).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/bench_door.h"
#include "driver/screen/screen.h"
#include "kit/door/door.h"
#include "platform/console/console.h"
#include "platform/console/console_renderer.h"

namespace {

// The benchmark's door, made afresh for each benchmark.
void defineDoorWindows() {
  FreshBenchmarkDoor();
  WinDefine(1, 0, 1, 1, 23, 80);
  WinDefine(2, 0, 24, 1, 25, 80);
  WinAnsi(1);
  WinAnsi(2);
}

// 23 rows of 80 characters, each row ended by CR LF as the door sends them.
std::string plainScreen() {
  std::string text;
  for (int row = 0; row < 23; ++row) {
    for (int col = 0; col < 79; ++col) text += static_cast<char>('A' + (row + col) % 26);
    text += "\r\n";
  }
  return text;
}

// The same with a colour change every eight characters.
std::string colouredScreen() {
  std::string text;
  for (int row = 0; row < 23; ++row) {
    for (int col = 0; col < 79; ++col) {
      if (col % 8 == 0) text += "\x1b[1;3" + std::to_string(col / 8 % 8) + ";40m";
      text += static_cast<char>('a' + (row + col) % 26);
    }
    text += "\r\n";
  }
  return text;
}

void writeScreen(benchmark::State& state, const std::string& text) {
  defineDoorWindows();
  for (auto _ : state) {
    WinWrite(1, text);
    benchmark::DoNotOptimize(videoState().memory[0]);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void BM_WinWriteFullScreenPlain(benchmark::State& state) {
  writeScreen(state, plainScreen());
}
BENCHMARK(BM_WinWriteFullScreenPlain);

void BM_WinWriteFullScreenColoured(benchmark::State& state) {
  writeScreen(state, colouredScreen());
}
BENCHMARK(BM_WinWriteFullScreenColoured);

console::ScreenView viewOf(const std::uint8_t* cells) {
  console::ScreenView view;
  view.cells = cells;
  return view;
}

// Two frames that differ in every cell, rendered in turn.
void BM_RenderFullyChangedScreen(benchmark::State& state) {
  static std::uint8_t frames[2][console::kViewBytes];
  for (int i = 0; i < console::kViewBytes; i += 2) {
    frames[0][i] = static_cast<std::uint8_t>(0xB0 + i % 3);  // shades: three UTF-8 bytes each
    frames[0][i + 1] = static_cast<std::uint8_t>(0x1E);
    frames[1][i] = static_cast<std::uint8_t>('a' + i % 26);
    frames[1][i + 1] = static_cast<std::uint8_t>(0x07 + (i / 160) % 2 * 0x40);
  }
  console::ConsoleRenderer renderer;
  renderer.render(viewOf(frames[1]));
  std::size_t bytes = 0;
  int which = 0;
  for (auto _ : state) {
    const std::string out = renderer.render(viewOf(frames[which]));
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
    which ^= 1;
  }
  state.counters["bytes_written"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderFullyChangedScreen);

void BM_RenderUnchangedScreen(benchmark::State& state) {
  defineDoorWindows();
  WinWrite(1, colouredScreen());
  const VideoState& video = videoState();
  console::ScreenView view = viewOf(video.memory);
  console::ConsoleRenderer renderer;
  renderer.render(view);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = renderer.render(view);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_written"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderUnchangedScreen);

}  // namespace

BENCHMARK_MAIN();
