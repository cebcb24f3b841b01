// The one record of the caller and the line, in records by owner. The
// running door holds it (kit/door/door.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/record/trailing_blanks.h"
#include "platform/line/line.h"

// A fixed-width text field of the session record: NUL characters until it is
// first assigned, then the assigned text cut or padded with blanks to N.
template <std::size_t N>
class FixedText {
 public:
  FixedText() { chars_.fill('\0'); }
  FixedText& operator=(std::string_view text) {
    for (std::size_t i = 0; i < N; ++i) chars_[i] = i < text.size() ? text[i] : ' ';
    return *this;
  }
  std::string str() const { return std::string(chars_.data(), N); }
  // The text without its trailing blanks (and without NULs of an unassigned field).
  std::string trimmed() const {
    return std::string(WithoutTrailingPadding(std::string_view(chars_.data(), N)));
  }
  static constexpr std::size_t width = N;

 private:
  std::array<char, N> chars_;
};

struct Board;  // kit/session/boards.h

// One of the board's console switches for the caller (display, printer, page
// bell, caller alarm). The board writes on as -1 (or Y) and off as 0 (or N);
// a board that writes another number there (a 1, say) has a switch that is
// neither: it shows as off, the sysop's keys leave it alone, and the drop file
// gets back the number it holds.
enum class BoardSwitch { Off, On, Other };

// The caller's graphics as the drop file gave them. DORINFO's graphics 2 is
// ANSI colour too (the RBBS meaning, which ENiGMA½ writes for every caller),
// shown on the status line as AVT; any other number but 0 a DORINFO gives is
// ANSI the status line has no name for.
enum class Graphics { None, Ansi, Avt, OtherAnsi };

// The session record is made of the records below, one for each owner; a
// part of the kit takes the one it uses (the time arithmetic a CallClock,
// the drop-file readers a CallerRecord), and DoorSession, the whole, is
// each of them. The members keep the names the board's files and the kit's
// interface know them by.

// The door's configuration: its command line and configuration file, the
// drop file it reads and writes back, and the program's own titles.
struct DoorConfig {
  std::string dropFilePath;
  std::string boardName;
  std::string sysopFirstName;
  std::string sysopLastName;
  std::string sysopFullName;
  std::string dropFileKind = "PCB14";
  bool networkMode = false;  // files are opened for sharing
  std::string programName;
  std::string programVersion;
  // The board's row: BOARD=<name>, else the board DOOR32.SYS line 4 names;
  // nullptr when neither says.
  const Board* board = nullptr;
};

// The caller's time, as start-up sets it and the time arithmetic changes it.
struct CallClock {
  float timeAdjustment = 0;
  float sessionEndMinute = 0;
  float minutesAtEntry = 0;
  float minutesLeft = 0;
  // Minutes beyond what one day's end minute can hold (callers with a day or
  // more of time, such as sysops with thousands of minutes); MinutesLeft adds them.
  float reservedMinutes = 0;
  // The day (days since 1970-01-01 by the clock's date) whose midnight
  // sessionEndMinute counts from; unset while no start-up or change has set
  // the end. With it an end before the current minute is one that has passed,
  // never the next day's.
  std::optional<long> sessionEndDay;
  // The least MinutesLeft gives once the end has passed: 0, or the minutes as
  // last set when they were below 0 (a board's own -60, say), so that time
  // running on never makes them fewer and nothing ever makes them more.
  float timeFloor = 0;
  std::string startTime;
};

// The caller as the drop file (or the sysop at a local login) gave him, with
// the board's switches for him and the items only kept and written back.
struct CallerRecord {
  std::string userName;
  std::string userFirstName;
  std::string userLastName;
  Graphics ansiGraphics = Graphics::None;
  BoardSwitch displayOn = BoardSwitch::Off;
  BoardSwitch printerOn = BoardSwitch::Off;
  BoardSwitch pageBellOn = BoardSwitch::Off;
  BoardSwitch callerAlarmOn = BoardSwitch::Off;
  float userRecordNumber = 0;
  float nodeNumber = 1;
  bool isSysop = false;

