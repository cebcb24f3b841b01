#include "kit/session/boards.h"

#include <string>

#include "kit/session/dropfiles/dropfiles.h"

namespace {

constexpr Board kBoards[] = {
    // Synchronet writes its version notice on DOOR32.SYS line 4: "Synchronet
    // BBS for Linux  Version 3.22a" (src/sbbs3/xtrn_sec.cpp). Known from it,
    // the board gets its own read-back; its launcher names SBBSJS itself.
    {.keyword = "SBBS",
     .handBack = HandBack::SbbsReadBack,
     .help = "Synchronet's read-back: DOOR.SYS line 42 or MODUSER.DAT line 9",
     .name = "Synchronet",
     .software = {.prefix = "Synchronet BBS for ", .thenVersion = false}},
    {.keyword = "SBBSJS",
     .handBack = HandBack::SbbsLauncher,
     .help = "Synchronet through boards/synchronet/clepsyra.js (exact change)",
     .name = "Synchronet"},
    // WWIV 5 on Linux writes comm type 0 for every door, line 4 as "WWIV
    // 5.9.0.3xxx" and line 9 as 60 times the minutes (bbs/dropfile.cpp,
    // CreateDoor32SysDropFile); its STDIO doors run on a pseudo-terminal, its
    // socket doors are named by CONNECT= or SOCKET=.
    {.keyword = "WWIV",
     .handBack = HandBack::WwivUserRecord,
     .door32 = {.minutesInSeconds = true},
     .help = "WWIV 5: DOOR32.SYS in seconds",
     .callerOnStdio = true,
     .name = "WWIV",
     .software = {.prefix = "WWIV ", .thenVersion = true}},
    // IcyBoard runs every door on pipes and writes comm type 0, handle 0,
    // line 4 "Icy Board 0.x", or a DOOR.SYS of COM1: (doors/door32_sys.rs,
    // doors/door_sys.rs).
    {.keyword = "ICYBOARD",
     .help = "IcyBoard: the caller on pipes",
     .callerOnStdio = true,
     .name = "IcyBoard",
     .software = {.prefix = "Icy Board ", .thenVersion = true}},
    // Envy runs every door on a pseudo-terminal and writes comm type 0 with
    // its socket's number on line 2, line 4 "Envy 0.1-<commit>" (Envy/Door.cpp).
    {.keyword = "ENVY",
     .help = "Envy: the caller on a pseudo-terminal",
     .callerOnStdio = true,
     .name = "Envy",
     .software = {.prefix = "Envy ", .thenVersion = true}},
    // ENiGMA 1/2 writes its system's name on line 4, never its own: it is
    // known by BOARD= only.
    {.keyword = "ENIGMA", .help = "ENiGMA 1/2: its name in the goodbye", .name = "ENiGMA\xAB"},
    // For a board the door would take for another by its DOOR32.SYS: the
    // drop file rewritten, nothing else.
    {.keyword = "OTHER", .help = "none of these, whatever DOOR32.SYS line 4 says"},
};

constexpr std::string_view kReloadFirst = "Please Wait as ";
constexpr std::string_view kReloadLast = " Reloads......";
constexpr std::string_view kUnnamedBoard = "PCBoard";

bool namesSoftware(const SoftwareName& software, std::string_view line) {
  if (software.prefix == nullptr) return false;
  const std::string_view prefix = software.prefix;
  if (line.substr(0, prefix.size()) != prefix) return false;
  if (!software.thenVersion) return true;
  return line.size() > prefix.size() && line[prefix.size()] >= '0' && line[prefix.size()] <= '9';
}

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

const Board* BoardOfSoftware(std::string_view line4) {
  std::size_t first = 0;
  while (first < line4.size() && line4[first] == ' ') ++first;
  for (const Board& board : kBoards) {
    if (namesSoftware(board.software, line4.substr(first))) return &board;
  }
  return nullptr;
}

const Board* BoardOfDoor32(std::string_view door32Bytes) {
  constexpr std::size_t kSoftwareLine = 4;
  const dropfile::TextFile file = dropfile::SplitLines(door32Bytes);
  if (file.lines.size() < kSoftwareLine) return nullptr;
  return BoardOfSoftware(file.lines[kSoftwareLine - 1].text);
}

std::string ReloadLine(const Board* board) {
  const std::string_view name =
      board != nullptr && board->name != nullptr ? board->name : kUnnamedBoard;
  return std::string(kReloadFirst) + std::string(name) + std::string(kReloadLast);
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
