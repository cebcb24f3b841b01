// The boards the door knows by name (command-line keyword BOARD=<name>, or
// the software named on DOOR32.SYS line 4): what the door hands back to each
// at the end of a call, the quirks of the drop files each writes, and the
// board's name in the goodbye. This table is the one list of boards; adding a
// board is adding a row.
#pragma once

#include <span>
#include <string>
#include <string_view>

// How the caller's changed time reaches the board once the door ends.
enum class HandBack {
  DropFile,        // the drop file rewritten in place, as without BOARD=
  SbbsReadBack,    // Synchronet's read-back of MODUSER.DAT / DOOR.SYS line 42
  SbbsLauncher,    // the JavaScript launcher of boards/synchronet/clepsyra.js
  WwivUserRecord,  // the caller's own record in WWIV's user.lst (extratime)
};

// What a board writes into DOOR32.SYS that no other board means.
struct Door32Quirks {
  // Line 9 holds seconds, not minutes (read as seconds, written back so).
  bool minutesInSeconds = false;
};

// How a board names itself on DOOR32.SYS line 4 ("BBSID, software name and
// version"): the line begins with `prefix` (in that case), followed by a
// digit when `thenVersion`. The version after the name keeps a board whose
// line 4 is its system's own name ("WWIV Fans BBS") from being taken for
// the software.
struct SoftwareName {
  const char* prefix = nullptr;  // nullptr: the board is known by BOARD= only
  bool thenVersion = false;
};

struct Board {
  const char* keyword = "";  // the value of BOARD=, in capitals
  HandBack handBack = HandBack::DropFile;
  Door32Quirks door32 = {};
  const char* help = "";  // its line of --help, after the keyword
  // The board hands every caller over on standard input and output (a
  // pseudo-terminal or pipes it pumps to the caller) whatever its drop file
  // says (DOOR32.SYS comm type 0, DOOR.SYS COM1:), unless the command line
  // names another line.
  bool callerOnStdio = false;
  // The board's name in the goodbye, in code page 437; nullptr for a board
  // of no name of its own, which hears PCBoard's words.
  const char* name = nullptr;
  SoftwareName software = {};
};

// Every board, in the order --help lists them.
std::span<const Board> Boards();
// The row of BOARD=<keyword> (given in capitals), or nullptr.
const Board* FindBoard(std::string_view keyword);
// The board whose software DOOR32.SYS line 4 names, or nullptr.
const Board* BoardOfSoftware(std::string_view line4);
// The board that wrote a DOOR32.SYS, from its line 4; nullptr when the file
// has no such line or names no board of the table.
const Board* BoardOfDoor32(std::string_view door32Bytes);
// The goodbye's first closing line on a board (nullptr: none known):
// "Please Wait as Synchronet Reloads......", PCBoard's words by default.
std::string ReloadLine(const Board* board);
// The --help lines of the boards, each ended by a newline.
std::string BoardsHelp();
