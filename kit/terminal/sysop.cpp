// The sysop's keys at the local console: the console switches, the exit to
// the shell with its screen save file, the return to the board, and the chat.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "driver/screen/screen.h"
#include "driver/serial/serial.h"
#include "kit/door/door.h"
#include "kit/exit/door_exit.h"
#include "kit/record/door_session.h"
#include "kit/terminal/terminal.h"
#include "kit/time/door_time.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/files/dos_files.h"
#include "sys/sys.h"

namespace {

constexpr std::string_view kSaveFile = "QK40.BSV";
constexpr std::uint8_t kSaveMark = 0xFD;
constexpr int kScreenBytes = kScreenColumns * kScreenRows * 2;  // 4000
constexpr int kSaveHeader = 7;

enum class SysopAction { Toggle, ToggleAndClear, ExitToShell, ReturnToBoard };

struct SysopKeyRow {
  int scanCode;
  SysopAction action;
  BoardSwitch DoorSession::*console = nullptr;  // Toggle: the console switch
  bool DoorSession::*flag = nullptr;            // ToggleAndClear: the sysop flag switched
  bool DoorSession::*cleared = nullptr;         // and the one switched off
};

constexpr std::array<SysopKeyRow, 7> kSysopKeys = {{
    {.scanCode = 61, .action = SysopAction::Toggle, .console = &DoorSession::printerOn},      // F3
    {.scanCode = 62, .action = SysopAction::Toggle, .console = &DoorSession::pageBellOn},     // F4
    {.scanCode = 63, .action = SysopAction::ExitToShell},                                     // F5
    {.scanCode = 65, .action = SysopAction::Toggle, .console = &DoorSession::callerAlarmOn},  // F7
    {.scanCode = 66, .action = SysopAction::ReturnToBoard},                                   // F8
    {.scanCode = 49,  // Alt-N
     .action = SysopAction::ToggleAndClear,
     .flag = &DoorSession::sysopNextFlag,
     .cleared = &DoorSession::exitToDosFlag},
    {.scanCode = 45,  // Alt-X
     .action = SysopAction::ToggleAndClear,
     .flag = &DoorSession::exitToDosFlag,
     .cleared = &DoorSession::sysopNextFlag},
}};

// A switch that is neither on nor off (a number the board wrote) is left alone.
void toggle(BoardSwitch& value) {
  if (value == BoardSwitch::On) {
    value = BoardSwitch::Off;
  } else if (value == BoardSwitch::Off) {
    value = BoardSwitch::On;
  }
}

std::string clockHoursMinutes(Door& call) {
  return call.clocks.clock().timeText().substr(0, 5);
}

void putWord(std::string& out, int value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}

int readWord(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]) | (static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

// Opens the save file by number as the file services want it.
dosfile::FileCode openSaveFile(Door& call, int& number) {
  number = call.files.lowestFreeFileNumber();
  if (number == 0) return dosfile::FileCode::TooManyFiles;
  return call.files.openFile(number, kSaveFile, dosfile::OpenMode::Binary, 0, false);
}

void exitToShell(Door& call, double& deadline) {
  NewLines(call, 2);
  DoorPrint(call, "Sysop has exited to DOS, please wait...", 0, 1, 11);
  dosfile::FileCode failure = SaveScreen(call);
  if (failure != dosfile::FileCode::Ok) {
    // Without the save file the screen could not come back: stay in the door.
    ReportFailure(call, failure);
    return;
  }
  bool remote = !IsLocal(call.session);
  int port = static_cast<int>(std::lrint(call.session.comPort));
  if (remote) call.serial.ComSuspend(port);
  call.console.runShell();
  if (remote) call.serial.ComResume(port);
  failure = RestoreScreen(call);
  if (failure != dosfile::FileCode::Ok) ReportFailure(call, failure);
  NewLines(call, 2);
  DoorPrint(call, "Thank you for waiting!", 0, 1, 11);
  deadline = call.clocks.clock().monotonicSeconds() + call.session.keyTimeout;
}

void returnToBoard(Door& call) {
  NewLines(call, 3);
  DoorPrint(call, "Sysop requested you return to PCBoard...", 1, 1, 12);
  DoorClose();
}

}  // namespace

