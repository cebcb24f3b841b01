// Start-up: the command line, the configuration file, the drop-file kind,
// the start errors on the local screen, and what is handed to the serial
// driver for the caller's port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "kit/door/door.h"
#include "kit/session/boards.h"
#include "session_fixture.h"

namespace {

// Checks start-up piece by piece and as a whole. The plain tests call the text helpers directly,
// while the fixture tests write a configuration file into dir_, pass a command tail to start() and
// read the outcome from the shared door() record and the local screen. The configuration file has
// to be written before start() runs. The port tests skip DoorStart and fill in door() themselves,
// because CallerPortFor and OpenCallerPort take the port number, rate and line kind from that
// record and get only the IRQ and address as arguments.
class StartupTest : public SessionTest {
 protected:
  // Runs DoorStart; true when it ended the program (DoorExit without closing).
  bool start(const std::string& tail) {
    // Only DoorExit is caught here; any other exception passes through and fails the calling test.
    try {
      DoorStart(tail);
    } catch (const DoorExit& exit) {
      // EXPECT, not ASSERT: a fatal assertion returns without a value, which a bool method cannot
      // do.
      EXPECT_FALSE(exit.runClosing) << "a start error writes nothing back";
      return true;
    }
    return false;
  }
};

// Positions count from 1 and both ends are removed. A first position of 0 acts like 1, a last one
// past the end stops at the end, and a range wholly past the end leaves the text as it was.
TEST(CutText, RemovesTheGivenPositions) {
  struct Row {
    const char* text;
    int first, last;
    const char* result;
  };
  // In the first row positions 1 to 9 are the eight characters of DOOR.CFG and the blank after it,
  // so LOCAL is left without a leading blank.
  const Row rows[] = {
      {"DOOR.CFG LOCAL", 1, 9, "LOCAL"},
      {"ABCDEF", 3, 4, "ABEF"},
      {"ABCDEF", 0, 2, "CDEF"},
      {"ABCDEF", 5, 6, "ABCD"},
      {"ABCDEF", 5, 99, "ABCD"},
      {"ABCDEF", 1, 6, ""},
      {"", 1, 3, ""},
      {"ABC", 9, 9, "ABC"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " " + std::to_string(row.first) + ".." +
                 std::to_string(row.last));
    EXPECT_EQ(CutText(row.text, row.first, row.last), row.result);
  }
}

// The program name in argv[0] is left out of the tail. The arguments are arrays because argv needs
// writable char pointers, which string literals do not give.
TEST(CommandTail, JoinsTheArgumentsWithBlanks) {
  char a0[] = "clepsyra", a1[] = "door.cfg", a2[] = "LOCAL";
  char* argv[] = {a0, a1, a2};
  EXPECT_EQ(CommandTail(3, argv), "door.cfg LOCAL");
  // The count decides, not the array: with 1 only the program name is there, and the tail is empty
  // although argv still holds three entries.
  EXPECT_EQ(CommandTail(1, argv), "");
}

// The configuration name is the first word in capitals together with the blank that ended it, so
// "door.cfg local" gives "DOOR.CFG " and a name standing alone has no blank behind it. A keyword
// in first place is taken as the file name and sets no kind.
TEST(ParseCommandLine, KeywordsInTheirOrder) {
  struct Row {
    const char* tail;
    const char* configName;
    const char* kind;
    const char* irq;
    const char* address;
    const char* device;
    const char* dropFile;
    bool stdio, network, ps2;
  };
  const Row rows[] = {
      {"DOOR.CFG", "DOOR.CFG", "", "", "", "", "", false, false, false},
      {"door.cfg local", "DOOR.CFG ", "LOCAL", "", "", "", "", false, false, false},
      {"LOCAL X.CFG", "LOCAL ", "", "", "", "", "", false, false, false},
      {"X.CFG LOCAL DOORSYS", "X.CFG ", "DOORSYS", "", "", "", "", false, false, false},
      // The search order decides, not the position on the line.
      {"X.CFG DOORSYS LOCAL", "X.CFG ", "DOORSYS", "", "", "", "", false, false, false},
      {"X.CFG RBBS WILDCAT DOOR32", "X.CFG ", "DOOR32", "", "", "", "", false, false, false},
      {"X.CFG PCB122 PCB121", "X.CFG ", "PCB122", "", "", "", "", false, false, false},
      {"X.CFG IRQ=4", "X.CFG ", "", "IRQ=4", "", "", "", false, false, false},
      {"X.CFG ADDR=&H2F8 IRQ=3 PS2", "X.CFG ", "", "IRQ=3", "ADDR=&H2F8", "", "", false, false,
       true},
      {"X.CFG DEVICE=/bbs/local/tty", "X.CFG ", "", "", "", "/bbs/local/tty", "", false, false,
       false},
      {"x.cfg DEVICE=/dev/ttyUSB0 wildcat", "X.CFG ", "WILDCAT", "", "", "/dev/ttyUSB0", "", false,
       false, false},
      {"X.CFG DROPFILE=/bbs/Node2/door.sys RBBS", "X.CFG ", "RBBS", "", "", "",
       "/bbs/Node2/door.sys", false, false, false},
      {"X.CFG DROPFILE=/ps2/local/DOOR.SYS", "X.CFG ", "", "", "", "", "/ps2/local/DOOR.SYS", false,
       false, false},
      // A keyword with a path is found where a word starts, never inside
      // another's path.
      {"door.cfg DROPFILE=/bbs/device=2/DOOR.SYS DOORSYS", "DOOR.CFG ", "DOORSYS", "", "", "",
       "/bbs/device=2/DOOR.SYS", false, false, false},
      {"X.CFG DEVICE=/dev/pts/3 DROPFILE=/n/xdevice=1/DOOR.SYS", "X.CFG ", "", "", "", "/dev/pts/3",
       "/n/xdevice=1/DOOR.SYS", false, false, false},
      {"X.CFG stdio network", "X.CFG ", "", "", "", "", "", true, true, false},
      // Leading blanks go; the tail ends at a CR.
      {"   x.cfg\rLOCAL", "X.CFG", "", "", "", "", "", false, false, false},
      {"", "", "", "", "", "", "", false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tail);
    const CommandLine line = ParseCommandLine(row.tail);
    EXPECT_EQ(line.configName, row.configName);
    EXPECT_EQ(line.kind, row.kind);
    // The IRQ and address tokens keep their keyword, as in "IRQ=4", while the device and drop-file
    // fields hold the value alone, in the case it was typed.
    EXPECT_EQ(line.irqToken, row.irq);
    EXPECT_EQ(line.addressToken, row.address);
    EXPECT_EQ(line.devicePath, row.device);
    // The expected flag comes from the path column: it must be set exactly in the rows that give a
    // device path.
    EXPECT_EQ(line.device, *row.device != '\0');
    EXPECT_EQ(line.dropFilePath, row.dropFile);
    EXPECT_EQ(line.stdio, row.stdio);
    EXPECT_EQ(line.network, row.network);
    EXPECT_EQ(line.ps2, row.ps2);
  }
  // The socket value is still text at this stage; turning it into a handle, and refusing what is
  // no number, comes later in start-up.
  EXPECT_EQ(ParseCommandLine("X.CFG SOCKET=7 LOCAL").socketText, "7");
  EXPECT_EQ(ParseCommandLine("x.cfg connect=/Bbs/Scratch/wwivexec.sock door32").connectText,
            "/Bbs/Scratch/wwivexec.sock");
  // Neither a letter nor a slash before the keyword makes a word start, so these two paths must
  // leave the connect and socket flags off.
  EXPECT_FALSE(ParseCommandLine("X.CFG DROPFILE=/n/xconnect=1/DOOR.SYS").connect);
  EXPECT_FALSE(ParseCommandLine("X.CFG DROPFILE=/n/socket=7/DOOR.SYS").socket);
  EXPECT_TRUE(ParseCommandLine("x.cfg utf8 doorsys").utf8);
  EXPECT_FALSE(ParseCommandLine("X.CFG DOORSYS").utf8);
}

// The result is -1 for present and 0 for absent. Names match without regard to case, a directory
// counts as present, and a pattern that matches nothing is absent.
TEST_F(StartupTest, FileExistsFailsOnlyForNoFileAndNoMatch) {
  writeFile("Here.txt", {"x"});
  std::filesystem::create_directory(dir_ / "adir");
  struct Row {
    const char* name;
    int result;
  };
  const Row rows[] = {
      {"Here.txt", -1}, {"HERE.TXT", -1},    {"adir", -1}, {"missing.txt", 0},
      {"*.none", 0},    {"nodir/x.txt", -1},  // a missing directory (error 3) counts as present
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FileExists(row.name), row.result);
  }
}

