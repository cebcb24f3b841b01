// The table of boards: the board a DOOR32.SYS names on its line 4, and the
// goodbye's words on each.
#include "kit/session/boards.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Line 4 as each board writes it (Synchronet's xtrn_sec.cpp, WWIV's
// dropfile.cpp, IcyBoard's door32_sys.rs, Envy's Door.cpp), and what only
// looks like one: a system's own name there (ENiGMA 1/2 writes that) names
// no software unless a version follows the software's name.
TEST(Boards, TheSoftwareOnDoor32Line4) {
  struct Row {
    const char* line4;
    const char* board;  // nullptr: none
  };
  const Row rows[] = {
      {"Synchronet BBS for Linux  Version 3.22a", "SBBS"},
      {"Synchronet BBS for Win32  Version 3.19b", "SBBS"},
      {"WWIV 5.9.0.3633", "WWIV"},
      {"  WWIV 5.9.0.3633", "WWIV"},
      {"Icy Board 0.2.0", "ICYBOARD"},
      {"Envy 0.1-3f2c1aa", "ENVY"},
      {"WWIV Fans BBS", nullptr},
      {"Envy Lounge", nullptr},
      {"WWIV", nullptr},
      {"wwiv 5.9", nullptr},
      {"Synchronet", nullptr},
      {"Mystic 1.12 A48", nullptr},
      {"Water Clock BBS", nullptr},
      {"", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line4);
    const Board* board = BoardOfSoftware(row.line4);
    if (row.board == nullptr) {
      EXPECT_EQ(board, nullptr);
    } else {
      ASSERT_NE(board, nullptr);
      EXPECT_STREQ(board->keyword, row.board);
    }
  }
  EXPECT_EQ(BoardOfDoor32("0\n0\n38400\nWWIV 5.9.0.3633\n"), FindBoard("WWIV"));
  EXPECT_EQ(BoardOfDoor32("2\r\n5\r\n38400\r\n"), nullptr);  // no line 4
  // The launcher's hand-back is never guessed: the launcher names it.
  for (const Board& board : Boards()) {
    if (board.handBack == HandBack::SbbsLauncher) {
      EXPECT_EQ(board.software.prefix, nullptr);
    }
  }
}

TEST(Boards, TheGoodbyeNamesTheBoard) {
  struct Row {
    const char* board;  // nullptr: none known
    const char* line;
  };
  const Row rows[] = {
      {nullptr, "Please Wait as PCBoard Reloads......"},
      {"OTHER", "Please Wait as PCBoard Reloads......"},
      {"SBBS", "Please Wait as Synchronet Reloads......"},
      {"SBBSJS", "Please Wait as Synchronet Reloads......"},
      {"WWIV", "Please Wait as WWIV Reloads......"},
      {"ICYBOARD", "Please Wait as IcyBoard Reloads......"},
      {"ENVY", "Please Wait as Envy Reloads......"},
      {"ENIGMA", "Please Wait as ENiGMA\xAB Reloads......"},  // code page 437's 1/2
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.board == nullptr ? "none" : row.board);
    EXPECT_EQ(ReloadLine(row.board == nullptr ? nullptr : FindBoard(row.board)), row.line);
  }
}

}  // namespace
