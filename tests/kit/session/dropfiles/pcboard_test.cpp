// PCBOARD.SYS in both layouts: what the readers take from the record and the
// exact bytes the writers put back, and nothing else.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "kit/session/dropfiles/dropfiles.h"

namespace {

// A record built field by field; the bytes between the fields hold a pattern,
// so that a writer touching them shows.
struct Record {
  std::string bytes;
  explicit Record(std::size_t size = 128) : bytes(size, '\0') {
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(0x80 | (i & 0x7F));
  }
  Record& text(std::size_t offset, std::string_view value) {
    bytes.replace(offset, value.size(), value);
    return *this;
  }
  Record& int16(std::size_t offset, int value) {
    const auto bits = static_cast<std::uint16_t>(value);
    bytes[offset] = static_cast<char>(bits & 0xFF);
    bytes[offset + 1] = static_cast<char>(bits >> 8);
    return *this;
  }
  Record& byte(std::size_t offset, int value) {
    bytes[offset] = static_cast<char>(value);
    return *this;
  }
  Record& single(std::size_t offset, float value) {
    return text(offset, dropfile::SingleBytes(value));
  }
};

std::string padded(std::string_view text, std::size_t width) {
  std::string result(text);
  result.resize(width, ' ');
  return result;
}

// PCBoard 14: a remote caller on COM1 with ANSI, node 2, 45 minutes.
Record pcb14(std::size_t size = 128) {
  Record r(size);
  r.text(0, "-1").text(2, " 0").text(4, "-1").text(6, " 0").text(8, " ");
  r.text(11, "Y").text(13, "38400").text(18, "9600 ").int16(23, 17);
  r.text(40, padded("SECRET", 12)).int16(63, 2048).byte(65, 3).int16(78, 0);
  r.text(84, padded("JOHN SMITH", 25)).int16(109, 45).byte(111, 2);
  r.text(121, "\x01\x02\x03\x04").text(125, "1");
  return r;
}

// PCBoard 12: 2400 bps, ANSI, sysop next, 45 minutes and 30 seconds.
Record pcb12() {
  Record r;
  r.text(0, "-1").text(2, " 0").text(4, " 0").text(6, "-1").text(8, "N ");
  r.text(10, "2400").text(14, padded("JOHN SMITH", 27)).text(56, "Y ").int16(70, 17);
  r.single(76, 2730);
  return r;
}

DoorSession parsed14(const Record& r) {
  DoorSession s;
  const dropfile::Problem problem = dropfile::ParsePcb14(r.bytes, s);
  EXPECT_EQ(problem, "");
  return s;
}

TEST(PcbSys14, ReadsTheCallerFromItsOffsets) {
  const DoorSession s = parsed14(pcb14(160));  // longer than one record
  EXPECT_EQ(s.baudRate, 38400);
  EXPECT_EQ(s.comPortName, "COM1:");
  EXPECT_EQ(s.comPort, 1);
  EXPECT_EQ(s.userName, "JOHN SMITH");
  EXPECT_EQ(s.userFirstName, "JOHN");
  EXPECT_EQ(s.userLastName, "SMITH");
  EXPECT_EQ(s.password.str(), padded("SECRET", 12));
  EXPECT_EQ(s.userRecordNumber, 17);
  EXPECT_EQ(s.downloadLimitK, 2048);
  EXPECT_EQ(s.conferenceNumber, 3);
  EXPECT_EQ(s.minutesAtEntry, 45);
  EXPECT_EQ(s.nodeNumber, 2);
  EXPECT_EQ(s.ansiGraphics, Graphics::Ansi);
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.displayOn, BoardSwitch::On);
  EXPECT_EQ(s.printerOn, BoardSwitch::Off);
  EXPECT_EQ(s.pageBellOn, BoardSwitch::On);
  EXPECT_EQ(s.callerAlarmOn, BoardSwitch::Off);
  EXPECT_EQ(s.sysopNextFlag, false);
  EXPECT_EQ(s.exitToDosFlag, false);
  EXPECT_EQ(s.memorizedMessage, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
}

TEST(PcbSys14, SpeedPortAndGraphics) {
  const struct {
    const char* name;
    const char* portSpeed;
    const char* connectSpeed;
    char portDigit;
    char graphics;
    std::int32_t baudRate;
    float comPort;
    Graphics ansiGraphics;
    int dataBits;
  } cases[] = {
      {"the port speed wins", "38400", "9600 ", '1', 'Y', 38400, 1, Graphics::Ansi, 8},
      {"blank port speed gives the connect speed", "     ", "9600 ", '1', 'Y', 9600, 1,
       Graphics::Ansi, 8},
      {"Local is local whatever the port speed", "38400", "Local", '1', 'Y', 1, 1, Graphics::Ansi,
       8},
      {"COM2", "38400", "9600 ", '2', 'Y', 38400, 2, Graphics::Ansi, 8},
      // The caller is served on the port he is on, not on COM2.
      {"COM3", "38400", "9600 ", '3', 'Y', 38400, 3, Graphics::Ansi, 8},
      {"COM0 is local", "38400", "9600 ", '0', 'Y', 1, 0, Graphics::Ansi, 8},
      {"no port digit is local", "38400", "9600 ", ' ', 'Y', 1, 0, Graphics::Ansi, 8},
      {"graphics 7: plain text on 7 bits, even parity", "38400", "9600 ", '1', '7', 38400, 1,
       Graphics::None, 7},
      {"graphics N: plain text", "38400", "9600 ", '1', 'N', 38400, 1, Graphics::None, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record r = pcb14();
    r.text(13, c.portSpeed).text(18, c.connectSpeed).byte(125, c.portDigit).byte(11, c.graphics);
    const DoorSession s = parsed14(r);
    EXPECT_EQ(s.baudRate, c.baudRate);
    EXPECT_EQ(s.comPort, c.comPort);
    EXPECT_EQ(s.ansiGraphics, c.ansiGraphics);
    EXPECT_EQ(s.dataBits, c.dataBits);
  }
}

TEST(PcbSys14, OneWordNameIsAllFirstName) {
  Record r = pcb14();
  r.text(84, padded("SYSOP", 25));
  const DoorSession s = parsed14(r);
  EXPECT_EQ(s.userName, "SYSOP");
  EXPECT_EQ(s.userFirstName, "SYSOP");
  EXPECT_EQ(s.userLastName, "");
}

TEST(PcbSys14, SysopLetters) {
  const struct {
    char letter;
    bool next;
    bool exit;
  } cases[] = {{'N', true, false}, {'X', false, true}, {' ', false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letter);
    Record r = pcb14();
    r.byte(8, c.letter);
    const DoorSession s = parsed14(r);
    EXPECT_EQ(s.sysopNextFlag, c.next);
    EXPECT_EQ(s.exitToDosFlag, c.exit);
  }
}

TEST(PcbSys, RefusesWhatIsNoRecord) {
  DoorSession s;
  EXPECT_EQ(dropfile::ParsePcb14(pcb14().bytes.substr(0, 127), s),
            "is too short for a PCBOARD.SYS: 127 bytes, 128 needed!");
  EXPECT_NE(dropfile::ParsePcb12("", "PCB12", s), "");
  std::string doorSys = "COM1:\r\n38400\r\n8\r\n1\r\n";
  doorSys.resize(200, 'x');
  EXPECT_NE(dropfile::ParsePcb14(doorSys, s).find("is not a PCBOARD.SYS"), std::string::npos);
  // A short text file is called what it is, not a short record.
  EXPECT_NE(dropfile::ParsePcb14("2\n5\n38400\n", s).find("is not a PCBOARD.SYS"),
            std::string::npos);
}

// The bytes a writer changed, as offsets.
std::set<std::size_t> changedOffsets(const std::string& before, const std::string& after) {
  std::set<std::size_t> changed;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i]) changed.insert(i);
  }
  return changed;
}