// The command-line cases, start to the first thing start-up shows.
TEST_F(StartupTest, CommandLineCases) {
  struct Row {
    const char* name;
    const char* tail;
    const char* line1;  // of X.CFG; nullptr: no configuration file
    const char* kind;
    const char* message;  // first line shown in the caller area
  };
  // PCB14 is the kind that stays when neither a keyword nor a file name decides. DROPFILE and a
  // kind keyword work separately: in the last row the path comes from DROPFILE and the kind from
  // PCB121.
  const Row rows[] = {
      {"nothing", "", nullptr, "PCB14", "No configuration file given!"},
      {"LOCAL alone", "LOCAL", nullptr, "PCB14",
       "Must still include a configuration file for local mode use!"},
      {"LOCAL first names the file", "LOCAL X.CFG", "PCBOARD.SYS", "PCB14",
       "Configuration file ( LOCAL  ) not found!"},
      {"missing file", "NONE.CFG", nullptr, "PCB14", "Configuration file ( NONE.CFG ) not found!"},
      {"later keyword wins", "X.CFG LOCAL DOORSYS", "DOOR.SYS", "DOORSYS",
       "Could not find ( DOOR.SYS )!"},
      {"lower-case drop file is not recognised", "x.cfg", "c:\\pcb\\door.sys", "PCB14",
       "Could not find ( c:\\pcb\\door.sys )!"},
      {"capitals give DOORSYS", "x.cfg", "C:\\PCB\\DOOR.SYS", "DOORSYS",
       "Could not find ( C:\\PCB\\DOOR.SYS )!"},
      {"CALLINFO.BBS", "x.cfg", "CALLINFO.BBS", "WILDCAT", "Could not find ( CALLINFO.BBS )!"},
      {"DORINFO anywhere", "x.cfg", "node2/DORINFO1.DEF", "RBBS",
       "Could not find ( node2/DORINFO1.DEF )!"},
      {"DOOR32.SYS", "x.cfg", "DOOR32.SYS", "DOOR32", "Could not find ( DOOR32.SYS )!"},
      {"IRQ without ADDR changes nothing", "x.cfg IRQ=4", "PCBOARD.SYS", "PCB14",
       "Could not find ( PCBOARD.SYS )!"},
      {"a path is not a keyword", "x.cfg DEVICE=/bbs/local/tty", "PCBOARD.SYS", "PCB14",
       "Could not find ( PCBOARD.SYS )!"},
      {"DROPFILE overrides line 1", "x.cfg DROPFILE=node2/DOOR.SYS", "PCBOARD.SYS", "DOORSYS",
       "Could not find ( node2/DOOR.SYS )!"},
      {"a keyword overrides DROPFILE", "x.cfg DROPFILE=node2/DOOR.SYS PCB121", "DOOR.SYS", "PCB121",
       "Could not find ( node2/DOOR.SYS )!"},
  };
  // A drop file whose directory is missing counts as present (find-first
  // gives 3), so the directories are there and only the files are missing.
  std::filesystem::create_directories(dir_ / "c:" / "pcb");
  std::filesystem::create_directories(dir_ / "node2");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Door rowDoor;  // a fresh record and screen for the row
    setClock(&clock_);
    // The file of the row before must go, or a row without a configuration file would find it.
    // Removing a file that is not there is no error.
    std::filesystem::remove(dir_ / "X.CFG");
    if (row.line1 != nullptr)
      writeFile("X.CFG", {row.line1, "The Board", "JOHN", "DOE", "04:00 30"});
    EXPECT_TRUE(start(row.tail));
    EXPECT_EQ(door().dropFileKind, row.kind);
    // findRow gives 0 when the text is nowhere on the screen, so the ASSERT must come before the
    // row number is used to read a line or a colour.
    const int shown = findRow(row.message);
    ASSERT_NE(shown, 0) << screenLine(1);
    // The whole line is compared, so extra text before or after the message fails as well.
    EXPECT_EQ(screenLine(shown), row.message);
    EXPECT_EQ(attr(shown, 1), 0x0C);  // light red on black
    // File number 1 must be free after each of these errors, whether or not the configuration file
    // was found.
    EXPECT_FALSE(dosfile::isOpen(1));
  }
}

