// A door session on a test clock, an in-memory screen with the two windows,
// and a scratch directory as the door's current directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "driver/screen/screen.h"
#include "kit/door/door.h"
#include "kit/session/session.h"
#include "kit/terminal/terminal.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/files/dos_files.h"

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setClock(&clock_);
    WinDefine(1, 0, 1, 1, 23, 80);
    WinDefine(2, 0, 24, 1, 25, 80);
    WinAnsi(1);
    WinAnsi(2);
    std::string key;
    while (console::readKey(key)) {
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "clepsyra-session-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    dosfile::closeAllFiles();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
    clearIdleHooks();
    setClock(nullptr);
  }

  // A file of the door's directory as bytes, written and read back whole.
  void put(const std::string& name, const std::string& bytes) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out << bytes;
  }
  std::string get(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Writes a file of the door's directory (lines joined with CR LF).
  void writeFile(const std::string& name, std::initializer_list<std::string> lines) {
    std::ofstream out(dir_ / name, std::ios::binary);
    for (const std::string& line : lines) out << line << "\r\n";
  }

  // A configuration x.cfg naming a DOOR.SYS of JOHN CALLER with 40 minutes
  // on the given node; its COM0: makes the session local, so no port is needed.
  void writeLocalDoorSys(const std::string& node) {
    writeFile("x.cfg", {"DOOR.SYS", "Water Clock BBS", "Sam", "Keeper", "04:00 30"});
    const char* const lines[] = {"COM0:",
                                 "38400",
                                 "8",
                                 node.c_str(),
                                 "N",
                                 "Y",
                                 "N",
                                 "Y",
                                 "Y",
                                 "JOHN CALLER",
                                 "Springfield",
                                 "555-555-0100",
                                 "555-555-0101",
                                 "SECRET",
                                 "10",
                                 "42",
                                 "01-14-2027",
                                 "2400",
                                 "40",
                                 "GR",
                                 "24",
                                 "N",
                                 "1",
                                 "1",
                                 "12-31-2027",
                                 "17",
                                 "Z",
                                 "3",
                                 "12",
                                 "0",
                                 "1024"};
    std::ofstream out(dir_ / "DOOR.SYS", std::ios::binary);
    for (const char* line : lines) out << line << "\r\n";
  }

  // Cell text and attribute of page 0, 1-based screen coordinates.
  static std::string rowText(int row, int first = 1, int last = 80) {
    std::string text;
    for (int c = first; c <= last; ++c) text += static_cast<char>(cell(row, c));
    return text;
  }
  static std::uint8_t cell(int row, int column) {
    return videoState().memory[((row - 1) * 80 + (column - 1)) * 2];
  }
  static std::uint8_t attr(int row, int column) {
    return videoState().memory[((row - 1) * 80 + (column - 1)) * 2 + 1];
  }
  // The rows of the caller area as text without trailing blanks.
  static std::string screenLine(int row) {
    std::string text = rowText(row);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
  }
  // The first row of window 1 whose text begins with the given text, or 0.
  static int findRow(const std::string& start) {
    for (int r = 1; r <= 23; ++r) {
      if (rowText(r).compare(0, start.size(), start) == 0) return r;
    }
    return 0;
  }

  // The test's own door: a fresh record, screen, file table and registry.
  Door door_;
  ManualClock clock_{door_.wakes};
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};
