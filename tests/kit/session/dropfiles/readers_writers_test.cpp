// The readers and writers on real files in the door's directory: names as
// the board wrote them, the steps every reader shares, the refusals at
// start-up, and the board's file left alone when it cannot be read at close.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/door/door.h"
#include "kit/session/dropfiles/dropfiles.h"
#include "platform/files/files_faults.h"
#include "tests/kit/session/session_fixture.h"

namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TEST_SOURCE_DIR) + "/fixtures/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DropFileIo : public SessionTest {
 protected:
  // Runs a reader that must end the start-up; gives what it told the sysop
  // (on stderr, since the tests have no console).
  template <typename Reader>
  std::string startupFailure(Reader reader) {
    bool ended = false;
    testing::internal::CaptureStderr();
    try {
      reader(door_, "", "");
    } catch (const DoorExit& exit) {
      ended = true;
      EXPECT_FALSE(exit.runClosing) << "nothing may be written back";
    }
    EXPECT_TRUE(ended);
    return testing::internal::GetCapturedStderr();
  }
};

// A local caller: COM0 makes DOOR.SYS local, so no port is opened.
std::string localDoorSys() {
  std::string bytes = fixture("DOOR.SYS");
  return "COM0:" + bytes.substr(bytes.find('\r'));
}

TEST_F(DropFileIo, DoorSysReadAndWrittenBackWithTheChangedTime) {
  put("door.sys", localDoorSys());  // the board wrote it in small letters
  door().dropFilePath = "DOOR.SYS";
  door().sysopFirstName = "JOHN";
  door().sysopLastName = "SMITH";
  ReadDoorSys(door_, "", "");
  EXPECT_EQ(door().baudRate, 1);
  EXPECT_EQ(door().minutesAtEntry, 45);
  EXPECT_EQ(door().minutesLeft, 45);
  EXPECT_EQ(door().startTime, "12:00");
  EXPECT_EQ(door().isSysop, true);
  EXPECT_EQ(door().sysopFullName, "JOHN SMITH");

  AdjustTime(-10);  // a deposit of 10 minutes
  WriteDoorSys(door_);
  std::string expected = fixture("DOOR.SYS.expected");
  expected = "COM0:" + expected.substr(expected.find('\r'));
  EXPECT_EQ(get("door.sys"), expected);
}

TEST_F(DropFileIo, MissingShortAndForeignFilesEndTheStartUp) {
  const struct {
    const char* name;
    const char* file;  // nullptr: no file
    std::string bytes;
    void (*reader)(Door&, std::string_view, std::string_view);
    const char* message;
  } cases[] = {
      {"missing", nullptr, "", ReadDoorSys, "Could not find ( DROP.FIL )!"},
      {"short DOOR.SYS", "DROP.FIL", "COM0:\r\n0\r\n8\r\n", ReadDoorSys,
       "Drop file ( DROP.FIL ) is too short for a DOOR.SYS: 3 lines, 31 needed!"},
      {"PCBOARD.SYS under 128 bytes", "DROP.FIL", "-1 0-1 0 " + std::string(91, ' '), ReadPcbSys,
       "Drop file ( DROP.FIL ) is too short for a PCBOARD.SYS: 100 bytes, 128 needed!"},
      {"DOOR.SYS read as PCBOARD.SYS", "DROP.FIL", localDoorSys(), ReadPcbSys,
       "Drop file ( DROP.FIL ) reads as a DOOR.SYS, not as the PCBOARD.SYS"},
      // A text file of another kind would be read field by wrong field and
      // written back as the other kind: it is refused at once, untouched.
      {"DOOR.SYS read as DORINFO", "DROP.FIL", localDoorSys(), ReadDorInfo,
       "Drop file ( DROP.FIL ) reads as a DOOR.SYS, not as the DORINFOx.DEF"},
      {"DOOR.SYS read as DOOR32.SYS", "DROP.FIL", localDoorSys(), ReadDoor32,
       "Drop file ( DROP.FIL ) reads as a DOOR.SYS, not as the DOOR32.SYS"},
      {"DOOR.SYS read as CALLINFO.BBS", "DROP.FIL", localDoorSys(), ReadCallInfo,
       "Drop file ( DROP.FIL ) reads as a DOOR.SYS, not as the CALLINFO.BBS"},
      {"DOOR32.SYS read as CALLINFO.BBS", "DROP.FIL",
       "2\r\n5\r\n38400\r\nMystic 1.12\r\n3\r\nJohn Smith\r\njohn\r\n10\r\n45\r\n1\r\n1\r\n",
       ReadCallInfo, "Drop file ( DROP.FIL ) reads as a DOOR32.SYS, not as the CALLINFO.BBS"},
      {"DORINFO read as DOOR.SYS", "DROP.FIL",
       "Water Clock BBS\r\nSam\r\nKeeper\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJOHN\r\nSMITH\r\n"
       "Dallas, TX\r\n1\r\n10\r\n45\r\n-1\r\n",
       ReadDoorSys, "Drop file ( DROP.FIL ) reads as a DORINFOx.DEF, not as the DOOR.SYS"},
      {"PCBOARD.SYS read as DORINFO", "DROP.FIL",
       std::string("-1 0-1 0 ", 9) + std::string(119, '\0'), ReadDorInfo,
       "Drop file ( DROP.FIL ) is not a text file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "DROP.FIL");
    if (c.file != nullptr) put(c.file, c.bytes);
    door().dropFilePath = "DROP.FIL";
    const std::string told = startupFailure(c.reader);
    EXPECT_NE(told.find(c.message), std::string::npos) << told;
    if (c.file != nullptr) {
      EXPECT_EQ(get(c.file), c.bytes) << "the board's file is untouched";
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir_ / "DROP.FIL")) << "no file is created";
    }
  }
}

