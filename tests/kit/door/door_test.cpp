// The door as the one owner of its state: a door made inside another runs
// on state of its own, the outer one runs again when it goes, and what a
// door opened goes with it.
#include "kit/door/door.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string firstRow() {
  std::string text;
  for (int c = 0; c < 80; ++c) text += static_cast<char>(videoState().memory[c * 2]);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// How many of this process's descriptors are open on the file.
int descriptorsOn(const std::string& path) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == path) ++n;
  }
  return n;
}

TEST(Door, ADoorInsideAnotherKeepsItsOwnStateAndTheOuterRunsAgain) {
  Door outer;
  door().userName = "OUTER CALLER";
  ASSERT_EQ(WinDefine(1, 0, 1, 1, 23, 80), WinStatus::Ok);
  ASSERT_EQ(WinWrite(1, "outer"), WinStatus::Ok);
  const int number = dosfile::lowestFreeFileNumber();
  const std::string path =
      (std::filesystem::temp_directory_path() / ("clepsyra-door-" + std::to_string(::getpid())))
          .string();
  ASSERT_EQ(dosfile::openFile(number, path, dosfile::OpenMode::Output, 0, false),
            dosfile::FileCode::Ok);
  {
    Door inner;
    EXPECT_EQ(&TheDoor(), &inner);
    EXPECT_EQ(door().userName, "");
    EXPECT_EQ(firstRow(), "");
    EXPECT_EQ(WinWrite(1, "x"), WinStatus::Undefined) << "the inner door's windows are its own";
    EXPECT_FALSE(dosfile::isOpen(number)) << "the inner door's file table is its own";
    door().userName = "INNER CALLER";
  }
  EXPECT_EQ(&TheDoor(), &outer);
  EXPECT_EQ(door().userName, "OUTER CALLER");
  EXPECT_EQ(firstRow(), "outer");
  EXPECT_TRUE(dosfile::isOpen(number));
  EXPECT_EQ(dosfile::closeFile(number), dosfile::FileCode::Ok);
  std::filesystem::remove(path);
}

TEST(Door, ItsEndClosesTheFilesItOpened) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("clepsyra-door-" + std::to_string(::getpid())))
          .string();
  {
    Door call;
    ASSERT_EQ(dosfile::openFile(1, path, dosfile::OpenMode::Output, 0, false),
              dosfile::FileCode::Ok);
    EXPECT_EQ(descriptorsOn(path), 1);
  }
  EXPECT_EQ(descriptorsOn(path), 0);
  std::filesystem::remove(path);
}

}  // namespace
