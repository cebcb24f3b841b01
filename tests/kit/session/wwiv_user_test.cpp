// The caller's minutes handed to WWIV 5 through his record in user.lst: the
// record edit over bytes, the places WWIV's drop files give, and the channel
// on a file laid out as WWIV's, locked as WWIV locks it. Catches a write to
// any byte but the caller's four, a write to someone else's record, a write
// without WWIV's flock (or with an fcntl lock WWIV does not see), and a wait
// for the lock that never ends.
#include "kit/session/wwiv_user.h"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "kit/door/door.h"
#include "kit/session/dropfiles/dropfiles.h"
#include "platform/files/files_faults.h"
#include "platform/signals.h"
#include "session_fixture.h"

namespace {

struct WwivUser {
  const char* name;      // as WWIV keeps it: capitals
  const char* realName;  // as typed; may be empty
  float extraTime;
};

std::string recordOf(const WwivUser& user) {
  std::string record(wwiv::kRecordLength, '\0');
  // Bytes outside the door's fields carry a pattern, so that a stray write shows.
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>(0x40 + i % 61);
  auto text = [&](const wwiv::UserField& field, const char* value) {
    std::string bytes(field.width, '\0');
    std::memcpy(bytes.data(), value, std::strlen(value));
    record.replace(field.offset, field.width, bytes);
  };
  text(wwiv::kName, user.name);
  text(wwiv::kRealName, user.realName);
  record.replace(wwiv::kExtraTime.offset, 4, dropfile::SingleBytes(user.extraTime));
  return record;
}

float extraTimeOf(const std::string& file, long user) {
  return dropfile::SingleValue(
      std::string_view(file).substr(user * 1024 + wwiv::kExtraTime.offset, 4));
}

// Record 0 is never a user; the caller is user 2.
const WwivUser kUsers[] = {
    {"", "", 0}, {"SYSOP", "Sam Keeper", 0}, {"JOHN CALLER", "John Caller", 120}, {"ZED", "", -60}};

std::string userList() {
  std::string file;
  for (const WwivUser& user : kUsers) file += recordOf(user);
  return file;
}

TEST(WwivPlanExtraTime, ChecksTheRecordAndGivesOnlyItsExtraTime) {
  const std::string file = userList();
  const long length = static_cast<long>(file.size());
  auto recordAt = [&](long user) { return file.substr(user * 1024, 1024); };
  struct Row {
    const char* name;
    long fileLength;
    long user;
    const char* caller;
    long seconds;
    float after;          // the new extratime; NAN: refused
    const char* problem;  // part of the message when refused
  };
  const Row rows[] = {
      {"deposit of 10 minutes", length, 2, "JOHN CALLER", -600, -480, ""},
      {"withdrawal of 5 minutes", length, 2, "JOHN CALLER", 300, 420, ""},
      {"the real name as typed, any case", length, 2, "john caller", 60, 180, ""},
      {"a negative extratime (WWIV's own bank)", length, 3, "Zed", 600, 540, ""},
      {"a check alone", length, 2, "John Caller", 0, 120, ""},
      {"someone else's record", length, 1, "JOHN CALLER", 60, NAN, "is \"SYSOP\", not the caller"},
      {"record 0 is no user", length, 0, "", 60, NAN, "has no record of user 0"},
      {"past the end", length, 4, "JOHN CALLER", 60, NAN, "has no record of user 4 (3 users)"},
      {"the file ends inside the record", length - 1, 3, "ZED", 60, NAN, "has no record of user 3"},
      {"an empty caller name", length, 2, "", 60, NAN, "not the caller \"\""},
      {"a name that only begins alike", length, 2, "JOHN", 60, NAN, "not the caller"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    wwiv::RecordEdit edit;
    const std::string record = row.user < 4 ? recordAt(row.user) : std::string();
    const wwiv::Problem problem =
        wwiv::PlanExtraTime(row.fileLength, record, row.user, row.caller, row.seconds, edit);
    if (std::isnan(row.after)) {
      EXPECT_NE(problem.find(row.problem), std::string::npos) << problem;
      continue;
    }
    ASSERT_EQ(problem, "");
    EXPECT_EQ(edit.offset, row.user * 1024 + 872);
    EXPECT_EQ(edit.bytes, dropfile::SingleBytes(row.after));
  }
}

TEST(WwivPlanExtraTime, RefusesValuesItCannotAddExactly) {
  wwiv::RecordEdit edit;
  std::string record = recordOf({"JOHN", "", NAN});
  std::string file = std::string(1024, '\0') + record;
  EXPECT_NE(wwiv::PlanExtraTime(2048, record, 1, "JOHN", 60, edit).find("no number"),
            std::string::npos);
  record = recordOf({"JOHN", "", 16777000});
  EXPECT_NE(wwiv::PlanExtraTime(2048, record, 1, "JOHN", 600, edit).find("exactly"),
            std::string::npos);
  EXPECT_EQ(wwiv::PlanExtraTime(2048, record, 1, "JOHN", 216, edit), "");
}

TEST(WwivSeconds, MinutesToSeconds) {
  EXPECT_EQ(wwiv::SecondsOf(10), 600);
  EXPECT_EQ(wwiv::SecondsOf(-5), -300);
  EXPECT_EQ(wwiv::SecondsOf(0), 0);
}

// DOOR.SYS and chain.txt as WWIV 5 writes them (bbs/dropfile.cpp), LF ends.
std::string wwivDoorSys(int user, const std::string& realName, const std::string& dataDir) {
  std::ostringstream out;
  out << "COM0\n38400\n8\n1\n38400\nY\nN\nN\nN\n"
      << realName << "\nSpringfield, IL\n555-0100\n"
      << realName << "\nX\n20\n12\n12/24/26\n3600\n60\nGR\n25\nN\n1,2,3\n0\n12/31/99\n"
      << user << "\nY\n0\n0\n0\n0\n01/01/80\n"
      << dataDir << "\n/bbs/gfiles/\nSam Keeper\nJOHN CALLER\n00:01\nY\nN\nN\n7\n0\n12/24/26\n"
      << "12:00\n00:01\n99\n0\n0\n0\n\n0\n0\n";
  return out.str();
}

std::string wwivChainTxt(int user, const std::string& dataDir) {
  std::ostringstream out;
  out << user << "\nJOHN CALLER\nJohn Caller\n\n40\nM\n      0.00\n12/24/26\n80\n25\n20\n0\n0\n1\n"
      << "1\n    3600.00\n/bbs/gfiles/\n"
      << dataDir << "\n/bbs/logs/261224.log\nKB\n0\nWater Clock BBS\nSam Keeper\n43200\n0\n0\n0\n"
      << "0\n0\n8N1\n38400\n0\n";
  return out.str();
}

TEST(WwivPlace, FromTheDropFilesWwivWrites) {
  wwiv::CallerPlace place;
  EXPECT_EQ(wwiv::PlaceFromDoorSys(wwivDoorSys(2, "John Caller", "/bbs/data"), place), "");
  EXPECT_EQ(place.userNumber, 2);
  EXPECT_EQ(place.dataDir, "/bbs/data");
  EXPECT_EQ(wwiv::PlaceFromChainTxt(wwivChainTxt(17, "/bbs/data/"), place), "");
  EXPECT_EQ(place.userNumber, 17);
  EXPECT_EQ(place.dataDir, "/bbs/data/");
  EXPECT_EQ(wwiv::UserListPath("/bbs/data/"), "/bbs/data/user.lst");
  EXPECT_EQ(wwiv::UserListPath("/bbs/data"), "/bbs/data/user.lst");

  struct Row {
    std::string bytes;
    const char* problem;
  };
  std::string shortDoorSys = wwivDoorSys(2, "John Caller", "/d");
  shortDoorSys.resize(shortDoorSys.find("01/01/80"));  // the 31 lines of other boards
  const Row rows[] = {
      {shortDoorSys, "DOOR.SYS has no line 33 (WWIV's data directory)"},
      {wwivDoorSys(0, "John Caller", "/d"), "DOOR.SYS line 26 ( 0 ) is no WWIV user number"},
      {wwivDoorSys(2, "John Caller", ""), "line 33 (WWIV's data directory) is empty"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.problem);
    EXPECT_NE(wwiv::PlaceFromDoorSys(row.bytes, place).find(row.problem), std::string::npos)
        << wwiv::PlaceFromDoorSys(row.bytes, place);
  }
}

// The channel on files: WWIV's temp directory with its drop files, and its
// data directory with user.lst.
class WwivChannelTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    std::filesystem::create_directories(dir_ / "temp");
    std::filesystem::create_directories(dir_ / "data");
    data_ = (dir_ / "data").string();
    writeBytes("data/user.lst", userList());
    door().userName = "John Caller";
  }
  void TearDown() override {
    if (holder_ >= 0) ::close(holder_);
    signals::clearEndRequest();
    SessionTest::TearDown();
  }
  void writeBytes(const std::string& name, const std::string& bytes) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out << bytes;
  }
  std::string readBytes(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void useDoorSys(int user) {
    writeBytes("temp/door.sys", wwivDoorSys(user, "John Caller", data_));
    door().dropFilePath = "temp/DOOR.SYS";
    door().dropFileKind = "DOORSYS";
  }
  // What WWIV does around every read and write: its own open of the file
  // and an exclusive flock on it.
  void holdWwivLock() {
    holder_ = ::open((dir_ / "data/user.lst").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder_, LOCK_EX | LOCK_NB), 0);
  }
  static void releaseWwivLock() { ::flock(holder_, LOCK_UN); }

  std::string data_;
  static inline int holder_ = -1;
};

