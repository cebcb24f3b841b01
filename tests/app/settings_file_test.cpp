// Reading "Clepsyra.shr" from the door's directory: line ends, a missing file
// and a short one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/time_bank.h"
#include "kit/door/door.h"
#include "kit/record/door_session.h"
#include "kit/session/session.h"
#include "platform/files/dos_files.h"

namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "clepsyra-settings-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    saved_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    dosfile::closeAllFiles();
    fs::current_path(saved_);
    fs::remove_all(dir_);
  }
  static void write(const std::string& bytes) {
    std::ofstream("Clepsyra.shr", std::ios::binary) << bytes;
  }
  static std::string settings(const std::string& end, int lines = 30) {
    const char* values[] = {"Clepsyra", "x", "2", "1500", "45 a day", "20"};
    std::string text;
    for (int i = 0; i < lines; ++i)
      text += (i < 6 ? std::string(values[i]) : std::to_string(i)) + end;
    return text;
  }
  // The limits read, or the line the session ended with.
  std::string endedWith(Limits& limits) {
    std::string ended;
    FailureHandler failures([&](std::string_view line) { ended = line; });
    try {
      limits = ReadSettings(door_, failures, "02:00 30");
    } catch (const DoorExit&) {
    }
    return ended;
  }

  Door door_;  // the test's own: a fresh record and file table
  fs::path dir_, saved_;
};

TEST_F(SettingsFileTest, CrLfAndLfReadAlike) {
  for (const char* end : {"\r\n", "\n"}) {
    SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
    write(settings(end));
    Limits limits;
    ASSERT_EQ(endedWith(limits), "");
    EXPECT_TRUE(limits.lockingOn);
    EXPECT_EQ(limits.maxBalance, 999);
    EXPECT_EQ(limits.maxDeposit, 45);
    EXPECT_EQ(limits.maxWithdrawal, 20);
    EXPECT_EQ(limits.hourlyLimit[0], 6);
    EXPECT_EQ(limits.hourlyLimit[23], 29);
    EXPECT_EQ(limits.event.eventTime, 120);
    EXPECT_EQ(limits.event.eventWindow, 30);
  }
  // A last line without its end still counts.
  std::string text = settings("\r\n");
  text.resize(text.size() - 2);
  write(text);
  Limits limits;
  EXPECT_EQ(endedWith(limits), "");
  EXPECT_EQ(limits.hourlyLimit[23], 29);
}

TEST_F(SettingsFileTest, AMissingOrShortFileEndsTheSession) {
  Limits limits;
  EXPECT_EQ(endedWith(limits), "Program Error # 52 Program aborting...");
  write(settings("\r\n", 29));
  EXPECT_EQ(endedWith(limits), "Program Error # 62 Program aborting...");
}

}  // namespace