void SysopKey(Door& call, std::string_view key, double& deadline) {
  if (key.size() < 2 || key[0] != '\0') return;
  int scan = static_cast<std::uint8_t>(key[1]);
  for (const SysopKeyRow& row : kSysopKeys) {
    if (row.scanCode != scan) continue;
    switch (row.action) {
      case SysopAction::Toggle:
        toggle(call.session.*row.console);
        DrawStatusLine(call);
        break;
      case SysopAction::ToggleAndClear:
        call.session.*row.flag = !(call.session.*row.flag);
        call.session.*row.cleared = false;
        DrawStatusLine(call);
        break;
      case SysopAction::ExitToShell:
        exitToShell(call, deadline);
        break;
      case SysopAction::ReturnToBoard:
        returnToBoard(call);
    }
    return;
  }
  // Every other extended key is ignored.
}

dosfile::FileCode SaveScreen(Door& call) {
  std::string bytes;
  bytes += static_cast<char>(kSaveMark);
  putWord(bytes, call.screen.videoSegment());
  putWord(bytes, 0);
  putWord(bytes, kScreenBytes);
  const VideoState& video = call.screen.videoState();
  bytes.append(reinterpret_cast<const char*>(video.memory), kScreenBytes);

  call.files.removeFile(kSaveFile);  // an older file of that name is replaced
  int number = 0;
  dosfile::FileCode code = openSaveFile(call, number);
  if (code != dosfile::FileCode::Ok) return code;
  code = call.files.writeBytes(number, 0, bytes);
  const dosfile::FileCode closed = call.files.closeFile(number);
  if (code == dosfile::FileCode::Ok) code = closed;
  if (code != dosfile::FileCode::Ok) call.files.removeFile(kSaveFile);
  return code;
}

dosfile::FileCode RestoreScreen(Door& call) {
  int number = 0;
  dosfile::FileCode code = openSaveFile(call, number);
  if (code != dosfile::FileCode::Ok) return code;
  std::string bytes;
  code = call.files.readBytes(number, 0, kSaveHeader + kScreenBytes, bytes);
  call.files.closeFile(number);
  if (code == dosfile::FileCode::Ok && (bytes.size() < static_cast<std::size_t>(kSaveHeader) ||
                                        static_cast<std::uint8_t>(bytes[0]) != kSaveMark))
    code = dosfile::FileCode::InputPastEnd;
  if (code == dosfile::FileCode::Ok) {
    // Copied back to the place the header names, never past the video memory.
    VideoState& video = call.screen.videoState();
    int offset = readWord(bytes, 3);
    int length = readWord(bytes, 5);
    std::size_t available = bytes.size() - kSaveHeader;
    std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(length), available);
    if (static_cast<std::size_t>(offset) + count > sizeof video.memory)
      count = sizeof video.memory > static_cast<std::size_t>(offset)
                  ? sizeof video.memory - static_cast<std::size_t>(offset)
                  : 0;
    std::copy_n(bytes.data() + kSaveHeader, count, video.memory + offset);
    ++video.generation;
  }
  call.files.removeFile(kSaveFile);
  return code;
}

void StartChat(Door& call, ChatState& chat, InputOptions& options) {
  NewLines(call, 3);
  DoorPrint(call, "Sysop started chat at " + clockHoursMinutes(call), 0, 1, 15);
  NewLines(call, 1);
  std::string greeting =
      "Hello, " + call.session.userName + ". This is " + call.session.sysopFullName + ". ";
  DoorPrint(call, greeting, 0, 0, 10);
  chat.savedText = call.session.inputText;
  call.session.inputText = greeting;  // the chat line so far, for the word wrap
  // Both sides see every key typed in a chat, whatever the interrupted
  // input took or hid.
  chat.saved = options;
  options = InputOptions{.allowedKeys = call.session.allKeys};
  chat.chatting = true;
  chat.startClock = std::floor(call.clocks.clock().secondsSinceMidnight());
}

void EndChat(Door& call, ChatState& chat, InputOptions& options) {
  chat.chatting = false;
  NewLines(call, 3);
  DoorPrint(call, "Sysop ended chat at " + clockHoursMinutes(call), 0, 1, 15);
  call.session.inputText = "";
  NewLines(call, 2);
  options = chat.saved;
  CreditElapsed(call.session, call.clocks.clock(), chat.startClock);
  call.session.inputText = chat.savedText;
}

void ChatWrap(Door& call) {
  std::size_t blank = call.session.inputText.rfind(' ');
  if (blank == std::string::npos) {
    call.session.inputText = "";
    NewLines(call, 1);
    return;
  }
  // The buffer holds exactly the characters of the current line, so the
  // blank's position is its screen column.
  float column = static_cast<float>(blank + 1);
  EraseToColumn(call, column);
  NewLines(call, 1);
  call.session.inputText = call.session.inputText.substr(blank + 1);
  DoorPrint(call, call.session.inputText, 0, 0, -5);
}