TEST_F(WwivChannelTest, DepositAndWithdrawalChangeOnlyTheCallersFourBytes) {
  useDoorSys(2);
  const std::string before = readBytes("data/user.lst");
  struct Step {
    float netMinutes;
    float after;
  };
  for (const Step& step : {Step{-10, -480}, Step{25, 1020}, Step{0, 1020}}) {
    SCOPED_TRACE(step.netMinutes);
    wwiv::WwivTimeChannel channel(door_.files);
    ASSERT_EQ(channel.prepare(door()), "");
    EXPECT_EQ(channel.userNumber(), 2);
    ASSERT_EQ(channel.commit(step.netMinutes), "");
    const std::string after = readBytes("data/user.lst");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(extraTimeOf(after, 2), step.after);
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (i >= 2 * 1024 + 872 && i < 2 * 1024 + 876) continue;
      ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
}

TEST_F(WwivChannelTest, Door32SysFindsTheDataDirectoryInChainTxtBesideIt) {
  writeBytes("temp/door32.sys",
             "0\n0\n38400\nWWIV 5.9\n2\nJohn Caller\nJOHN CALLER\n20\n3600\n1\n1\n");
  writeBytes("temp/chain.txt", wwivChainTxt(2, data_));
  door().dropFilePath = "temp/door32.sys";
  door().dropFileKind = "DOOR32";
  door().userRecordNumber = 2;
  wwiv::WwivTimeChannel channel(door_.files);
  ASSERT_EQ(channel.prepare(door()), "");
  ASSERT_EQ(channel.commit(3), "");
  EXPECT_EQ(extraTimeOf(readBytes("data/user.lst"), 2), 300);

  // A chain.txt left from another caller is not believed.
  writeBytes("temp/chain.txt", wwivChainTxt(3, data_));
  EXPECT_NE(channel.prepare(door()).find("chain.txt is for user 3, the drop file for user 2"),
            std::string::npos)
      << channel.prepare(door());
}

TEST_F(WwivChannelTest, WrongNameMissingRecordOrFileChangeNothingAndSaySo) {
  struct Row {
    const char* name;
    int user;
    const char* caller;
    const char* problem;
  };
  const Row rows[] = {
      {"someone else's record", 1, "John Caller", "record of user 1 is \"SYSOP\", not the caller"},
      {"no such record", 9, "John Caller", "has no record of user 9 (3 users)"},
      {"another caller's name", 2, "Jane Doe", "not the caller \"Jane Doe\""},
  };
  const std::string before = readBytes("data/user.lst");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    useDoorSys(row.user);
    door().userName = row.caller;
    wwiv::WwivTimeChannel channel(door_.files);
    const wwiv::Problem problem = channel.prepare(door());
    EXPECT_NE(problem.find(row.problem), std::string::npos) << problem;
    EXPECT_NE(problem.find("user.lst"), std::string::npos) << problem;
    // The caller hears that the record is not his, not that files failed.
    EXPECT_EQ(channel.trouble(), wwiv::Trouble::NotTheCaller);
    EXPECT_NE(channel.commit(10), "") << "an unprepared channel writes nothing";
    EXPECT_EQ(readBytes("data/user.lst"), before);
  }

  useDoorSys(2);
  door().userName = "John Caller";
  std::filesystem::remove(dir_ / "data/user.lst");
  wwiv::WwivTimeChannel channel(door_.files);
  EXPECT_NE(channel.prepare(door()).find("could not be opened for writing (error 53)"),
            std::string::npos);
  EXPECT_EQ(channel.trouble(), wwiv::Trouble::Files);
  std::filesystem::remove(dir_ / "temp/door.sys");
  EXPECT_NE(channel.prepare(door()).find("temp/DOOR.SYS could not be read (error 53)"),
            std::string::npos)
      << channel.prepare(door());
}

