// The door's frame around the application: the signals, the sysop's console,
// the one way out through DoorExit, and the restore of line and console.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "driver/screen/screen.h"
#include "driver/serial/serial.h"
#include "kit/door/door.h"
#include "kit/session/boards.h"
#include "kit/session/drop_kinds.h"
#include "kit/session/dropfiles/dropfiles.h"
#include "kit/session/session.h"
#include "kit/terminal/terminal.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/files/dos_files.h"
#include "platform/line/descriptor.h"
#include "platform/signals.h"

namespace {

constexpr const char* kVersionText = "clepsyra (Advanced Clepsyra) 1.0\n";

constexpr const char* kHelpText =
    "Usage: clepsyra CONFIG [KEYWORD]...\n"
    "Advanced Clepsyra, a time bank door: callers deposit minutes of their online\n"
    "time and withdraw them on a later call. A BBS starts it for one caller; it\n"
    "works in its current directory (settings Clepsyra.shr, accounts Clepsyra.dat\n"
    "and their journal Clepsyra.log, screens clpsyr1 and clpsyr1G, its log of\n"
    "what went wrong Clepsyra.err) and always ends with exit code 0.\n"
    "\n"
    "CONFIG is the door's configuration file: line 1 the drop file's path, line 2\n"
    "the board's name, lines 3 and 4 the sysop's first and last name, line 5 the\n"
    "event line of the time bank. Keywords, in any order, in any case:\n";

constexpr const char* kHelpKeywords =
    "  DROPFILE=path  the drop file to read instead of line 1 (one CONFIG for\n"
    "                 every node); its name gives the kind\n"
    "  DEVICE=path    the caller's serial device or pseudo-terminal\n"
    "                 (default /dev/ttyS{port-1})\n"
    "  STDIO          the caller is on standard input and output\n"
    "  SOCKET=n       the caller is on the inherited telnet socket n\n"
    "  CONNECT=addr   connect to the board, which listens for the door on this\n"
    "                 machine: a port on 127.0.0.1, host:port, or a Unix-domain\n"
    "                 socket's path; TELNET:addr when the board speaks telnet there\n"
    "  UTF8           the caller's terminal speaks UTF-8, not code page 437\n"
    "  NETWORK        several nodes share the door's files\n"
    "  IRQ=n ADDR=&Hhhh PS2   the port table's IRQ and address, as on DOS\n"
    "  BOARD=name     the board, for what it hands over and reads back:\n";

constexpr const char* kHelpEnd =
    "\n"
    "  --help         this text        --version   the door's version\n";

// The board that wrote the drop file, where its DOOR32.SYS names it (line
// 4), read before start-up so that the sysop console never takes the
// terminal of a board that hands its callers over there; nullptr when the
// drop file is of another kind, names none, or cannot be read (start-up then
// says why).
const Board* boardOfDropFile(dosfile::FileTable& files, const CommandLine& line) {
  std::string path = line.dropFilePath;
  if (!line.dropFile) {
    std::string config;
    if (dosfile::readWholeFile(files.syscalls(), files.resolveDosPath(line.configName), config) !=
        dosfile::FileCode::Ok)
      return nullptr;
    const dropfile::TextFile file = dropfile::SplitLines(config);
    if (file.lines.empty()) return nullptr;
    path = file.lines.front().text;
  }
  const bool door32 = line.kind.empty() ? DropKindFromName(path) == DropKind::Door32
                                        : DropKindIs(line.kind, DropKind::Door32);
  std::string bytes;
  if (!door32 || dosfile::readWholeFile(files.syscalls(), files.resolveDosPath(path), bytes) !=
                     dosfile::FileCode::Ok)
    return nullptr;
  return BoardOfDoor32(bytes);
}

// The caller is on stdio: STDIO, or a board that hands every caller over on
// stdio (WWIV's pseudo-terminal, IcyBoard's pipes, Envy's pseudo-terminal),
// named by BOARD= or by its DOOR32.SYS, while no line is named on the
// command line. Such a terminal is the caller's, never a sysop console.
bool isStdioLine(dosfile::FileTable& files, int argc, char** argv) {
  const CommandLine line = ParseCommandLine(CommandTail(argc, argv));
  if (line.stdio) return true;
  if (line.device || line.socket || line.connect) return false;
  const Board* board = line.board ? FindBoard(line.boardName) : boardOfDropFile(files, line);
  return board != nullptr && board->callerOnStdio;
}

// The device that DEVICE= names, when it is the terminal on stdin: then the
// terminal is the caller's line, not a sysop console.
bool stdinIsCallerDevice(int argc, char** argv) {
  const CommandLine line = ParseCommandLine(CommandTail(argc, argv));
  return line.device && descriptor::isSameCharDevice(line.devicePath, STDIN_FILENO);
}

void renderConsole(Door& call) {
  if (!call.console.isOpen()) return;
  const VideoState& video = call.screen.videoState();
  console::ScreenView view;
  view.cells = video.memory;
  view.cursorRow = video.cursorRow;
  view.cursorCol = video.cursorCol;
  view.cursorVisible = video.cursorVisible;
  view.generation = video.generation;
  call.console.render(view);
}

// A failure that is no DoorExit: shown where the sysop can see it, and
// kept for the terminal after the console's screen is gone.
std::string showFailure(const char* what) {
  const std::string text = std::string("Program error: ") + what;
  TellSysop(text);
  return text + "\n";
}

// The closing steps once more when the door is ended again while closing
// (the carrier dropped during the goodbye, say): the carrier-loss path has
// made the session local by then, so the next pass shows the goodbye on the
// local screen only and still writes the drop file. After two such ends the
// goodbye is left out; after four the door gives up.
void closeDoor(Door& call) {
  constexpr int kAttempts = 4;
  // The goodbye the application left in the record when it ended the call.
  const ClosingLines lines = ClosingLinesOf(call.session);
  bool goodbye = true;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    try {
      RunClosingSteps(call, lines, goodbye);
      return;
    } catch (const DoorExit&) {
      if (attempt >= 1) goodbye = false;
    }
  }
}

}  // namespace

