// The file services on a directory other machines share: which file system
// holds it, the account file read past the client's cache, and the watch
// that lets a call end while a file step has not returned.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/vfs.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/file_system.h"
#include "platform/files/file_table.h"
#include "platform/files/files_faults.h"
#include "platform/files/stall_watch.h"
#include "tests/platform/files/scratch_dir.h"

namespace dosfile {
namespace {

long answeredMagic = 0;

int fakeStatfs(const char* /*path*/, struct statfs* info) {
  if (answeredMagic < 0) {
    errno = EACCES;
    return -1;
  }
  *info = {};
  info->f_type = static_cast<decltype(info->f_type)>(answeredMagic);
  return 0;
}

TEST(FileSystemProbe, TellsSharedFileSystemsFromLocalOnes) {
  FileSyscalls sys = realFileSyscalls();
  sys.statfs = fakeStatfs;
  struct Row {
    long magic;
    FileSystemKind kind;
    const char* name;
  };
  for (const Row& row : {Row{0xEF53, FileSystemKind::Local, "local"},      // ext4
                         Row{0x01021994, FileSystemKind::Local, "local"},  // tmpfs
                         Row{0x65735546, FileSystemKind::Fuse, "fuse"},    // GlusterFS, sshfs
                         Row{0x6969, FileSystemKind::Network, "nfs"},
                         Row{0xFF534D42L, FileSystemKind::Network, "cifs"},
                         Row{0xFE534D42L, FileSystemKind::Network, "smb2"},
                         Row{0x00C36400, FileSystemKind::Network, "ceph"}}) {
    SCOPED_TRACE(row.name);
    answeredMagic = row.magic;
    FileSystemInfo info;
    ASSERT_EQ(probeFileSystem(sys, ".", info), FileCode::Ok);
    EXPECT_EQ(info.kind, row.kind);
    EXPECT_EQ(info.name, row.name);
    EXPECT_EQ(sharedCachesMayBeStale(info), row.kind != FileSystemKind::Local);
  }
  answeredMagic = -1;
  FileSystemInfo info;
  EXPECT_EQ(probeFileSystem(sys, ".", info), FileCode::PathFileAccess);
  EXPECT_EQ(info.kind, FileSystemKind::Local);
}

constexpr int kRecord = 56;  // the account file's record length, not a divisor of a block

std::string recordBytes(int n) {
  std::string bytes(kRecord, static_cast<char>('A' + n % 26));
  bytes.replace(0, std::to_string(n).size(), std::to_string(n));
  return bytes;
}

// Records that straddle the aligned blocks direct I/O moves, on the disk of
// the test's own temporary directory (whose direct I/O needs alignment):
// every record reads back as written, through this open and another, and
// the file is exactly as long as its records.
TEST(BypassedCaches, RecordsAcrossBlockBoundariesReadBackExactly) {
  ScratchDir dir;
  FileTable files;
  files.bypassCaches(true);
  ASSERT_EQ(files.openFile(1, dir.path("ACCOUNTS.DAT"), OpenMode::Random, kRecord, true),
            FileCode::Ok);
  if (!files.bypassesCache(1)) GTEST_SKIP() << "the temporary directory refuses O_DIRECT";
  constexpr int kCount = 160;  // more than two 4096-byte blocks
  for (int n = kCount; n >= 1; n -= 3)
    ASSERT_EQ(files.putRecord(1, n, recordBytes(n)), FileCode::Ok);
  for (int n = 1; n <= kCount; ++n) {
    if ((kCount - n) % 3 != 0) {
      ASSERT_EQ(files.putRecord(1, n, recordBytes(n)), FileCode::Ok);
    }
  }
  ASSERT_EQ(files.syncFile(1), FileCode::Ok);
  long length = 0;
  ASSERT_EQ(files.fileLength(1, length), FileCode::Ok);
  EXPECT_EQ(length, kCount * kRecord);

  FileTable other;
  other.bypassCaches(true);
  ASSERT_EQ(other.openFile(1, dir.path("ACCOUNTS.DAT"), OpenMode::Random, kRecord, true),
            FileCode::Ok);
  for (int n = 1; n <= kCount; ++n) {
    std::string got;
    ASSERT_EQ(other.getRecord(1, n, got), FileCode::Ok);
    ASSERT_EQ(got, recordBytes(n)) << "record " << n;
  }
  std::string tail;
  ASSERT_EQ(other.readBytes(1, 73 * kRecord + 5, 3 * kRecord, tail), FileCode::Ok);
  EXPECT_EQ(tail, (recordBytes(74) + recordBytes(75) + recordBytes(76) + recordBytes(77))
                      .substr(5, 3 * kRecord));
  std::string past;
  ASSERT_EQ(other.getRecord(1, kCount + 1, past), FileCode::Ok);
  EXPECT_EQ(past, std::string(kRecord, '\0'));
  EXPECT_EQ(other.truncateFile(1, 10 * kRecord), FileCode::Ok);
  ASSERT_EQ(files.fileLength(1, length), FileCode::Ok);
  EXPECT_EQ(length, 10 * kRecord);
  EXPECT_EQ(dir.read("ACCOUNTS.DAT").size(), static_cast<std::size_t>(10 * kRecord));
}

// A file system without direct I/O refuses the open with EINVAL: the file
// is opened as before, and the table says it is not bypassed. Text files
// never are.
TEST(BypassedCaches, AnOpenRefusedDirectIsMadePlain) {
  ScratchDir dir;
  FileTable files;
  files.bypassCaches(true);
  {
    ScopedFileSyscalls sys(files);
    sys->open = [](const char* path, int flags, mode_t mode) {
      if ((flags & O_DIRECT) != 0) {
        errno = EINVAL;
        return -1;
      }
      return ::open(path, flags, mode);
    };
    ASSERT_EQ(files.openFile(1, dir.path("A.DAT"), OpenMode::Random, kRecord, true), FileCode::Ok);
    EXPECT_FALSE(files.bypassesCache(1));
    EXPECT_EQ(files.putRecord(1, 2, recordBytes(2)), FileCode::Ok);
    std::string got;
    EXPECT_EQ(files.getRecord(1, 2, got), FileCode::Ok);
    EXPECT_EQ(got, recordBytes(2));
  }
  ASSERT_EQ(files.openFile(2, dir.path("NOTES.TXT"), OpenMode::Output, 0, false), FileCode::Ok);
  EXPECT_FALSE(files.bypassesCache(2));
}

// The watch of stalled steps, with limits in tenths of a second.
struct Watched {
  std::atomic<bool> over{false};
  std::atomic<int> leaves{0};
  std::atomic<int> reason{-1};
};

StallWatch::Hooks hooksFor(Watched& w) {
  StallWatch::Hooks hooks;
  hooks.context = &w;
  hooks.callOver = [](void* c) { return static_cast<Watched*>(c)->over.load(); };
  hooks.leave = [](void* c, StallReason reason, double /*seconds*/) {
    auto* w = static_cast<Watched*>(c);
    w->reason = static_cast<int>(reason);
    ++w->leaves;
  };
  return hooks;
}

void stepFor(StallWatch& watch, double callerSeconds, std::chrono::milliseconds lasting) {
  const StallWatch::Step step(&watch, callerSeconds);
  std::this_thread::sleep_for(lasting);
}

TEST(StallWatch, LeavesOnlyAStepThatOutlastsTheCallOrItsLimit) {
  using std::chrono::milliseconds;
  struct Row {
    const char* label;
    bool over;
    double callerSeconds;
    milliseconds lasting;
    int reason;  // -1: the step is left alone
  };
  for (const Row& row : {
           Row{"quick step after a hang-up", true, 60, milliseconds(50), -1},
           Row{"slow step, caller still there", false, 60, milliseconds(600), -1},
           Row{"hang-up during a stalled step", true, 60, milliseconds(700),
               static_cast<int>(StallReason::CallOver)},
           Row{"time up during a stalled step", false, 0.1, milliseconds(700),
               static_cast<int>(StallReason::TimeUp)},
       }) {
    SCOPED_TRACE(row.label);
    Watched w;
    w.over = row.over;
    {
      StallWatch watch(hooksFor(w), 0.3, 5);
      stepFor(watch, row.callerSeconds, row.lasting);
    }
    EXPECT_EQ(w.leaves.load(), row.reason < 0 ? 0 : 1);
    EXPECT_EQ(w.reason.load(), row.reason);
  }
  // A step past the stall limit is left whatever the call does.
  Watched w;
  {
    StallWatch watch(hooksFor(w), 5, 0.3);
    stepFor(watch, 60, std::chrono::milliseconds(700));
  }
  EXPECT_EQ(w.leaves.load(), 1);
  EXPECT_EQ(w.reason.load(), static_cast<int>(StallReason::Stalled));
  // Between steps nothing is watched, however long.
  Watched idle;
  idle.over = true;
  {
    StallWatch watch(hooksFor(idle), 0.1, 0.1);
    stepFor(watch, 60, std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const StallWatch::Step none(nullptr, 0);
  }
  EXPECT_EQ(idle.leaves.load(), 0);
}

}  // namespace
}  // namespace dosfile