TEST_F(DropFileIo, AFileThatCannotBeReadAtCloseIsLeftAlone) {
  put("DOOR.SYS", localDoorSys());
  door().dropFilePath = "DOOR.SYS";
  ReadDoorSys(door_, "", "");
  const std::string garbage = "COM0:\r\nnot a DOOR.SYS any more\r\n";
  put("DOOR.SYS", garbage);
  testing::internal::CaptureStderr();
  WriteDoorSys(door_);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Drop file ( DOOR.SYS ) is too short for a DOOR.SYS: 2 lines, 31 needed! It was not "
            "rewritten.\n");
  EXPECT_EQ(get("DOOR.SYS"), garbage);

  std::filesystem::remove(dir_ / "DOOR.SYS");
  testing::internal::CaptureStderr();
  WriteDoorSys(door_);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is missing at close"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "DOOR.SYS")) << "a missing file is not created";
}

// The names in the door's directory, to see that no new file is left behind.
std::vector<std::string> entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A failure at any step of the replacement leaves the board's file byte for
// byte as it was, and the message says so; no new file stays behind.
TEST_F(DropFileIo, AFailedReplacementLeavesTheOldFileWhole) {
  static int written = 0;  // bytes the faulty write let through
  const struct {
    const char* name;
    void (*fault)(dosfile::FileSyscalls&);
    const char* told;
  } cases[] = {
      {"disk full after 100 bytes",
       [](dosfile::FileSyscalls& sys) {
         sys.pwrite = [](int fd, const void* buffer, size_t count, off_t offset) -> ssize_t {
           if (written >= 100) {
             errno = ENOSPC;
             return -1;
           }
           const size_t part = std::min<size_t>(count, 100 - written);
           written += static_cast<int>(part);
           return ::pwrite(fd, buffer, part, offset);
         };
       },
       "could not be written (error 61)! It was not rewritten."},
      {"file-size limit",
       [](dosfile::FileSyscalls& sys) {
         sys.pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
           errno = EFBIG;
           return -1;
         };
       },
       "could not be written (error 61)! It was not rewritten."},
      {"flush fails",
       [](dosfile::FileSyscalls& sys) {
         sys.fsync = [](int) {
           errno = EIO;
           return -1;
         };
       },
       "could not be written (error 57)! It was not rewritten."},
      {"rename refused",
       [](dosfile::FileSyscalls& sys) {
         sys.rename = [](const char*, const char*) {
           errno = EPERM;
           return -1;
         };
       },
       "could not be put in place (error 75)! It was not rewritten."},
      {"no new file in the directory",
       [](dosfile::FileSyscalls& sys) {
         sys.open = [](const char* path, int flags, mode_t mode) {
           if ((flags & O_CREAT) != 0) {
             errno = EACCES;
             return -1;
           }
           return ::open(path, flags, mode);
         };
       },
       "could not be written (error 75)! It was not rewritten."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string old = localDoorSys();
    put("DOOR.SYS", old);
    resetDoorSession();
    door().dropFilePath = "DOOR.SYS";
    ReadDoorSys(door_, "", "");
    AdjustTime(-10);
    const std::vector<std::string> before = entries(dir_);
    written = 0;
    testing::internal::CaptureStderr();
    {
      dosfile::ScopedFileSyscalls faulty{TheDoor().files};
      c.fault(*faulty);
      WriteDoorSys(door_);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Drop file ( DOOR.SYS ) ") + c.told + "\n");
    EXPECT_EQ(get("DOOR.SYS"), old);
    EXPECT_EQ(entries(dir_), before);
  }
}

// The write-back is made ready before anything else is written, and the
// board's file changes only when it is committed; one that is abandoned (or
// dropped) leaves it as it was.
TEST_F(DropFileIo, APreparedWriteBackChangesNothingUntilCommitted) {
  const std::string old = localDoorSys();
  put("DOOR.SYS", old);
  door().dropFilePath = "DOOR.SYS";
  door().dropFileKind = "DOORSYS";
  ReadDoorSys(door_, "", "");
  AdjustTime(-10);
  const std::vector<std::string> before = entries(dir_);
  {
    DropFileWriteBack writeBack = PrepareDropFileWriteBack(door_, MinutesLeft(door(), clock_));
    ASSERT_TRUE(writeBack.ready());
    EXPECT_EQ(get("DOOR.SYS"), old);
    writeBack.abandon();
    EXPECT_FALSE(writeBack.ready());
    EXPECT_FALSE(writeBack.commit());
  }
  { EXPECT_TRUE(PrepareDropFileWriteBack(door_, MinutesLeft(door(), clock_)).ready()); }
  EXPECT_EQ(get("DOOR.SYS"), old);
  EXPECT_EQ(entries(dir_), before);

  DropFileWriteBack writeBack = PrepareDropFileWriteBack(door_, MinutesLeft(door(), clock_));
  EXPECT_TRUE(writeBack.commit());
  EXPECT_FALSE(writeBack.ready());
  std::string expected = fixture("DOOR.SYS.expected");
  EXPECT_EQ(get("DOOR.SYS"), "COM0:" + expected.substr(expected.find('\r')));
  EXPECT_EQ(entries(dir_), before);

  door().dropFileKind = "LOCAL";
  EXPECT_FALSE(PrepareDropFileWriteBack(door_, MinutesLeft(door(), clock_)).ready())
      << "a local session writes nothing back";
}

// The new file has the old one's mode and owner; a link to the board's file
// stays a link, and the file it names is replaced.
TEST_F(DropFileIo, TheNewFileKeepsModeOwnerAndLink) {
  put("BOARD.SYS", localDoorSys());
  ASSERT_EQ(::chmod((dir_ / "BOARD.SYS").c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown((dir_ / "BOARD.SYS").c_str(), 1234, 5678), 0);
  }
  std::filesystem::create_symlink("BOARD.SYS", dir_ / "DOOR.SYS");
  door().dropFilePath = "DOOR.SYS";
  ReadDoorSys(door_, "", "");
  AdjustTime(-10);
  WriteDoorSys(door_);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "DOOR.SYS"));
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "BOARD.SYS").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640U);
  if (root) {
    EXPECT_EQ(info.st_uid, 1234U);
    EXPECT_EQ(info.st_gid, 5678U);
  }
  std::string expected = fixture("DOOR.SYS.expected");
  EXPECT_EQ(get("BOARD.SYS"), "COM0:" + expected.substr(expected.find('\r')));
}