TEST_F(StartupTest, CommandLineValuesKeepTheirCase) {
  writeFile("X.CFG", {"PCBOARD.SYS", "The Board", "JOHN", "DOE"});
  std::filesystem::create_directory(dir_ / "node2");
  EXPECT_TRUE(start("x.cfg DEVICE=/bbs/Local/tty0 DROPFILE=Node2/DOOR.SYS"));
  EXPECT_EQ(door().devicePath, "/bbs/Local/tty0");
  EXPECT_EQ(door().lineKind, line::Kind::Device);
  EXPECT_TRUE(door().lineFromCommandLine);
  EXPECT_EQ(door().dropFilePath, "Node2/DOOR.SYS");
  EXPECT_NE(findRow("Could not find ( Node2/DOOR.SYS )!"), 0);
  EXPECT_EQ(door().dropFileKind, "DOORSYS");
}

TEST_F(StartupTest, ExampleLinesFollowInYellow) {
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(start(""));
  // This call ends the capture, so the text is fetched once and kept for both searches below.
  const std::string stderrText = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(screenLine(1), "No configuration file given!");
  EXPECT_EQ(screenLine(2), "Example: DOOR DOORCONF.CFG        (for local or remote use)");
  EXPECT_EQ(screenLine(3), "         DOOR DOORCONF.CFG LOCAL  (for local mode use)");
  EXPECT_EQ(attr(2, 1), 0x0E);
  // A column further along the line shows that the yellow covers the text and not just its start.
  EXPECT_EQ(attr(3, 20), 0x0E);
  // Without a console the BBS's log gets the same lines.
  EXPECT_NE(stderrText.find("No configuration file given!\n"), std::string::npos);
  EXPECT_NE(stderrText.find("(for local mode use)\n"), std::string::npos);
}

