// Region locks with DOS's mandatory meaning, between two opens of one
// process and between two real processes (two nodes). Faults these catch:
// classic POSIX locks (which never conflict inside one process and vanish
// when any descriptor of the file closes), a read that ignores another
// node's lock, an open blocked by its own lock, a wrong retry count, and a
// lock that outlives its killed holder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/files/dos_files.h"
#include "platform/files/files_faults.h"
#include "tests/platform/files/scratch_dir.h"

namespace {

using namespace dosfile;

constexpr int kRecord = 56;

// The sharing pauses asked for, in milliseconds, instead of real sleeps.
std::vector<long>& pauses() {
  static std::vector<long> asked;
  return asked;
}

int recordPause(const struct timespec* wanted, struct timespec*) {
  pauses().push_back(wanted->tv_sec * 1000 + wanted->tv_nsec / 1000000);
  return 0;
}

class RegionLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("Clepsyra.dat", std::string(3 * kRecord, 'a'));
    pauses().clear();
    files.syscalls().nanosleep = recordPause;
  }
  int open(bool shared) {
    int number = files.lowestFreeFileNumber();
    EXPECT_EQ(files.openFile(number, dir.path("clepsyra.dat"), OpenMode::Random, kRecord, shared),
              FileCode::Ok);
    return number;
  }
  ScratchDir dir;
  FileTable files;  // after dir: its files close before the directory goes
};

TEST_F(RegionLocks, AnotherOpensLockRefusesItsReadsWritesAndLocks) {
  int holder = open(true);
  int other = open(true);
  ASSERT_EQ(files.lockRecords(holder, 2, 2), FileCode::Ok);

  std::string bytes;
  EXPECT_EQ(files.getRecord(other, 2, bytes), FileCode::PermissionDenied);
  EXPECT_EQ(files.putRecord(other, 2, "x"), FileCode::PermissionDenied);
  EXPECT_EQ(files.readBytes(other, 2 * kRecord - 1, 2, bytes),
            FileCode::PermissionDenied);  // overlaps
  EXPECT_EQ(files.lockRecords(other, 2, 2), FileCode::PermissionDenied);
  EXPECT_EQ(files.lockRecords(other, 1, 3), FileCode::PermissionDenied);
  EXPECT_TRUE(files.anyLockByOthers(other));
  EXPECT_EQ(dir.read("Clepsyra.dat").substr(kRecord, 1), "a");  // refused write wrote nothing

  // The neighbours are free, and the holder is never blocked by its own lock.
  EXPECT_EQ(files.getRecord(other, 1, bytes), FileCode::Ok);
  EXPECT_EQ(files.getRecord(other, 3, bytes), FileCode::Ok);
  EXPECT_EQ(files.lockRecords(other, 3, 3), FileCode::Ok);
  EXPECT_EQ(files.getRecord(holder, 2, bytes), FileCode::Ok);
  EXPECT_EQ(files.putRecord(holder, 2, "mine"), FileCode::Ok);

  ASSERT_EQ(files.unlockRecords(holder, 2, 2), FileCode::Ok);
  EXPECT_EQ(files.getRecord(other, 2, bytes), FileCode::Ok);
  EXPECT_EQ(bytes.substr(0, 4), "mine");
}

TEST_F(RegionLocks, RetriesAsTheSharingSettingSaysBeforeRefusing) {
  int holder = open(true);
  int other = open(true);
  ASSERT_EQ(files.lockRecords(holder, 1, 1), FileCode::Ok);
  std::string bytes;

  struct Row {
    int count, delay;
    std::vector<long> expected;
  };
  for (const Row& row : {Row{3, 1, {5, 5, 5}}, Row{5, 2, {10, 10, 10, 10, 10}}, Row{0, 1, {}}}) {
    SCOPED_TRACE("retries " + std::to_string(row.count) + " delay " + std::to_string(row.delay));
    pauses().clear();
    files.setShareRetry(row.count, row.delay);
    EXPECT_EQ(files.getRecord(other, 1, bytes), FileCode::PermissionDenied);
    EXPECT_EQ(pauses(), row.expected);
  }
  // A lock taken is one attempt: no pauses.
  pauses().clear();
  EXPECT_EQ(files.lockRecords(other, 1, 1), FileCode::PermissionDenied);
  EXPECT_TRUE(pauses().empty());
}