// PCBoard 14 record of a local caller, 160 bytes long.
std::string localPcb14() {
  std::string r(160, '\x55');
  r.replace(0, 9, "-1 0-1 0 ");
  r.replace(11, 12, "Y0    Local ");
  r.replace(40, 12, "SECRET      ");
  r.replace(78, 2, std::string("\x05\x00", 2));
  r.replace(84, 25, "JOHN SMITH               ");
  r.replace(109, 2, std::string("\x2d\x00", 2));  // 45 minutes
  r[125] = '0';
  return r;
}

TEST_F(DropFileIo, PcbSysCreditCarriesTheDoorsMinutes) {
  const std::string read = localPcb14();
  put("PCBOARD.SYS", read);
  door().dropFilePath = "PCBOARD.SYS";
  ReadPcbSys(door_, "", "");
  EXPECT_EQ(door().baudRate, 1);
  EXPECT_EQ(door().comPort, 0);
  EXPECT_EQ(door().minutesAtEntry, 45);

  AdjustTime(-10);
  WritePcbSys(door_);
  std::string expected = read;
  expected.replace(0, 2, "-1")
      .replace(2, 2, "0 ")
      .replace(4, 2, "-1")
      .replace(6, 2, "0 ")
      .replace(78, 2, std::string("\xfb\xff", 2));  // 5 - 10 = -5
  EXPECT_EQ(get("PCBOARD.SYS"), expected) << "bytes after record 1 stay as they were";
}

