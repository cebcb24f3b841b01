// Everything the caller and the sysop see and type passes here.
#pragma once

#include <string>
#include <string_view>

#include "kit/door/door.h"
#include "kit/numbers/numbers.h"

// Output core.
void DoorPrint(std::string_view text, float beep, float lineEnds, float colour);
void PrintCodes(std::string_view text, float lineEnds);
void EmitText(std::string_view text);
void ModemSend(std::string_view text);
void DrainOutput();
void CarrierCheck(int& result);
[[noreturn]] void CarrierLost();
void DoorDelay(float seconds);
void ModemKeyCount(int& count);
void ModemGetKey(std::string& key);
void LocalPrint(std::string_view text, float lineEnd);
void LocalColor(float foreground, float background);
void LocalLocate(float row, float column);
void LocalTab(float column);
void DoorLocate(float row, float column);
void DoorCls();
void NewLines(float n);
void EraseLine();
void EraseToColumn(float column);
void BackSpace(std::string& buffer);
void EchoKey(std::string_view key);
void DoorBeep();

// Colour.
std::string AnsiColor(float foreground, float background);
std::string AnsiColorCode(float foreground, float background);
int AnsiDigit(int n);
std::string TrimBoth(std::string_view text);

// Macros.
std::string ExpandMacro(std::string_view span);

// Display files and the pause prompts.
// -1 when a file or directory of that name is there (DOS find-first with
// every attribute), else 0.
int FileExists(std::string_view name);
void TextService();
void DisplayFile(std::string& name, float ansiChoice, float moreChoice, float pauseChoice);
void LocalKey(int& got, std::string& key);
// "File not found - Please report to sysop!" with a beep (OpenFile's report
// of a missing input file; install it with SetMissingFileReporter).
void ReportMissingFile();
// A failure code of a file operation inside the kit goes to the
// application's failure handler; without one the door ends with
// "Program Error #" and the code.
void SetFailureHandler(void (*handler)(int code));
void ReportFailure(int code);

// The one way the door tells the sysop something went wrong: the text on
// his screen (red), on standard error for the board's log unless a console
// holds the terminal or standard error is the caller's line, and as a dated
// line in the door's log file; in the system log when standard error is the
// caller's or the log file cannot be written. Never on the caller's screen.
void TellSysop(std::string_view text);
// The same without the screen, for a caller that has shown it already.
void LogForSysop(std::string_view text);
// A file failure in the sysop's words, from the last failure of the door's
// file table when it is the one the code tells of: "reading Clepsyra.shr:
// Permission denied (Program Error # 75)". doing and name stand in when the
// table knows nothing of it ("opening", "Clepsyra.shr").
std::string FileFailureText(int code, std::string_view doing, std::string_view name);

// Keyboard input and warnings.
void DoorInput(std::string_view prompt, float lineEnds, float maxLength, float colour);
std::string RemoteKey();
void TimeWarnings(float minutes);

// Sysop functions. The deadline is DoorInput's inactivity deadline on the
// monotonic clock (theClock().monotonicSeconds()); the exit to the shell renews it.
void SysopKey(std::string_view key, double& deadline);
// The screen save file "QK40.BSV"; both give the door's failure code (0 = done).
int SaveScreen();
int RestoreScreen();
void ChatWrap();

// The state one DoorInput call keeps for a sysop chat that interrupts it.
struct ChatState {
  bool chatting = false;
  double startClock = 0;  // whole seconds since midnight when the chat began
  std::string savedText;
  std::string savedKeys;
  std::string savedMask;
  float savedMaxLength = 0;
  float savedNoEcho = 0;
};
// Chat start (F10) and end (local ESC); maxLength is the input's own, which
// the chat lifts and gives back.
void StartChat(ChatState& chat, float& maxLength);
void EndChat(ChatState& chat, float& maxLength);

// Positioned text.
void WriteAt(std::string_view text, float row, float column, float foreground, float background);

// The two status lines on the sysop's screen (window 2).
void DrawStatusLine();
// The application title as row 25 of the status lines shows it: centred in
// 48 columns, cut to 48 when it is longer.
std::string StatusTitle();
