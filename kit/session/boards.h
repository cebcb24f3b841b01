// The boards the door knows by name (command-line keyword BOARD=<name>): what
// the door hands back to each at the end of a call and the quirks of the drop
// files each writes. This table is the one list of boards; adding a board is
// adding a row.
#pragma once

#include <span>
#include <string>
#include <string_view>

// How the caller's changed time reaches the board once the door ends.
enum class HandBack {
  DropFile,        // the drop file rewritten in place, as without BOARD=
  SbbsReadBack,    // Synchronet's read-back of MODUSER.DAT / DOOR.SYS line 42
  SbbsLauncher,    // the JavaScript launcher of boards/synchronet/
  WwivUserRecord,  // the caller's own record in WWIV's user.lst (extratime)
};

// What a board writes into DOOR32.SYS that no other board means.
struct Door32Quirks {
  // Line 9 holds seconds, not minutes (read as seconds, written back so).
  bool minutesInSeconds = false;
};

struct Board {
  const char* keyword;  // the value of BOARD=, in capitals
  HandBack handBack;
  Door32Quirks door32;
  const char* help;  // its line of --help, after the keyword
  // The board hands every caller over on standard input and output (a
  // pseudo-terminal or pipes it pumps to the caller) whatever its drop file
  // says (DOOR32.SYS comm type 0, DOOR.SYS COM1:), unless the command line
  // names another line.
  bool callerOnStdio = false;
};

// Every board, in the order --help lists them.
std::span<const Board> Boards();
// The row of BOARD=<keyword> (given in capitals), or nullptr.
const Board* FindBoard(std::string_view keyword);
// The --help lines of the boards, each ended by a newline.
std::string BoardsHelp();