TEST_F(StartupTest, ShortConfigurationStopsNamingTheMissingLine) {
  struct Row {
    std::initializer_list<std::string> lines;
    const char* message;
  };
  // The two blanks before the bracket come from the parsed name, which keeps the blank before
  // DOORSYS, and the message then adds its own.
  const Row rows[] = {
      {{}, "Configuration file ( SHORT.CFG  ) has no line 1 (drop file path)!"},
      {{"DOOR.SYS", "The Board"},
       "Configuration file ( SHORT.CFG  ) has no line 3 (sysop first name)!"},
      {{"DOOR.SYS", "The Board", "JOHN"},
       "Configuration file ( SHORT.CFG  ) has no line 4 (sysop last name)!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    Door rowDoor;  // a fresh record and screen for the row
    setClock(&clock_);
    // Each row overwrites the same file, so the number of directory entries does not grow from row
    // to row. The name is in small letters while the parser gives SHORT.CFG, so opening must
    // ignore case.
    writeFile("short.cfg", row.lines);
    // Counted after the configuration file is written, so that file is in both counts. A directory
    // iterator can be walked only once, which is why the second count makes a new one.
    const auto before = std::distance(std::filesystem::directory_iterator(dir_),
                                      std::filesystem::directory_iterator());
    EXPECT_TRUE(start("short.cfg DOORSYS"));
    EXPECT_EQ(screenLine(1), row.message);
    EXPECT_EQ(attr(1, 1), 0x0C);
    EXPECT_FALSE(dosfile::isOpen(1));
    // Nothing written: no drop file, no other file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              before);
  }
}

// A directory passes the FileExists check, so the trouble first shows when the file is opened.
// That step needs its own message.
TEST_F(StartupTest, ConfigurationThatIsADirectoryIsReportedNotCrashed) {
  std::filesystem::create_directory(dir_ / "CONF");
  EXPECT_TRUE(start("conf"));
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the line and leaves the error number open.
  EXPECT_EQ(screenLine(1).rfind("Configuration file ( CONF ) could not be opened (error", 0), 0u)
      << screenLine(1);
}

TEST_F(StartupTest, BadSocketHandleIsRefused) {
  writeFile("X.CFG", {"DOOR.SYS", "The Board", "JOHN", "DOE"});
  EXPECT_TRUE(start("x.cfg SOCKET=abc"));
  EXPECT_EQ(screenLine(1), "Bad socket handle ( SOCKET=ABC )!");
  EXPECT_EQ(door().lineKind, line::Kind::Device);
}

TEST_F(StartupTest, BoardKeywordNamesARowOfTheTable) {
  writeFile("X.CFG", {"DOOR.SYS", "The Board", "JOHN", "DOE"});
  EXPECT_TRUE(start("x.cfg BOARD=mystic"));
  EXPECT_EQ(screenLine(1), "Unknown board ( BOARD=MYSTIC )!");
  EXPECT_EQ(screenLine(2), "Boards known: SBBS, SBBSJS, WWIV, ICYBOARD, ENVY, ENIGMA, OTHER");
  struct Row {
    const char* tail;
    const char* board;  // nullptr: no board
    line::Kind line;    // WWIV and IcyBoard hand the caller over on stdio
  };
  const Row rows[] = {
      {"x.cfg board=wwiv", "WWIV", line::Kind::Stdio},
      {"x.cfg BOARD=WWIV SOCKET=7", "WWIV", line::Kind::Socket},
      {"x.cfg BOARD=IcyBoard", "ICYBOARD", line::Kind::Stdio},
      {"x.cfg BOARD=ICYBOARD DEVICE=/dev/pts/9", "ICYBOARD", line::Kind::Device},
      {"x.cfg board=sbbs", "SBBS", line::Kind::Device},
      {"x.cfg BOARD=SBBSJS", "SBBSJS", line::Kind::Device},
      {"x.cfg", nullptr, line::Kind::Device},
      // Only where a word starts: a path holding the keyword names no board.
      {"x.cfg DROPFILE=/n/xboard=WWIV/DOOR.SYS", nullptr, line::Kind::Device},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tail);
    start(row.tail);
    EXPECT_EQ(door().lineKind, row.line);
    if (row.board == nullptr) {
      EXPECT_EQ(door().board, nullptr);
    } else {
      ASSERT_NE(door().board, nullptr);
      EXPECT_STREQ(door().board->keyword, row.board);
    }
  }
}