// A write or flush that fails after the check is said, so that the account
// change can be taken back.
TEST_F(WwivChannelTest, AFailedWriteOrFlushIsSaid) {
  useDoorSys(2);
  struct Row {
    const char* name;
    void (*fault)(dosfile::FileSyscalls&);
    const char* problem;
  };
  const Row rows[] = {
      {"full disk",
       [](dosfile::FileSyscalls& t) {
         t.pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
           errno = ENOSPC;
           return -1;
         };
       },
       "could not be written (error 61)"},
      {"I/O error at the flush",
       [](dosfile::FileSyscalls& t) {
         t.fsync = [](int) {
           errno = EIO;
           return -1;
         };
       },
       "could not be written (error 57)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    wwiv::WwivTimeChannel channel(door_.files);
    ASSERT_EQ(channel.prepare(door()), "");
    dosfile::ScopedFileSyscalls table{TheDoor().files};
    row.fault(*table);
    EXPECT_NE(channel.commit(10).find(row.problem), std::string::npos);
  }
}

// The record changed between the check and the write (WWIV on another node
// wrote it, or the sysop renumbered users): the write checks it again.
TEST_F(WwivChannelTest, CommitChecksTheRecordAgain) {
  useDoorSys(2);
  wwiv::WwivTimeChannel channel(door_.files);
  ASSERT_EQ(channel.prepare(door()), "");
  std::string other = userList();
  other.replace(2 * 1024, 1024, recordOf({"NEW USER", "", 0}));
  writeBytes("data/user.lst", other);
  EXPECT_NE(channel.commit(10).find("is \"NEW USER\", not the caller"), std::string::npos);
  EXPECT_EQ(readBytes("data/user.lst"), other);
}

