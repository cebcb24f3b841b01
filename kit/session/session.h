// Start-up, the caller's time, the status lines and closing.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/serial/serial.h"
#include "kit/door/door.h"
#include "kit/exit/door_exit.h"
#include "kit/record/door_session.h"
#include "kit/time/door_time.h"
#include "platform/files/dos_files.h"

// The command tail as a BBS hands it over: argv[1..] joined by blanks.
std::string CommandTail(int argc, char** argv);

// The start of the call's door; the second form starts the running door.
void DoorStart(Door& call, std::string_view commandTail);
void DoorStart(std::string_view commandTail);

// The command line as start-up reads it: upper-cased, cut at a NUL or CR,
// the configuration name first (with the blank that ended it), then the
// keywords, each cut from the tail once found. Keywords with a value
// (DEVICE=, DROPFILE=, IRQ=, ADDR=&H, SOCKET=, BOARD=, CONNECT=) are taken
// first, so a path can never be read as a plain keyword; the values of
// DEVICE=, DROPFILE= and CONNECT= keep the case they were given in.
struct CommandLine {
  std::string configName;
  std::string irqToken;      // "IRQ=n" as found, empty when absent
  std::string addressToken;  // "ADDR=&Hhhh" as found, empty when absent
  bool device = false;
  std::string devicePath;
  bool dropFile = false;
  std::string dropFilePath;
  bool socket = false;
  std::string socketText;  // what followed SOCKET=
  bool ps2 = false;
  std::string kind;  // the last kind keyword found (LOCAL ... DOOR32), or empty
  bool network = false;
  bool stdio = false;
  bool utf8 = false;  // UTF8: the caller's terminal speaks UTF-8, not code page 437
  bool board = false;
  std::string boardName;  // what followed BOARD=, in capitals
  bool connect = false;
  std::string connectText;  // what followed CONNECT=, in the case given
  // The words left over once every keyword is taken, in the case given: a
  // mistyped keyword (STDOI) that the door would otherwise pass over unseen.
  std::vector<std::string> unknownWords;
};
// The keyword nearest to a word that is none (one or two letters wrong,
// left out, added or swapped), or "" when none is near.
std::string NearestKeyword(std::string_view word);
CommandLine ParseCommandLine(std::string_view commandTail);
std::string CutText(std::string_view text, int first, int last);
void OpenCallerPort(Door& call, std::string_view irqToken, std::string_view addressToken);
// What OpenCallerPort hands the serial driver, from the tokens and the line
// record: the IRQ and address (set only when both are non-zero), the speed
// code, the line format and what backs the port on Linux.
struct CallerPortSettings {
  int port = 0;
  int irq = 0;
  int address = 0;
  bool setAddress = false;
  int speed = 0;
  int parity = 0;
  int stopBits = 1;
  int dataBits = 8;
  LineBacking backing;
};
CallerPortSettings CallerPortFor(const LineRecord& line, std::string_view irqToken,
                                 std::string_view addressToken);
void LocalLogin(Door& call);

// Start-up error: shows the lines on the local screen (stderr when headless)
// in their colours and ends the program.
struct ColouredLine {
  std::string text;
  int colour;
};
[[noreturn]] void StartupFail(Door& call, std::initializer_list<ColouredLine> lines);

// The board of the call (BOARD=, or the one its DOOR32.SYS names): its row,
// and the caller on stdio for a board that hands every caller over there,
// unless the command line named his line.
struct Board;
void UseBoard(DoorSession& session, const Board& board);

// Steps every drop-file reader shares. BeginReader comes first: dataBits 8,
// sysopFullName, and the end of the program with "Could not find ( path )!"
// when the drop file is missing. FinishReader comes after the kind's own
// reading: the port opened when baudRate is not 1, sessionEndMinute (with the
// wrap past midnight), minutesLeft, startTime, isSysop and foreColor 7.
void BeginReader(Door& call);
void FinishReader(Door& call, std::string_view irqToken, std::string_view addressToken);
// The drop-file readers' last step: a file without the caller's name (empty
// or blanks) ends the start, told to the caller, the sysop's screen and the
// board's log; nothing is written back. The local login asks for a name and
// takes what is typed.
void RequireCallerName(Door& call);