TEST_F(DropFileIo, PcbSys12SecondsLeft) {
  std::string read(128, '\0');
  read.replace(0, 14, "-1 0 0 0  Loca");
  read.replace(14, 27, "JOHN SMITH                 ");
  read.replace(76, 4, dropfile::SingleBytes(2700));
  put("PCBOARD.SYS", read);
  door().dropFilePath = "PCBOARD.SYS";
  door().dropFileKind = "PCB12";
  ReadPcbSys12(door_, "", "");
  EXPECT_EQ(door().baudRate, 1);
  AdjustTime(-25);
  WritePcbSys12(door_);
  EXPECT_EQ(MinutesLeft(door(), clock_), 20) << "the caller's minutes at close";
  std::string expected = read;
  expected.replace(0, 2, "-1")
      .replace(2, 2, "0 ")
      .replace(4, 2, "0 ")
      .replace(6, 2, "0 ")
      .replace(8, 2, "  ")
      .replace(76, 4, dropfile::SingleBytes(1200));
  EXPECT_EQ(get("PCBOARD.SYS"), expected);
}

TEST_F(DropFileIo, Door32LocalReadAndWrittenBack) {
  std::string read = fixture("door32.sys");
  read.replace(0, 1, "0");  // comm type 0: local
  put("door32.sys", read);
  door().dropFilePath = "DOOR32.SYS";
  ReadDoor32(door_, "", "");
  EXPECT_EQ(door().baudRate, 1);
  AdjustTime(-10);
  WriteDoor32(door_);
  std::string expected = fixture("door32.sys.expected");
  expected.replace(0, 1, "0");
  EXPECT_EQ(get("door32.sys"), expected);
}

TEST_F(DropFileIo, DorInfoGraphicsTwoShowsAvt) {
  std::string read = fixture("DORINFO1.DEF");
  read.replace(read.find("38400 BAUD,E,7,1"), 16, "0 BAUD,N,8,1");  // local
  put("DORINFO1.DEF", read);
  door().dropFilePath = "DORINFO1.DEF";
  ReadDorInfo(door_, "", "");
  EXPECT_EQ(door().baudRate, 1);
  DrawStatusLine();
  EXPECT_EQ(rowText(24, 46, 50), "(AVT)");
}

TEST(DescriptorChecks, SocketsAndTerminals) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const dropfile::DescriptorChecks checks = dropfile::SystemDescriptorChecks();
  EXPECT_TRUE(checks.isOpenSocket(pair[0]));
  EXPECT_FALSE(checks.isOpenSocket(pipeFds[0]));
  EXPECT_FALSE(checks.isOpenSocket(-1));
  EXPECT_FALSE(checks.isOpenTerminal(pipeFds[0]));
  for (int fd : {pair[0], pair[1], pipeFds[0], pipeFds[1]}) ::close(fd);
  EXPECT_FALSE(checks.isOpenSocket(pair[0])) << "a closed descriptor is no socket";
}

}  // namespace
