// PCBOARD.SYS in the PCBoard 14 and PCBoard 12 layouts: one table of fields
// per layout, walked by both the reader and the writer, so that the two can
// never disagree about where a field lies. The writers touch only the rows
// marked as written back; every other byte stays as the board wrote it.
#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <span>

#include "kit/numbers/numbers.h"
#include "kit/record/trailing_blanks.h"
#include "kit/session/drop_kinds.h"
#include "kit/session/dropfiles/dropfiles.h"
#include "kit/session/dropfiles/line_table.h"

namespace dropfile {

namespace {

// PCBoard 14 layout (kinds PCB14 and PCB145).
enum Pcb14 {
  kDisplay14,
  kPrinter14,
  kPageBell14,
  kCallerAlarm14,
  kSysopFlag14,
  kGraphics14,
  kPortSpeed14,
  kConnectSpeed14,
  kUserRecord14,
  kPassword14,
  kDownloadLimit14,
  kConference14,
  kCredit14,
  kUserName14,
  kMinutesLeft14,
  kNode14,
  kMemorized14,
  kPortDigit14,
  kPcb14Fields
};

constexpr PcbField kPcb14Layout[] = {
    {kDisplay14, 0, 2, Encoding::Flag, true, "display flag"},
    {kPrinter14, 2, 2, Encoding::Flag, true, "printer flag"},
    {kPageBell14, 4, 2, Encoding::Flag, true, "page bell flag"},
    {kCallerAlarm14, 6, 2, Encoding::Flag, true, "caller alarm flag"},
    {kSysopFlag14, 8, 1, Encoding::Letter, true, "sysop flag: N sysop next, X exit to DOS"},
    {kGraphics14, 11, 1, Encoding::Letter, false, "graphics: Y ANSI, 7 7-bit even parity"},
    {kPortSpeed14, 13, 5, Encoding::TextNumber, false, "port (DTE) speed"},
    {kConnectSpeed14, 18, 5, Encoding::TextNumber, false, "connect speed, or L... for local"},
    {kUserRecord14, 23, 2, Encoding::Int16, false, "user record number"},
    {kPassword14, 40, 12, Encoding::Text, true, "password"},
    {kDownloadLimit14, 63, 2, Encoding::Int16, false, "download limit in K"},
    {kConference14, 65, 1, Encoding::Byte, false, "conference number"},
    {kCredit14, 78, 2, Encoding::Int16, true, "credit minutes"},
    {kUserName14, 84, 25, Encoding::Text, false, "user's full name"},
    {kMinutesLeft14, 109, 2, Encoding::Int16, false, "minutes remaining"},
    {kNode14, 111, 1, Encoding::Byte, false, "node number"},
    {kMemorized14, 121, 4, Encoding::Raw, true, "memorized message number"},
    {kPortDigit14, 125, 1, Encoding::Letter, false, "port digit"},
};

// PCBoard 12 layout (kinds PCB12, PCB121, PCB122).
enum Pcb12 {
  kDisplay12,
  kPrinter12,
  kPageBell12,
  kCallerAlarm12,
  kSysopFlag12,
  kSpeed12,
  kUserName12,
  kGraphics12,
  kUserRecord12,
  kSeconds12,
  kPcb12Fields
};

constexpr PcbField kPcb12Layout[] = {
    {kDisplay12, 0, 2, Encoding::Flag, true, "display flag"},
    {kPrinter12, 2, 2, Encoding::Flag, true, "printer flag"},
    {kPageBell12, 4, 2, Encoding::Flag, true, "page bell flag"},
    {kCallerAlarm12, 6, 2, Encoding::Flag, true, "caller alarm flag"},
    {kSysopFlag12, 8, 2, Encoding::Letters, true, "sysop flag, its first character N or X"},
    {kSpeed12, 10, 4, Encoding::TextNumber, false, "speed, or L... for local"},
    {kUserName12, 14, 27, Encoding::Text, false, "user's full name"},
    {kGraphics12, 56, 2, Encoding::Letters, false, "graphics"},
    {kUserRecord12, 70, 2, Encoding::Int16, false, "user record number"},
    {kSeconds12, 76, 4, Encoding::Single, true, "seconds remaining"},
};

template <std::size_t N>
constexpr bool rowsInOrder(const PcbField (&layout)[N], std::size_t count) {
  if (N != count) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (layout[i].id != static_cast<int>(i)) return false;
    if (layout[i].offset + layout[i].width > kPcbRecordLength) return false;
  }
  return true;
}
static_assert(rowsInOrder(kPcb14Layout, kPcb14Fields), "PCBoard 14 rows out of order");
static_assert(rowsInOrder(kPcb12Layout, kPcb12Fields), "PCBoard 12 rows out of order");

std::string_view fieldBytes(std::string_view record, const PcbField& field) {
  return record.substr(field.offset, field.width);
}

void putField(std::string& record, const PcbField& field, std::string_view bytes) {
  assert(field.writtenBack && "a writer may only touch the fields it writes back");
  assert(bytes.size() == field.width && "a written field keeps its width");
  assert(record.size() >= field.offset + field.width && "record shorter than the layout");
  record.replace(field.offset, field.width, bytes);
}

// Each accessor reads a field only in the encoding its row gives it.
std::string_view bytesAs(std::string_view record, const PcbField& field,
                         [[maybe_unused]] Encoding encoding) {
  assert(field.encoding == encoding && "field read in another encoding than its row gives");
  return fieldBytes(record, field);
}

std::int16_t int16At(std::string_view record, const PcbField& field) {
  const std::string_view bytes = bytesAs(record, field, Encoding::Int16);
  const auto low = static_cast<std::uint8_t>(bytes[0]);
  const auto high = static_cast<std::uint8_t>(bytes[1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

std::string int16Bytes(std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  return {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

int byteAt(std::string_view record, const PcbField& field) {
  return static_cast<std::uint8_t>(bytesAs(record, field, Encoding::Byte)[0]);
}

char letterAt(std::string_view record, const PcbField& field) {
  return bytesAs(record, field, Encoding::Letter)[0];
}

double numberAt(std::string_view record, const PcbField& field) {
  return LeadingNumber(bytesAs(record, field, Encoding::TextNumber));
}

std::string trimmedName(std::string_view bytes) {
  return std::string(WithoutTrailingPadding(bytes));
}

float flagAt(std::string_view record, const PcbField& field) {
  return static_cast<float>(LeadingNumber(bytesAs(record, field, Encoding::Flag)));
}

// A switch that is neither on nor off goes back as the number the record holds.
void putSwitch(std::string& record, const PcbField& field, BoardSwitch value) {
  float flag = 0;
  switch (value) {
    case BoardSwitch::On:
      flag = -1;
      break;
    case BoardSwitch::Off:
      break;
    case BoardSwitch::Other:
      flag = flagAt(record, field);
      break;
  }
  putField(record, field, FlagText(flag));
}

// The console switches in both layouts: page bell, caller alarm, display,
// printer, in the order the board's own code reads them. The layout goes by
// pointer: as templates over the two arrays' sizes, GCC folds the two bodies
// into one when it optimizes for size and then warns that the longer
// layout's indexes overrun the shorter one.
void readSwitches(std::string_view record, const PcbField* layout, int display, int printer,
                  int pageBell, int callerAlarm, DoorSession& session) {
  session.pageBellOn = SwitchOf(flagAt(record, layout[pageBell]));
  session.callerAlarmOn = SwitchOf(flagAt(record, layout[callerAlarm]));
  session.displayOn = SwitchOf(flagAt(record, layout[display]));
  session.printerOn = SwitchOf(flagAt(record, layout[printer]));
}

void writeSwitches(const DoorSession& session, std::span<const PcbField> layout, int display,
                   int printer, int pageBell, int callerAlarm, std::string& record) {
  putSwitch(record, layout[pageBell], session.pageBellOn);
  putSwitch(record, layout[callerAlarm], session.callerAlarmOn);
  putSwitch(record, layout[display], session.displayOn);
  putSwitch(record, layout[printer], session.printerOn);
}

void readSysopLetter(char letter, DoorSession& session) {
  if (letter == 'N') session.sysopNextFlag = true;
  if (letter == 'X') session.exitToDosFlag = true;
}

// "N" for sysop next, overwritten by "X" for exit to DOS; a blank for neither.
char sysopLetter(const DoorSession& session) {
  char letter = ' ';
  if (session.sysopNextFlag) letter = 'N';
  if (session.exitToDosFlag) letter = 'X';
  return letter;
}

// A console switch as a board writes it: "-1", " 0" or "0 " (and "1" from
// boards that write on as 1). Anything else at the start of the record means
// the file is not a PCBOARD.SYS at all.
bool isFlag(std::string_view bytes) {
  bool digit = false;
  for (const char c : bytes) {
    if (c == '0' || c == '1') {
      digit = true;
    } else if (c != ' ' && c != '-') {
      return false;
    }
  }
  return digit;
}

}  // namespace

std::string FlagText(float flag) {
  std::string text = IntegerText(std::lround(flag));
  if (text.front() == ' ') text.erase(0, 1);
  text.resize(2, ' ');
  return text;
}

std::string SingleBytes(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return bytes;
}

float SingleValue(std::string_view bytes) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i)
    bits |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << (8 * i);
  return std::bit_cast<float>(bits);
}

Problem CheckPcbRecord(std::string_view record) {
  // The four switches lie at the same places in both layouts. They are
  // looked at first, so that a text file named in the wrong place is called
  // what it is, whatever its length.
  for (std::size_t offset = 0; offset + 2 <= std::min<std::size_t>(record.size(), 8); offset += 2) {
    if (!isFlag(record.substr(offset, 2))) {
      return "is not a PCBOARD.SYS: its first bytes are not the console switches "
             "(is the kind keyword for this drop file missing?)";
    }
  }
  if (record.size() < kPcbRecordLength) {
    return "is too short for a PCBOARD.SYS: " + std::to_string(record.size()) + " bytes, " +
           std::to_string(kPcbRecordLength) + " needed!";
  }
  return {};
}

Problem ParsePcb14(std::string_view record, DoorSession& session) {
  if (Problem problem = CheckPcbRecord(record); !problem.empty()) return problem;
  const auto& f = kPcb14Layout;

  double speed = numberAt(record, f[kPortSpeed14]);
  if (speed == 0) speed = numberAt(record, f[kConnectSpeed14]);
  const bool localCall = bytesAs(record, f[kConnectSpeed14], Encoding::TextNumber)[0] == 'L';
  session.baudRate = localCall ? 1 : static_cast<std::int32_t>(speed);

  session.password = bytesAs(record, f[kPassword14], Encoding::Text);
  const std::string_view memorized = bytesAs(record, f[kMemorized14], Encoding::Raw);
  std::copy(memorized.begin(), memorized.end(), session.memorizedMessage.begin());
  session.downloadLimitK = int16At(record, f[kDownloadLimit14]);
  session.userRecordNumber = int16At(record, f[kUserRecord14]);
  const char portDigit = letterAt(record, f[kPortDigit14]);
  session.comPortName = std::string("COM") + portDigit + ":";

  session.userName = trimmedName(bytesAs(record, f[kUserName14], Encoding::Text));
  table::splitName(session);

  const char graphics = letterAt(record, f[kGraphics14]);
  session.ansiGraphics = graphics == 'Y' ? Graphics::Ansi : Graphics::None;
  if (graphics == '7') {
    session.ansiGraphics = Graphics::None;
    session.dataBits = 7;
  }
  session.minutesAtEntry = int16At(record, f[kMinutesLeft14]);

  // The caller is on the port the board names: a caller on COM3 must not be
  // served on COM2. A digit that is no port number keeps the second port.
  if (portDigit == '0' || portDigit == ' ') {
    session.baudRate = 1;
    session.comPort = 0;
  } else if (portDigit >= '1' && portDigit <= '9') {
    session.comPort = static_cast<float>(portDigit - '0');
  } else {
    session.comPort = 2;
  }

  readSwitches(record, f, kDisplay14, kPrinter14, kPageBell14, kCallerAlarm14, session);
  readSysopLetter(letterAt(record, f[kSysopFlag14]), session);
  session.nodeNumber = static_cast<float>(byteAt(record, f[kNode14]));
  session.conferenceNumber = static_cast<std::int16_t>(byteAt(record, f[kConference14]));
  return {};
}

// The graphics field of the PCBoard 12 layout holds a two-character text:
// "Y " (or " Y") for an ANSI caller, as the one-letter graphics field of the
// later layout does, or the switch form "-1"; anything else ("N ", "0 ",
// blanks) is a plain-text caller.
Graphics Pcb12Graphics(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    if (c != ' ' && c != '\0') text += c;
  }
  return text == "Y" || text == "-1" ? Graphics::Ansi : Graphics::None;
}

Problem ParsePcb12(std::string_view record, std::string_view kind, DoorSession& session) {
  if (Problem problem = CheckPcbRecord(record); !problem.empty()) return problem;
  const auto& f = kPcb12Layout;

  const std::string_view speed = bytesAs(record, f[kSpeed12], Encoding::TextNumber);
  session.baudRate = speed[0] == 'L' ? 1 : static_cast<std::int32_t>(LeadingNumber(speed));
  if (DropKindIs(kind, DropKind::Pcb121)) session.comPortName = "COM1:";
  if (DropKindIs(kind, DropKind::Pcb122)) session.comPortName = "COM2:";

  session.userRecordNumber = int16At(record, f[kUserRecord12]);
  session.userName = trimmedName(bytesAs(record, f[kUserName12], Encoding::Text));
  table::splitName(session);
  session.ansiGraphics = Pcb12Graphics(bytesAs(record, f[kGraphics12], Encoding::Letters));
  const float seconds = SingleValue(bytesAs(record, f[kSeconds12], Encoding::Single));
  session.minutesAtEntry = std::isfinite(seconds) ? std::floor(seconds / 60) : 0;

  session.comPort = session.comPortName == "COM1:" ? 1 : 2;
  if (session.comPortName == "COM0:" || session.comPortName == "COM :") {
    session.baudRate = 1;
    session.comPort = 0;
  }

  readSwitches(record, f, kDisplay12, kPrinter12, kPageBell12, kCallerAlarm12, session);
  readSysopLetter(bytesAs(record, f[kSysopFlag12], Encoding::Letters)[0], session);
  return {};
}

void FormatPcb14(const DoorSession& session, float timeChange, std::string& record) {
  const auto& f = kPcb14Layout;
  // PCBoard gives or takes the door's net minutes through the credit field;
  // the minutes remaining stay as the board wrote them.
  const std::int16_t credit = int16At(record, f[kCredit14]);
  const auto& memorized = session.memorizedMessage;
  putField(record, f[kMemorized14], std::string(memorized.begin(), memorized.end()));
  writeSwitches(session, f, kDisplay14, kPrinter14, kPageBell14, kCallerAlarm14, record);
  putField(record, f[kSysopFlag14], std::string(1, sysopLetter(session)));
  putField(record, f[kCredit14], int16Bytes(ToInt16(credit + timeChange)));
  putField(record, f[kPassword14], session.password.str());
}

void FormatPcb12(const DoorSession& session, float minutesLeft, std::string& record) {
  const auto& f = kPcb12Layout;
  writeSwitches(session, f, kDisplay12, kPrinter12, kPageBell12, kCallerAlarm12, record);
  putField(record, f[kSysopFlag12], std::string(1, sysopLetter(session)) + " ");
  // PCBoard 12 has no credit field: the door's changes reach it through the
  // seconds left alone, which MinutesLeft already includes. Not below 0,
  // unless the board itself gave less: handing back 0 for its -60 would give
  // the caller an hour.
  const float lowest = std::min(0.0F, session.minutesAtEntry);
  putField(record, f[kSeconds12], SingleBytes(std::max(minutesLeft, lowest) * 60));
}

}  // namespace dropfile