TEST(PcbSys14, WritesBackExactlyTheChangedTimeAndSwitches) {
  const Record read = pcb14();
  DoorSession s = parsed14(read);
  s.timeAdjustment = -15;  // credit 0 in the file
  s.printerOn = BoardSwitch::On;
  s.displayOn = BoardSwitch::Off;
  s.sysopNextFlag = true;

  std::string written = read.bytes;
  dropfile::FormatPcb14(s, s.timeAdjustment, written);

  Record expected = read;
  expected.text(0, "0 ").text(2, "-1").text(4, "-1").text(6, "0 ").text(8, "N");
  expected.int16(78, -15);
  EXPECT_EQ(written, expected.bytes);
  EXPECT_EQ(written.substr(109, 2), read.bytes.substr(109, 2)) << "minutes remaining untouched";
}

TEST(PcbSys14, CreditAddsTheDoorsNetMinutes) {
  const struct {
    int credit;
    float adjustment;
    int written;
  } cases[] = {{0, -15, -15}, {5, 10, 15}, {-3, 0, -3}, {0, 2.5F, 2}, {32760, 100, 32767}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.credit);
    Record r = pcb14();
    r.int16(78, c.credit);
    DoorSession s = parsed14(r);
    s.timeAdjustment = c.adjustment;
    dropfile::FormatPcb14(s, s.timeAdjustment, r.bytes);
    Record expected = pcb14();
    expected.int16(78, c.written);
    EXPECT_EQ(r.bytes.substr(78, 2), expected.bytes.substr(78, 2));
  }
}