int RunDoor(int argc, char** argv, DoorApplication application) {
  // The call's one owner of state; its end puts back the line and the
  // terminal on every way out, after the closing steps.
  Door call;
  return RunDoor(call, argc, argv, application);
}

int RunDoor(Door& call, int argc, char** argv, DoorApplication application) {
  // The door named here is the one the kit's public names reach while the
  // call runs, whichever door was made last.
  const RunningDoor running(call);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      const std::string kinds = DropKindsHelp();
      const std::string boards = BoardsHelp();
      std::fputs(kHelpText, stdout);
      std::fwrite(kinds.data(), 1, kinds.size(), stdout);
      std::fputs(kHelpKeywords, stdout);
      std::fwrite(boards.data(), 1, boards.size(), stdout);
      std::fputs(kHelpEnd, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::fputs(kVersionText, stdout);
      return 0;
    }
  }

  // A board's stdio door has the caller on standard error too (WWIV's
  // pseudo-terminal): the sysop's words must not reach him there.
  call.stderrOfStdioAsked = isStdioLine(call.files, argc, argv);
  call.stderrIsCaller =
      (call.stderrOfStdioAsked && (descriptor::isTerminal(STDERR_FILENO) ||
                                   descriptor::sameOpenFile(STDERR_FILENO, STDOUT_FILENO))) ||
      (stdinIsCallerDevice(argc, argv) &&
       descriptor::isSameCharDevice(ParseCommandLine(CommandTail(argc, argv)).devicePath,
                                    STDERR_FILENO));
  signals::install(call.wakes);
  if (!isStdioLine(call.files, argc, argv) && descriptor::isTerminal(STDIN_FILENO) &&
      descriptor::isTerminal(STDOUT_FILENO) && !stdinIsCallerDevice(argc, argv)) {
    call.console.open(0, 1);
  }
  // The door's screen is 80 x 25: on a smaller console its edge and the
  // status lines are cut off, which the sysop hears of when he has his
  // terminal back (and in the log).
  std::string sizeNote;
  int rows = 0;
  int columns = 0;
  if (call.console.isOpen() && descriptor::terminalSize(STDOUT_FILENO, rows, columns) &&
      (rows < 25 || columns < 80)) {
    sizeNote = "The sysop's console is " + std::to_string(columns) + "x" + std::to_string(rows) +
               ": the door's screen is 80x25, so its right or lower part and the status lines "
               "were cut off.\n";
  }
  call.wakes.addIdleHook([&call] { renderConsole(call); });
  call.screen.setBeepHandler([&call] { call.console.beep(); });

  const std::string tail = CommandTail(argc, argv);
  std::string report;
  try {
    try {
      application(call, tail);
    } catch (const DoorExit& exit) {
      report = exit.report;
      if (exit.runClosing) closeDoor(call);
    }
  } catch (const std::exception& failure) {
    report = showFailure(failure.what());
  } catch (...) {
    report = showFailure("unknown");
  }

  call.serial.ComShutdown();
  call.files.closeAllFiles();
  renderConsole(call);
  const bool hadConsole = call.console.isOpen();
  call.console.restore();
  // The console's screen goes with the restore; a start error or a failure
  // stays readable on the sysop's terminal.
  if (hadConsole && !report.empty() && !call.stderrIsCaller) std::fputs(report.c_str(), stderr);
  if (!sizeNote.empty()) std::fputs(sizeNote.c_str(), stderr);
  return 0;
}