// Without BOARD= the software on DOOR32.SYS line 4 names the board: its
// seconds, its hand-back (WWIV's checked at once: here it has no chain.txt,
// so the caller can move nothing); BOARD= still wins over the file.
TEST_F(StartupTest, TheBoardKnownFromDoor32) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const std::string socket = " SOCKET=" + std::to_string(pair[0]);
  writeFile("X.CFG", {"DOOR32.SYS", "The Board", "JOHN", "DOE"});
  struct Row {
    const char* line4;
    const char* keyword;  // the command line's BOARD=, "" for none
    const char* board;    // nullptr: none
    float minutes;
    bool refused;
  };
  const Row rows[] = {
      {"WWIV 5.9.0.3633", "", "WWIV", 60, true},
      {"Synchronet BBS for Linux  Version 3.22a", "", "SBBS", 3600, false},
      {"Icy Board 0.2.0", "", "ICYBOARD", 3600, false},
      {"Envy 0.1-3f2c1aa", "", "ENVY", 3600, false},
      {"Water Clock BBS", "", nullptr, 3600, false},
      {"WWIV 5.9.0.3633", " BOARD=OTHER", "OTHER", 3600, false},
      {"Synchronet BBS for Linux  Version 3.22a", " BOARD=SBBSJS", "SBBSJS", 3600, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.line4) + row.keyword);
    writeFile("DOOR32.SYS",
              {"2", "0", "38400", row.line4, "1", "John Doe", "JD", "30", "3600", "1", "1"});
    ASSERT_FALSE(start("x.cfg" + socket + row.keyword)) << screenLine(1);
    if (row.board == nullptr) {
      EXPECT_EQ(door().board, nullptr);
    } else {
      ASSERT_NE(door().board, nullptr);
      EXPECT_STREQ(door().board->keyword, row.board);
    }
    EXPECT_EQ(door().minutesAtEntry, row.minutes);
    EXPECT_EQ(door().lineKind, line::Kind::Socket);
    EXPECT_EQ(!door().handbackRefused.empty(), row.refused) << door().handbackRefused;
    EXPECT_EQ(ComClose(1), ComStatus::Ok);
  }
  ComShutdown();
  close(pair[0]);
  close(pair[1]);
}

