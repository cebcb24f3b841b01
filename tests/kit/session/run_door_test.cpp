// The door's frame: every way out returns 0, a door ended again while closing
// still finishes its closing, and --help / --version touch nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

#include "kit/door/door.h"
#include "platform/signals.h"
#include "session_fixture.h"

namespace {

class RunDoorTest : public SessionTest {
 protected:
  void TearDown() override {
    signals::clearEndRequest();
    SessionTest::TearDown();
  }
  // The caller on stdio keeps the frame from taking the test's terminal.
  int run(DoorApplication application) {
    char a0[] = "clepsyra", a1[] = "x.cfg", a2[] = "STDIO";
    char* argv[] = {a0, a1, a2, nullptr};
    return RunDoor(door_, 3, argv, application);
  }
  static void localSession() {
    door().dropFileKind = "LOCAL";
    door().baudRate = 1;
    door().sessionEndMinute = 1000;
  }
};

TEST_F(RunDoorTest, ApplicationEndingThroughDoorCloseRunsTheClosing) {
  EXPECT_EQ(run([](Door&, std::string_view tail) {
              EXPECT_EQ(tail, "x.cfg STDIO");
              localSession();
              door().closingLine1 = "Goodbye";
              door().closingColor1 = 12;
              DoorClose();
            }),
            0);
  EXPECT_EQ(screenLine(1), "Goodbye");
}

TEST_F(RunDoorTest, EndedAgainWhileClosingStillWritesTheDropFile) {
  writeLocalDoorSys("5");
  EXPECT_EQ(run([](Door&, std::string_view tail) {
              DoorStart(tail);
              // A hang-up: every wait of the goodbye ends the door again.
              signals::requestEnd();
              DoorClose();
            }),
            0);
  EXPECT_NE(findRow("Carrier Dropped..."), 0);
  std::ifstream in(dir_ / "DOOR.SYS", std::ios::binary);
  std::string line;
  for (int i = 0; i < 19; ++i) std::getline(in, line);
  EXPECT_EQ(line, " 40 \r");
}

TEST_F(RunDoorTest, StartErrorReturnsZero) {
  EXPECT_EQ(run([](Door&, std::string_view tail) { DoorStart(tail); }), 0);
  EXPECT_NE(findRow("Configuration file ( X.CFG  ) not found!"), 0);
}

TEST_F(RunDoorTest, OtherFailureIsShownAndReturnsZero) {
  EXPECT_EQ(run([](Door&, std::string_view) { throw std::runtime_error("disk on fire"); }), 0);
  EXPECT_NE(findRow("Program error: disk on fire"), 0);
}

TEST_F(RunDoorTest, HelpAndVersionAnswerAndChangeNothing) {
  struct Row {
    const char* argument;
    const char* expected;
  };
  const Row rows[] = {{"--help", "Usage: clepsyra CONFIG"}, {"--version", "1.0"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argument);
    const std::string command = std::string(CLEPSYRA_BINARY) + " " + row.argument + " </dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(output.find(row.expected), std::string::npos) << output;
    // Run in the scratch directory: nothing was created there.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
  }
}

}  // namespace
