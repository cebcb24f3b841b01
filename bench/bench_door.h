// The main of a benchmark program that runs the door's code: one door, as a
// call has, made before the first benchmark and gone after the last.
#pragma once

#include <benchmark/benchmark.h>

#include <optional>

#include "kit/door/door.h"

// A benchmark that sets up its own door state: the door made afresh, the
// one before it gone (for programs without RunBenchmarksInADoor).
inline Door& FreshBenchmarkDoor() {
  static std::optional<Door> fresh;
  fresh.reset();
  return fresh.emplace();
}

inline int RunBenchmarksInADoor(int argc, char** argv) {
  Door door;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
