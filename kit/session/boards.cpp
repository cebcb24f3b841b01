#include "kit/session/boards.h"

#include <string>

namespace {

constexpr Board kBoards[] = {
    {"SBBS",
     HandBack::SbbsReadBack,
     {},
     "Synchronet's read-back: DOOR.SYS line 42 or MODUSER.DAT line 9"},
    {"SBBSJS",
     HandBack::SbbsLauncher,
     {},
     "Synchronet through boards/synchronet/clepsyra.js (exact change)"},
    // WWIV 5 on Linux writes comm type 0 for every door, and line 9 as 60
    // times the minutes (bbs/dropfile.cpp, CreateDoor32SysDropFile); its STDIO
    // doors run on a pseudo-terminal, its socket doors are named by CONNECT=
    // or SOCKET=.
    {"WWIV", HandBack::WwivUserRecord, {true}, "WWIV 5: DOOR32.SYS in seconds", true},
    // IcyBoard runs every door on pipes and writes comm type 0, handle 0, or
    // a DOOR.SYS of COM1: (doors/door32_sys.rs, doors/door_sys.rs).
    {"ICYBOARD", HandBack::DropFile, {}, "IcyBoard: the caller on pipes", true},
};

}  // namespace

std::span<const Board> Boards() {
  return kBoards;
}

const Board* FindBoard(std::string_view keyword) {
  for (const Board& board : kBoards) {
    if (keyword == board.keyword) return &board;
  }
  return nullptr;
}

std::string BoardsHelp() {
  std::string text;
  for (const Board& board : kBoards) {
    std::string line = std::string("  BOARD=") + board.keyword;
    line.resize(17, ' ');
    text += line + board.help + "\n";
  }
  return text;
}