  // User details shown by the macros and carried through the drop files.
  FixedText<24> city;
  FixedText<12> password;
  FixedText<13> dataPhone;
  FixedText<13> homePhone;
  FixedText<20> lastDateOn;
  FixedText<5> lastTimeOn;
  FixedText<1> expertMode;
  FixedText<5> defaultProtocol;
  FixedText<20> expirationDate;
  FixedText<10> expiryDateShort;
  FixedText<50> conferencesJoined;
  FixedText<5> logonTime;
  std::int16_t securityLevel = 0;
  std::int16_t timesOn = 0;
  std::int16_t pageLength = 0;
  std::int16_t uploadCount = 0;
  std::int16_t downloadCount = 0;
  std::int16_t conferenceNumber = 0;
  double bytesLeftToday = 0;
  double downloadKToday = 0;
  double uploadBytes = 0;
  double downloadLimitK = 0;
  std::array<std::uint8_t, 4> memorizedMessage{};

  // CALLINFO.BBS items that are only kept and written back.
  std::int16_t callInfoItem9 = 0;
  FixedText<5> callInfoItem11;
  std::int16_t callInfoItem13 = 0;
  double callInfoItem14 = 0;
  FixedText<10> callInfoItem21;
  std::int16_t callInfoItem24 = 0;

  // Synchronet's time credit in minutes, DOOR.SYS line 42 as read at start
  // (user.min); -1 when the file has no such line in digits.
  long sbbsTimeCredit = -1;
};

// The caller's line: its speed (1 = local), port and how it is reached on
// Linux (command-line keywords DEVICE=, STDIO, SOCKET=, CONNECT=, or a
// DOOR32.SYS comm type); Device is the serial default.
struct LineRecord {
  std::int32_t baudRate = 0;
  std::string comPortName;
  float comPort = 0;
  int dataBits = 8;  // 7 or 8
  line::Kind lineKind = line::Kind::Device;
  std::string devicePath;  // empty: /dev/ttyS{port-1}
  int socketHandle = -1;
  bool socketTelnet = true;  // the socket speaks telnet (SOCKET=; CONNECT= only when asked)
  bool lineFromCommandLine =
      false;                // DEVICE=, STDIO, SOCKET= or CONNECT=: drop files don't override
  bool utf8Caller = false;  // caller's terminal speaks UTF-8 instead of CP437
};

// Output, colour and window state owned by the terminal layer.
struct OutputState {
  float foreColor = 7;
  float backColor = 0;
  std::int16_t currentWindow = 1;
};

// Input options and the time warnings, owned by the keyboard input.
struct InputState {
  float inputColor = 11;
  std::string allowedKeys;  // set to allKeys at start-up
  std::string allKeys;      // the 255 characters 1 to 255
  int keyTimeout = 300;     // seconds without a key before the call ends
  std::string echoMask;
  bool noEcho = false;     // typed keys are not shown
  bool noLineEnd = false;  // no line end after Enter, for one input
  std::string warnGuard = "Y";
  int lastWarning = 0;  // the minutes of the last time warning; 99: time is up
  std::string inputText;
};

// Display services.
struct DisplayState {
  std::string displayCommand;
  std::string displayArgument;
  std::string displayResult;
  std::string missingFileMessage;
};

// The end of the call: the closing lines, the sysop's choice of where the
// caller goes, and what is handed back to the board.
struct ClosingRecord {
  std::string closingLine1;
  std::string closingLine2;
  float closingColor1 = 0;
  float closingColor2 = 0;
  // The board's sysop flag: N (sysop next) or X (exit to DOS after the call).
  bool sysopNextFlag = false;
  bool exitToDosFlag = false;
  // Why the board cannot take the caller's minutes back in this call, found
  // at the start (WWIV: his record is not the caller's); empty when it can.
  // The caller then neither deposits nor withdraws.
  std::string handbackRefused;
};

struct DoorSession : DoorConfig,
                     CallClock,
                     CallerRecord,
                     LineRecord,
                     OutputState,
                     InputState,
                     DisplayState,
                     ClosingRecord {};

// Whether the caller gets ANSI: positioning, colour and the G display files.
inline bool CallerHasAnsi(const CallerRecord& caller) {
  return caller.ansiGraphics != Graphics::None;
}

// A console switch as a board writes it, as a number: -1 on, 0 off.
inline BoardSwitch SwitchOf(double number) {
  if (number == -1) return BoardSwitch::On;
  return number == 0 ? BoardSwitch::Off : BoardSwitch::Other;
}

// A local call: the drop file named no line (speed 1).
inline bool IsLocal(const LineRecord& line) {
  return line.baudRate == 1;
}