// The goodbye the application leaves for the closing steps: its two lines
// and their colours (a blank first line: the standard goodbye; a first
// colour of -1: none).
struct ClosingLines {
  std::string line1;
  std::string line2;
  float colour1 = 0;
  float colour2 = 0;
};
// The lines as the session record holds them when the call ends.
ClosingLines ClosingLinesOf(const ClosingRecord& record);
// The closing sequence itself (messages, write-back, sharing reset, port
// close) of the call. No goodbye is shown when goodbye is false or
// lines.colour1 is -1; the drop file is written back all the same.
void RunClosingSteps(Door& call, const ClosingLines& lines, bool goodbye = true);

// The board's drop file written back at close, in two steps, so that the
// write-back can be known possible before anything else is written and be
// put in place after. PrepareDropFileWriteBack writes the new file whole
// beside the old one, on disk and with the old file's mode and owner: the
// board's file has not changed yet. commit puts the new file in its place.
// The board finds either its old file or the complete new one, whatever
// happens to the disk or the door. Every failure is told on the sysop's
// screen (stderr without a console) and says what became of the board's
// file; a write-back that is neither committed nor kept leaves it as it was.
class DropFileWriteBack {
 public:
  // True when the new file is ready to be put in place.
  bool ready() const { return replacement_ && replacement_->prepared(); }
  // True when the new file is in place. A failure is told; after a failed
  // rename the board's file is the old one.
  bool commit();
  // Leaves the board's file as it was.
  void abandon() {
    if (replacement_) replacement_->abandon();
  }
  // Leaves the new file beside the board's for whoever settles the call.
  void keep() {
    if (replacement_) replacement_->keep();
  }
  // The board's file and the new file beside it (while it is ready).
  const std::string& path() const { return replacement_ ? replacement_->path() : none_; }
  const std::string& newPath() const {
    return replacement_ ? replacement_->temporaryPath() : none_;
  }

 private:
  friend struct DropFileWriters;  // the kinds' writers, which prepare it
  // Made on the call's file table by the writer that prepares it.
  std::optional<dosfile::FileReplacement> replacement_;
  inline static const std::string none_;
  Door* call_ = nullptr;      // the call whose sysop hears of a failure
  std::string dropFilePath_;  // as the configuration names it, for the sysop
};
namespace dropfile {
struct WriteBackInput;  // kit/session/dropfiles/dropfiles.h
}
// Whether the kind has a writer: a local session writes nothing back.
bool DropKindWritesBack(std::string_view kind);
// The drop file as it is at close; false, told, when it cannot be read (the
// board's file is then left as it was).
bool ReadDropFileAtClose(Door& call, std::string& bytes);
// The new drop file by the session's kind, from what was read back: pure.
std::string NewDropFile(const dropfile::WriteBackInput& in, std::string& out);
// Tells the sysop that the drop file was left as it was, and why.
void TellNotRewritten(Door& call, const std::string& problem);
// The new file `text` beside the call's drop file; not ready when a failure was told.
DropFileWriteBack PrepareNewDropFile(Door& call, const std::string& text);
// The drop file read again and written beside with the caller's minutes as
// the door counts them (no hand-back); not ready when the kind writes
// nothing back or a failure was told.
DropFileWriteBack PrepareDropFileWriteBack(Door& call, float minutesLeft);

// Drop-file readers and writers by kind (each writer prepares and commits).
void ReadPcbSys(Door& call, std::string_view irqToken, std::string_view addressToken);
void WritePcbSys(Door& call);
void ReadPcbSys12(Door& call, std::string_view irqToken, std::string_view addressToken);
void WritePcbSys12(Door& call);
void ReadDoorSys(Door& call, std::string_view irqToken, std::string_view addressToken);
void WriteDoorSys(Door& call);
void ReadCallInfo(Door& call, std::string_view irqToken, std::string_view addressToken);
void WriteCallInfo(Door& call);
void ReadDorInfo(Door& call, std::string_view irqToken, std::string_view addressToken);
void WriteDorInfo(Door& call);
void ReadDoor32(Door& call, std::string_view irqToken, std::string_view addressToken);
void WriteDoor32(Door& call);

// The application a door runs: the call's door, and the command line after
// the program's name.
using DoorApplication = void (*)(Door& call, std::string_view commandTail);

// The door's frame around the application: installs the signal handlers,
// opens the sysop's console when there is one, runs application(call, commandTail),
// catches DoorExit and runs the closing steps, restores the line and the
// console on every way out, and returns 0.
int RunDoor(int argc, char** argv, DoorApplication application);
// The same in a door made by the caller (a test that looks at it afterwards),
// which is the running door until RunDoor returns.
int RunDoor(Door& call, int argc, char** argv, DoorApplication application);