TEST_F(RegionLocks, ALockReleasedDuringTheRetriesLetsTheReadThrough) {
  int holder = open(true);
  int other = open(true);
  ASSERT_EQ(files.lockRecords(holder, 2, 2), FileCode::Ok);
  // The other node lets go while this one pauses for the second time.
  static int releaseAfter;
  static int holderNumber;
  static FileTable* table;
  releaseAfter = 2;
  holderNumber = holder;
  table = &files;
  files.syscalls().nanosleep = [](const struct timespec*, struct timespec*) {
    if (--releaseAfter == 0) table->unlockRecords(holderNumber, 2, 2);
    return 0;
  };
  std::string bytes;
  EXPECT_EQ(files.getRecord(other, 2, bytes), FileCode::Ok);
  EXPECT_EQ(releaseAfter, 0);
}

TEST_F(RegionLocks, UnsharedOpensDoNotTestLocks) {
  int holder = open(true);
  int plain = open(false);
  ASSERT_EQ(files.lockRecords(holder, 2, 2), FileCode::Ok);
  std::string bytes;
  EXPECT_EQ(files.getRecord(plain, 2, bytes), FileCode::Ok);
  EXPECT_TRUE(pauses().empty());
}

// Two tables in one process are two programs' tables: each has its own
// numbers, retry setting and system calls, and their locks meet as two
// nodes' do.
TEST_F(RegionLocks, TwoTablesInOneProcessAreTwoNodes) {
  FileTable other;
  int mine = open(true);
  // The same number in the other table is another open of the file.
  ASSERT_EQ(other.openFile(mine, dir.path("Clepsyra.dat"), OpenMode::Random, kRecord, true),
            FileCode::Ok);
  ASSERT_EQ(files.lockRecords(mine, 2, 2), FileCode::Ok);
  ASSERT_EQ(other.lockRecords(mine, 3, 3), FileCode::Ok);
  other.setShareRetry(0, 0);
  std::string bytes;
  EXPECT_EQ(other.getRecord(mine, 2, bytes), FileCode::PermissionDenied);
  EXPECT_EQ(other.lockRecords(mine, 2, 2), FileCode::PermissionDenied);
  EXPECT_TRUE(pauses().empty());
  EXPECT_EQ(files.getRecord(mine, 3, bytes), FileCode::PermissionDenied);
  EXPECT_EQ(pauses(), (std::vector<long>{5, 5, 5}));  // this table's retries, through its own sleep

  // A fault forced on one table leaves the other's system calls alone.
  files.syscalls().pread = [](int, void*, size_t, off_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(other.getRecord(mine, 1, bytes), FileCode::Ok);
  EXPECT_EQ(files.getRecord(mine, 1, bytes), FileCode::DeviceIoError);
  EXPECT_EQ(other.closeFile(mine), FileCode::Ok);
  EXPECT_TRUE(files.isOpen(mine));
}

TEST_F(RegionLocks, GuardAndCloseReleaseTheLock) {
  int holder = open(true);
  int other = open(true);
  std::string bytes;
  {
    RegionLock header(files, holder, 1, 1);
    ASSERT_TRUE(header.held());
    RegionLock refused(files, other, 1, 1);
    EXPECT_FALSE(refused.held());
    EXPECT_EQ(refused.status(), FileCode::PermissionDenied);
    files.setShareRetry(0, 0);
    EXPECT_EQ(files.getRecord(other, 1, bytes), FileCode::PermissionDenied);
  }
  EXPECT_EQ(files.getRecord(other, 1, bytes), FileCode::Ok);

  ASSERT_EQ(files.lockRecords(holder, 3, 3), FileCode::Ok);
  // Closing another open of the file leaves the lock alone (classic POSIX
  // locks would vanish here).
  int third = open(false);
  files.closeFile(third);
  EXPECT_EQ(files.getRecord(other, 3, bytes), FileCode::PermissionDenied);
  files.closeFile(holder);
  EXPECT_EQ(files.getRecord(other, 3, bytes), FileCode::Ok);
  EXPECT_FALSE(files.anyLockByOthers(other));
}

TEST_F(RegionLocks, AReadOnlyOpenStillLocksAndRefusesWrites) {
  // Root may write anything, so the refusal of a read-write open is forced.
  files.syscalls().open = [](const char* path, int flags, mode_t mode) {
    if ((flags & O_ACCMODE) == O_RDWR) {
      errno = EACCES;
      return -1;
    }
    return ::open(path, flags, mode);
  };
  int readOnly = open(true);
  files.restoreSyscalls();
  files.syscalls().nanosleep = recordPause;
  int other = open(true);

  std::string bytes;
  EXPECT_EQ(files.getRecord(readOnly, 1, bytes), FileCode::Ok);
  EXPECT_EQ(files.putRecord(readOnly, 1, "x"), FileCode::PathFileAccess);
  ASSERT_EQ(files.lockRecords(readOnly, 2, 2), FileCode::Ok);
  EXPECT_EQ(files.lockRecords(other, 2, 2), FileCode::PermissionDenied);
  EXPECT_EQ(files.getRecord(other, 2, bytes), FileCode::PermissionDenied);
  ASSERT_EQ(files.unlockRecords(readOnly, 2, 2), FileCode::Ok);
  EXPECT_EQ(files.lockRecords(other, 2, 2), FileCode::Ok);
  EXPECT_EQ(files.lockRecords(readOnly, 2, 2), FileCode::PermissionDenied);
}

// A second node as a real process: it opens the file itself, locks record 2,
// tells the test, and waits until it is killed.
pid_t startLockingNode(const std::string& path, int& readyFd) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    char answer = 'n';
    FileTable node;
    if (node.openFile(200, path, OpenMode::Random, kRecord, true) == FileCode::Ok &&
        node.lockRecords(200, 2, 2) == FileCode::Ok)
      answer = 'y';
    (void)!write(ready[1], &answer, 1);
    for (;;) pause();
  }
  close(ready[1]);
  readyFd = ready[0];
  return child;
}