TEST(PcbSys, WritersTouchOnlyTheirFields) {
  std::set<std::size_t> listed14;
  for (std::size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 78, 79, 121, 122, 123, 124}) listed14.insert(i);
  for (std::size_t i = 40; i < 52; ++i) listed14.insert(i);
  Record r14 = pcb14();
  DoorSession s = parsed14(r14);
  // Values that differ from every byte of the pattern.
  s.password = "NEWPASSWORD!";
  s.memorizedMessage = {9, 9, 9, 9};
  s.timeAdjustment = 7;
  std::string written = r14.bytes;
  dropfile::FormatPcb14(s, s.timeAdjustment, written);
  for (std::size_t offset : changedOffsets(r14.bytes, written)) {
    EXPECT_TRUE(listed14.count(offset)) << "PCBoard 14 writer changed offset " << offset;
  }

  Record r12 = pcb12();
  std::string written12 = r12.bytes;
  dropfile::FormatPcb12(s, 20, written12);
  for (std::size_t offset : changedOffsets(r12.bytes, written12)) {
    EXPECT_TRUE(offset <= 9 || (offset >= 76 && offset <= 79))
        << "PCBoard 12 writer changed offset " << offset;
  }
}

TEST(PcbSys, FlagForms) {
  EXPECT_EQ(dropfile::FlagText(-1), "-1");
  EXPECT_EQ(dropfile::FlagText(0), "0 ");  // not " 0"
}

TEST(PcbSys12, ReadsTheCallerFromItsOffsets) {
  DoorSession s;
  ASSERT_EQ(dropfile::ParsePcb12(pcb12().bytes, "PCB12", s), "");
  EXPECT_EQ(s.baudRate, 2400);
  EXPECT_EQ(s.comPortName, "");
  EXPECT_EQ(s.comPort, 2);
  EXPECT_EQ(s.userName, "JOHN SMITH");
  EXPECT_EQ(s.userFirstName, "JOHN");
  EXPECT_EQ(s.userRecordNumber, 17);
  EXPECT_EQ(s.ansiGraphics, Graphics::Ansi);
  EXPECT_EQ(s.minutesAtEntry, 45);  // 2730 seconds, rounded down
  EXPECT_EQ(s.displayOn, BoardSwitch::On);
  EXPECT_EQ(s.printerOn, BoardSwitch::Off);
  EXPECT_EQ(s.pageBellOn, BoardSwitch::Off);
  EXPECT_EQ(s.callerAlarmOn, BoardSwitch::On);
  EXPECT_EQ(s.sysopNextFlag, true);
  EXPECT_EQ(s.nodeNumber, 1) << "the layout has no node";
}

TEST(PcbSys12, KindsNameThePort) {
  const struct {
    const char* kind;
    const char* speed;
    const char* portName;
    float comPort;
    std::int32_t baudRate;
  } cases[] = {
      {"PCB121", "2400", "COM1:", 1, 2400},
      {"PCB122", "2400", "COM2:", 2, 2400},
      {"PCB12", "2400", "", 2, 2400},
      {"PCB12", "Loca", "", 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.speed);
    Record r = pcb12();
    r.text(10, c.speed);
    DoorSession s;
    ASSERT_EQ(dropfile::ParsePcb12(r.bytes, c.kind, s), "");
    EXPECT_EQ(s.comPortName, c.portName);
    EXPECT_EQ(s.comPort, c.comPort);
    EXPECT_EQ(s.baudRate, c.baudRate);
  }
}

TEST(PcbSys12, GraphicsField) {
  const struct {
    const char* bytes;
    Graphics ansi;
  } cases[] = {{"Y ", Graphics::Ansi}, {" Y", Graphics::Ansi}, {"-1", Graphics::Ansi},
               {"N ", Graphics::None}, {"0 ", Graphics::None}, {"  ", Graphics::None},
               {"YY", Graphics::None}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(dropfile::Pcb12Graphics(c.bytes), c.ansi);
  }
}

TEST(PcbSys12, WritesTheSecondsLeftAsAnIeeeSingle) {
  const struct {
    float minutesLeft;
    float seconds;
  } cases[] = {{20, 1200}, {0, 0}, {-3, 0}, {55, 3300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutesLeft);
    const Record read = pcb12();
    DoorSession s;
    ASSERT_EQ(dropfile::ParsePcb12(read.bytes, "PCB12", s), "");
    s.exitToDosFlag = true;
    s.pageBellOn = BoardSwitch::On;
    std::string written = read.bytes;
    dropfile::FormatPcb12(s, c.minutesLeft, written);

    Record expected = read;
    expected.text(0, "-1").text(2, "0 ").text(4, "-1").text(6, "-1").text(8, "X ");
    expected.single(76, c.seconds);
    EXPECT_EQ(written, expected.bytes);
  }
  // 1200.0 as the board reads it: little-endian IEEE single.
  EXPECT_EQ(dropfile::SingleBytes(1200), std::string("\x00\x00\x96\x44", 4));
}

}  // namespace
