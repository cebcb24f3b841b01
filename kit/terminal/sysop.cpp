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
#include "kit/session/door_session.h"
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
  float DoorSession::*flag;
  float DoorSession::*cleared;  // ToggleAndClear: the flag switched off
};

constexpr std::array<SysopKeyRow, 7> kSysopKeys = {{
    {61, SysopAction::Toggle, &DoorSession::printerOn, nullptr},      // F3
    {62, SysopAction::Toggle, &DoorSession::pageBellOn, nullptr},     // F4
    {63, SysopAction::ExitToShell, nullptr, nullptr},                 // F5
    {65, SysopAction::Toggle, &DoorSession::callerAlarmOn, nullptr},  // F7
    {66, SysopAction::ReturnToBoard, nullptr, nullptr},               // F8
    {49, SysopAction::ToggleAndClear, &DoorSession::sysopNextFlag,    // Alt-N
     &DoorSession::exitToDosFlag},
    {45, SysopAction::ToggleAndClear, &DoorSession::exitToDosFlag,  // Alt-X
     &DoorSession::sysopNextFlag},
}};

// The board's switches hold -1 or 0; any other value is left alone.
void toggle(float& flag) {
  if (flag == -1) {
    flag = 0;
  } else if (flag == 0) {
    flag = -1;
  }
}

std::string clockHoursMinutes() {
  return theClock().timeText().substr(0, 5);
}

void putWord(std::string& out, int value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}

int readWord(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]) | (static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

// Opens the save file by number as the file services want it.
int openSaveFile(int& number) {
  number = dosfile::lowestFreeFileNumber();
  if (number == 0) return dosfile::codeNumber(dosfile::kTooManyFiles);
  return dosfile::codeNumber(
      dosfile::openFile(number, kSaveFile, dosfile::OpenMode::Binary, 0, false));
}

void exitToShell(double& deadline) {
  NewLines(2);
  DoorPrint("Sysop has exited to DOS, please wait...", 0, 1, 11);
  int failure = SaveScreen();
  if (failure != 0) {
    // Without the save file the screen could not come back: stay in the door.
    ReportFailure(failure);
    return;
  }
  bool remote = door().baudRate != 1;
  int port = static_cast<int>(std::lrint(door().comPort));
  if (remote) ComSuspend(port);
  console::runShell();
  if (remote) ComResume(port);
  failure = RestoreScreen();
  if (failure != 0) ReportFailure(failure);
  NewLines(2);
  DoorPrint("Thank you for waiting!", 0, 1, 11);
  deadline = theClock().monotonicSeconds() + door().keyTimeout;
}

void returnToBoard() {
  NewLines(3);
  DoorPrint("Sysop requested you return to PCBoard...", 1, 1, 12);
  DoorClose();
}

}  // namespace

void SysopKey(std::string_view key, double& deadline) {
  if (key.size() < 2 || key[0] != '\0') return;
  int scan = static_cast<std::uint8_t>(key[1]);
  for (const SysopKeyRow& row : kSysopKeys) {
    if (row.scanCode != scan) continue;
    switch (row.action) {
      case SysopAction::Toggle:
        toggle(door().*row.flag);
        DrawStatusLine();
        break;
      case SysopAction::ToggleAndClear:
        toggle(door().*row.flag);
        door().*row.cleared = 0;
        DrawStatusLine();
        break;
      case SysopAction::ExitToShell:
        exitToShell(deadline);
        break;
      case SysopAction::ReturnToBoard:
        returnToBoard();
    }
    return;
  }
  // Every other extended key is ignored.
}

int SaveScreen() {
  std::string bytes;
  bytes += static_cast<char>(kSaveMark);
  putWord(bytes, videoSegment());
  putWord(bytes, 0);
  putWord(bytes, kScreenBytes);
  const VideoState& video = videoState();
  bytes.append(reinterpret_cast<const char*>(video.memory), kScreenBytes);

  dosfile::removeFile(kSaveFile);  // an older file of that name is replaced
  int number = 0;
  int code = openSaveFile(number);
  if (code != 0) return code;
  code = dosfile::codeNumber(dosfile::writeBytes(number, 0, bytes));
  int closed = dosfile::codeNumber(dosfile::closeFile(number));
  if (code == 0) code = closed;
  if (code != 0) dosfile::removeFile(kSaveFile);
  return code;
}

int RestoreScreen() {
  int number = 0;
  int code = openSaveFile(number);
  if (code != 0) return code;
  std::string bytes;
  code = dosfile::codeNumber(dosfile::readBytes(number, 0, kSaveHeader + kScreenBytes, bytes));
  dosfile::closeFile(number);
  if (code == 0 && (bytes.size() < static_cast<std::size_t>(kSaveHeader) ||
                    static_cast<std::uint8_t>(bytes[0]) != kSaveMark))
    code = dosfile::codeNumber(dosfile::kInputPastEnd);
  if (code == 0) {
    // Copied back to the place the header names, never past the video memory.
    VideoState& video = videoState();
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
  dosfile::removeFile(kSaveFile);
  return code;
}

void StartChat(ChatState& chat, float& maxLength) {
  NewLines(3);
  DoorPrint("Sysop started chat at " + clockHoursMinutes(), 0, 1, 15);
  NewLines(1);
  std::string greeting = "Hello, " + door().userName + ". This is " + door().sysopFullName + ". ";
  DoorPrint(greeting, 0, 0, 10);
  chat.savedText = door().inputText;
  door().inputText = greeting;  // the chat line so far, for the word wrap
  chat.savedMaxLength = maxLength;
  maxLength = 0;
  chat.savedKeys = door().allowedKeys;
  door().allowedKeys = door().allKeys;
  chat.savedMask = door().echoMask;
  door().echoMask = "";
  // Both sides see what is typed in a chat, whatever the interrupted input hid.
  chat.savedNoEcho = door().noEcho;
  door().noEcho = 0;
  chat.chatting = true;
  chat.startClock = std::floor(theClock().secondsSinceMidnight());
}

void EndChat(ChatState& chat, float& maxLength) {
  chat.chatting = false;
  NewLines(3);
  DoorPrint("Sysop ended chat at " + clockHoursMinutes(), 0, 1, 15);
  door().inputText = "";
  NewLines(2);
  door().allowedKeys = chat.savedKeys;
  door().echoMask = chat.savedMask;
  door().noEcho = chat.savedNoEcho;
  maxLength = chat.savedMaxLength;
  CreditElapsed(chat.startClock);
  door().inputText = chat.savedText;
}

void ChatWrap() {
  std::size_t blank = door().inputText.rfind(' ');
  if (blank == std::string::npos) {
    door().inputText = "";
    NewLines(1);
    return;
  }
  // The buffer holds exactly the characters of the current line, so the
  // blank's position is its screen column.
  float column = static_cast<float>(blank + 1);
  EraseToColumn(column);
  NewLines(1);
  door().inputText = door().inputText.substr(blank + 1);
  DoorPrint(door().inputText, 0, 0, -5);
}
