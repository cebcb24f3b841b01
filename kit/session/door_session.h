// The one record of the caller and the line. The running door holds it
// (kit/door/door.h), and every part of the kit reads it through door().
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/session/trailing_blanks.h"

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

// How the caller's line reaches the door on Linux.
enum class LineKind { Device, Stdio, Socket };

struct DoorSession {
  // Configuration and session control.
  std::string dropFilePath;
  std::string boardName;
  std::string sysopFirstName;
  std::string sysopLastName;
  std::string sysopFullName;
  std::string dropFileKind = "PCB14";
  float networkMode = 0;
  std::string programName;
  std::string programVersion;
  std::string closingLine1;
  std::string closingLine2;
  float closingColor1 = 0;
  float closingColor2 = 0;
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

  // Caller and line.
  std::string userName;
  std::string userFirstName;
  std::string userLastName;
  std::int32_t baudRate = 0;
  std::string comPortName;
  float comPort = 0;
  float dataBits = 8;
  float ansiGraphics = 0;
  float displayOn = 0;
  float printerOn = 0;
  float pageBellOn = 0;
  float callerAlarmOn = 0;
  float sysopNextFlag = 0;
  float exitToDosFlag = 0;
  float userRecordNumber = 0;
  float nodeNumber = 1;
  float isSysop = 0;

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

  // Output, colour and input state owned by the terminal layer.
  float foreColor = 7;
  float backColor = 0;
  std::int16_t currentWindow = 1;
  float inputColor = 11;
  std::string allowedKeys;  // set to allKeys at start-up
  std::string allKeys;      // the 255 characters 1 to 255
  float keyTimeout = 300;
  std::string echoMask;
  float noEcho = 0;
  float noLineEnd = 0;
  std::string warnGuard = "Y";
  float lastWarning = 0;
  std::string inputText;

  // Display services.
  std::string displayCommand;
  std::string displayArgument;
  std::string displayResult;
  std::string missingFileMessage;

  // How the caller's line is reached on Linux (command-line keywords DEVICE=,
  // STDIO, SOCKET=, CONNECT=, or a DOOR32.SYS comm type); Device is the serial
  // default.
  LineKind lineKind = LineKind::Device;
  std::string devicePath;  // empty: /dev/ttyS{port-1}
  int socketHandle = -1;
  bool socketTelnet = true;  // the socket speaks telnet (SOCKET=; CONNECT= only when asked)
  bool lineFromCommandLine =
      false;                // DEVICE=, STDIO, SOCKET= or CONNECT=: drop files don't override
  bool utf8Caller = false;  // caller's terminal speaks UTF-8 instead of CP437
  // The board's row: BOARD=<name>, else the board DOOR32.SYS line 4 names;
  // nullptr when neither says.
  const Board* board = nullptr;
  // Synchronet's time credit in minutes, DOOR.SYS line 42 as read at start
  // (user.min); -1 when the file has no such line in digits.
  long sbbsTimeCredit = -1;
  // The net change (minutes) being handed to the board with the account's
  // save; Synchronet's DOOR.SYS line 42 carries it.
  float handbackMinutes = 0;
  // Why the board cannot take the caller's minutes back in this call, found
  // at the start (WWIV: his record is not the caller's); empty when it can.
  // The caller then neither deposits nor withdraws.
  std::string handbackRefused;
};

// Whether the caller gets ANSI: positioning, colour and the G display files.
// DORINFO's graphics 2 is ANSI colour too (the RBBS meaning, which ENiGMA½
// writes for every caller); the flag itself keeps its 2, which the status
// line shows as AVT and the drop file gets back.
inline bool CallerHasAnsi(const DoorSession& session) {
  return session.ansiGraphics != 0;
}