// WWIV's lock held: the door waits, pause after pause, and writes only once
// WWIV has let go. The pauses are counted through the syscall table, so no
// real time passes.
TEST_F(WwivChannelTest, WaitsForWwivsFlockAndWritesOnlyUnderIt) {
  useDoorSys(2);
  wwiv::WwivTimeChannel channel(door_.files);
  ASSERT_EQ(channel.prepare(door()), "");
  holdWwivLock();
  const std::string before = readBytes("data/user.lst");

  static int pauses;
  static std::string unchanged;
  static std::filesystem::path list;
  pauses = 0;
  unchanged = before;
  list = dir_ / "data/user.lst";
  dosfile::ScopedFileSyscalls table{TheDoor().files};
  table->nanosleep = [](const timespec*, timespec*) {
    std::ifstream in(list, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), unchanged)
        << "written while WWIV held its lock";
    if (++pauses == 3) releaseWwivLock();
    return 0;
  };
  ASSERT_EQ(channel.commit(-10), "");
  EXPECT_EQ(pauses, 3);
  EXPECT_EQ(extraTimeOf(readBytes("data/user.lst"), 2), -480);
}

TEST_F(WwivChannelTest, ALockNeverGivenBackEndsTheWaitAndChangesNothing) {
  useDoorSys(2);
  const std::string before = readBytes("data/user.lst");
  static int pauses;
  dosfile::ScopedFileSyscalls table{TheDoor().files};
  struct Row {
    const char* name;
    bool endBefore;  // an end signal before the wait
    int endAtPause;  // an end signal during it (0: none)
    int pausesExpected;
  };
  const Row rows[] = {
      {"bounded by its tries", false, 0, wwiv::kLockTries - 1},
      {"an end signal during the wait ends it", false, 4, 4},
      {"an end signal from before does not", true, 0, wwiv::kLockTries - 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    signals::clearEndRequest();
    wwiv::WwivTimeChannel channel(door_.files);
    ASSERT_EQ(channel.prepare(door()), "");
    holdWwivLock();
    pauses = 0;
    if (row.endBefore) signals::requestEnd();
    static int endAt;
    endAt = row.endAtPause;
    table->nanosleep = [](const timespec*, timespec*) {
      if (++pauses == endAt) signals::requestEnd();
      return 0;
    };
    EXPECT_NE(channel.commit(10).find("could not be locked (error 70)"), std::string::npos);
    EXPECT_EQ(pauses, row.pausesExpected);
    EXPECT_EQ(readBytes("data/user.lst"), before);
    ::close(holder_);
    holder_ = -1;
  }
}

// The door's own region locks are fcntl locks, which flock does not see:
// prepare must refuse a user.lst it cannot flock even when no fcntl lock is
// on it, or it would write under WWIV's feet.
TEST_F(WwivChannelTest, PrepareNeedsTheFlockToo) {
  useDoorSys(2);
  holdWwivLock();
  dosfile::ScopedFileSyscalls table{TheDoor().files};
  table->nanosleep = [](const timespec*, timespec*) { return 0; };
  wwiv::WwivTimeChannel channel(door_.files);
  EXPECT_NE(channel.prepare(door()).find("could not be locked (error 70)"), std::string::npos);
  EXPECT_EQ(channel.trouble(), wwiv::Trouble::Busy);
}

}  // namespace