TEST_F(StartupTest, SocketAndStdioChooseTheLine) {
  writeFile("X.CFG", {"DOOR.SYS", "The Board", "JOHN", "DOE"});
  EXPECT_TRUE(start("x.cfg SOCKET=7"));
  EXPECT_EQ(door().lineKind, line::Kind::Socket);
  EXPECT_EQ(door().socketHandle, 7);
  EXPECT_TRUE(door().lineFromCommandLine);
  EXPECT_TRUE(start("x.cfg STDIO"));
  EXPECT_EQ(door().lineKind, line::Kind::Stdio);
  EXPECT_TRUE(door().lineFromCommandLine);
  EXPECT_TRUE(start("x.cfg"));
  EXPECT_FALSE(door().lineFromCommandLine);
}

TEST_F(StartupTest, CallerPortSettings) {
  struct Row {
    const char* name;
    std::int32_t baud;
    int dataBits;
    const char* irqToken;
    const char* addressToken;
    int speed, parity, bits;
    bool setAddress;
    int irq, address;
  };
  const Row rows[] = {
      {"2400", 2400, 8, "", "", 2400, 0, 8, false, 0, 0},
      {"19200", 19200, 8, "", "", 19200, 0, 8, false, 0, 0},
      {"38400", 38400, 8, "", "", -384, 0, 8, false, 0, 0},
      {"57600 as the driver knows it", 57600, 8, "", "", -576, 0, 8, false, 0, 0},
      {"76800", 76800, 8, "", "", -768, 0, 8, false, 0, 0},
      {"115200", 115200, 8, "", "", -1152, 0, 8, false, 0, 0},
      {"7 data bits, even parity", 2400, 7, "", "", 2400, 2, 7, false, 0, 0},
      {"IRQ without ADDR", 2400, 8, "IRQ=4", "", 2400, 0, 8, false, 4, 0},
      {"ADDR without IRQ", 2400, 8, "", "ADDR=&H2F8", 2400, 0, 8, false, 0, 760},
      {"both", 2400, 8, "IRQ=5", "ADDR=&H3E8", 2400, 0, 8, true, 5, 1000},
      {"IRQ 0 with ADDR", 2400, 8, "IRQ=0", "ADDR=&H2F8", 2400, 0, 8, false, 0, 760},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    door().comPort = 2;
    door().baudRate = row.baud;
    door().dataBits = row.dataBits;
    const CallerPortSettings settings = CallerPortFor(door(), row.irqToken, row.addressToken);
    EXPECT_EQ(settings.port, 2);
    EXPECT_EQ(settings.speed, row.speed);
    EXPECT_EQ(settings.parity, row.parity);
    EXPECT_EQ(settings.dataBits, row.bits);
    EXPECT_EQ(settings.stopBits, 1);
    EXPECT_EQ(settings.setAddress, row.setAddress);
    EXPECT_EQ(settings.irq, row.irq);
    EXPECT_EQ(settings.address, row.address);
  }
}

