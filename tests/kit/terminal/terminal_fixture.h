// A door in local mode on the in-memory screen, with a manual clock whose
// idle() moves time on and lets a test type at the console.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "driver/screen/screen.h"
#include "kit/door/door.h"
#include "kit/exit/door_exit.h"
#include "kit/record/door_session.h"
#include "kit/terminal/terminal.h"
#include "kit/time/door_time.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/signals.h"

class TerminalTest : public ::testing::Test {
 protected:
  // The test's own door: a fresh record, screen, file table and registry.
  Door door_;
  ManualClock clock{door_.wakes, 1, 15, 2027, 12 * 3600.0};

  void SetUp() override {
    WinDefine(1, 0, 1, 1, 23, 80);
    WinAnsi(1);
    WinDefine(2, 0, 24, 1, 25, 80);
    WinClear(1);
    door().baudRate = 1;
    door().allKeys.clear();
    for (int c = 1; c <= 255; ++c) door().allKeys += static_cast<char>(c);
    door().allowedKeys = door().allKeys;
    door().userName = "JOHN SMITH";
    door().userFirstName = "JOHN";
    door().sysopFullName = "ANN SYSOP";
    door().sessionEndMinute = 12 * 60 + 60;  // an hour left at noon
    door().minutesLeft = 60;
    setClock(&clock);
    signals::clearEndRequest();
    std::string key;
    while (console::readKey(key)) {
    }
  }

  void TearDown() override {
    clock.onIdle = nullptr;
    setClock(nullptr);
    signals::clearEndRequest();
    if (!oldDir.empty()) std::filesystem::current_path(oldDir);
    if (!scratch.empty()) std::filesystem::remove_all(scratch);
  }

  // Text of screen row r (1-based), trailing blanks dropped.
  static std::string row(int r) {
    const std::uint8_t* cells = videoState().memory + (r - 1) * kScreenColumns * 2;
    std::string text;
    for (int c = 0; c < kScreenColumns; ++c) text += static_cast<char>(cells[c * 2]);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
  }
  static int attr(int r, int c) {
    return videoState().memory[((r - 1) * kScreenColumns + (c - 1)) * 2 + 1];
  }
  // Rows 1 to 23 (the caller area), one per line.
  static std::string callerArea() {
    std::string text;
    for (int r = 1; r <= 23; ++r) text += row(r) + "\n";
    return text;
  }
  static int count(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
      ++n;
    return n;
  }
  static std::pair<int, int> cursor() {
    int r = 0, c = 0;
    WinGetCursor(1, r, c);
    return {r, c};
  }

  // A scratch directory that becomes the current one (the door's files live there).
  std::string enterScratch() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "clepsyra-terminal-XXXXXX").string();
    scratch = mkdtemp(pattern.data());
    oldDir = std::filesystem::current_path().string();
    std::filesystem::current_path(scratch);
    return scratch;
  }
  static void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Runs fn after the clock has advanced `seconds` past now (checked at each idle).
  void at(double seconds, const std::function<void()>& fn) {
    double when = clock.monotonicSeconds() + seconds;
    auto done = std::make_shared<bool>(false);
    auto previous = clock.onIdle;
    clock.onIdle = [this, when, done, fn, previous] {
      if (previous) previous();
      if (!*done && clock.monotonicSeconds() >= when - 1e-9) {
        *done = true;
        fn();
      }
    };
  }

  double elapsedSince(double start) { return clock.monotonicSeconds() - start; }

  std::string scratch;
  std::string oldDir;
};