// Kills the node if the test stops early, so that no process is left behind.
struct NodeGuard {
  pid_t pid;
  ~NodeGuard() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

TEST_F(RegionLocks, BetweenTwoProcessesUntilTheHolderIsKilled) {
  int readyFd = -1;
  pid_t node = startLockingNode(dir.path("Clepsyra.dat"), readyFd);
  ASSERT_GT(node, 0);
  NodeGuard guard{node};
  char answer = 0;
  ASSERT_EQ(read(readyFd, &answer, 1), 1);
  close(readyFd);
  ASSERT_EQ(answer, 'y');

  int mine = open(true);
  std::string bytes;
  EXPECT_EQ(files.lockRecords(mine, 2, 2), FileCode::PermissionDenied);
  EXPECT_EQ(files.getRecord(mine, 2, bytes), FileCode::PermissionDenied);
  EXPECT_EQ(pauses().size(), 3u);  // DOS's default retries came first
  EXPECT_EQ(files.putRecord(mine, 2, "x"), FileCode::PermissionDenied);
  EXPECT_EQ(files.getRecord(mine, 1, bytes), FileCode::Ok);
  ASSERT_EQ(files.lockRecords(mine, 1, 1), FileCode::Ok);
  EXPECT_EQ(files.getRecord(mine, 1, bytes), FileCode::Ok);  // own lock never blocks own reads
  EXPECT_TRUE(files.anyLockByOthers(mine));

  ASSERT_EQ(kill(node, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(node, &status, 0), node);
  guard.pid = 0;
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(files.lockRecords(mine, 2, 2), FileCode::Ok);
  EXPECT_EQ(files.getRecord(mine, 2, bytes), FileCode::Ok);
  EXPECT_FALSE(files.anyLockByOthers(mine));
}

}  // namespace