TEST_F(StartupTest, CallerPortBackingFollowsTheLine) {
  door().comPort = 0;
  door().lineKind = line::Kind::Stdio;
  EXPECT_EQ(CallerPortFor(door(), "", "").port, 1);
  EXPECT_EQ(CallerPortFor(door(), "", "").backing.kind, line::Kind::Stdio);
  door().lineKind = line::Kind::Socket;
  door().socketHandle = 9;
  EXPECT_EQ(CallerPortFor(door(), "", "").backing.socketFd, 9);
  door().lineKind = line::Kind::Device;
  door().devicePath = "/dev/pts/9";
  door().comPort = 2.4f;
  EXPECT_EQ(CallerPortFor(door(), "", "").port, 2);
  EXPECT_EQ(CallerPortFor(door(), "", "").backing.devicePath, "/dev/pts/9");
  // A port number no int holds ("COM99999999999:", 400 digits read as inf,
  // no number at all) becomes a port the table refuses, never an undefined
  // conversion.
  door().comPort = 1e11f;
  EXPECT_EQ(CallerPortFor(door(), "", "").port, 2147483647);
  door().comPort = -HUGE_VALF;
  EXPECT_EQ(CallerPortFor(door(), "", "").port, -2147483647 - 1);
  door().comPort = std::nanf("");
  EXPECT_EQ(CallerPortFor(door(), "", "").port, 0);
}

TEST_F(StartupTest, PortThatDoesNotOpenEndsTheStart) {
  door().baudRate = 2400;
  door().comPort = 1;
  // A short path, so that the message fits one screen row whatever the
  // temporary directory is called.
  door().devicePath = "/no-such-dir/tty";
  try {
    OpenCallerPort(door_, "", "");
    ADD_FAILURE() << "the port opened";
  } catch (const DoorExit& exit) {
    EXPECT_FALSE(exit.runClosing);
  }
  // Said with the reason, before the driver is asked: the board's node is
  // free again at once, and its log says which keyword the line needed.
  EXPECT_EQ(screenLine(1), "The caller's line ( " + door().devicePath + " ) does not exist!");
  EXPECT_EQ(screenLine(2),
            "A caller on a socket or on standard I/O needs SOCKET=, CONNECT= or STDIO");
  EXPECT_EQ(attr(1, 1), 0x0C);
  // A port of the drop file is named as it gave it.
  door().devicePath.clear();
  door().comPort = 9;
  EXPECT_THROW(OpenCallerPort(door_, "", ""), DoorExit);
  EXPECT_NE(findRow("The caller's line ( /dev/ttyS8, COM9: of the drop file ) does not exist!"), 0);
}

TEST_F(StartupTest, AddressAndIrqRefusedByTheDriverEndTheStart) {
  door().baudRate = 2400;
  door().comPort = 1;
  door().devicePath = (dir_ / "no-such-tty").string();
  EXPECT_THROW(OpenCallerPort(door_, "IRQ=16", "ADDR=&H2F8"),
               DoorExit);  // the driver takes IRQs to 15
  EXPECT_EQ(screenLine(1), "Not able to set new IRQ and Address");
  EXPECT_EQ(attr(1, 1), 0x0C);
}

TEST_F(StartupTest, SocketCallerWithAConnectRateForASpeedStillOpens) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  for (std::int32_t rate : {33600, 0}) {
    SCOPED_TRACE(rate);
    door().baudRate = rate;
    door().comPort = 1;
    door().lineKind = line::Kind::Socket;
    door().socketHandle = pair[0];
    ASSERT_NO_THROW(OpenCallerPort(door_, "", ""));
    EXPECT_EQ(ComClose(1), ComStatus::Ok);
  }
  // A serial device keeps the driver's refusal: there the speed matters.
  door().baudRate = 33600;
  door().lineKind = line::Kind::Device;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  door().devicePath = ptsname(master);
  EXPECT_THROW(OpenCallerPort(door_, "", ""), DoorExit);
  EXPECT_NE(findRow("Error -2 opening comm port"), 0);
  ComShutdown();
  close(master);
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
