// The shared account file on disk: creation, the lookup, the save with free
// record reuse and append, the full file, damaged headers, write failures and
// several door processes saving at once.
#include "app/account_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "app/call_account_file.h"
#include "kit/door/door.h"
#include "kit/numbers/numbers.h"
#include "kit/record/door_session.h"
#include "kit/session/session.h"
#include "platform/clock.h"
#include "platform/files/dos_files.h"
#include "platform/files/files_faults.h"
#include "platform/files/intent_files.h"
#include "platform/signals.h"

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

std::string account(const std::string& name, int balance, const char* date = "01-10-2027",
                    const char* time = "10:00:00") {
  return EncodeAccountRecord({name, date, time, static_cast<float>(balance), 5, 1, 2});
}

std::string header(long count) {
  AccountRecord h = NewHeaderRecord("01-01-2027", "08:00:00");
  h.count = static_cast<float>(count);
  return EncodeAccountRecord(h);
}

class AccountFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    door().networkMode = true;
    file_.networkMode = true;  // made before the door's NETWORK was set
    clock_.set(1, 15, 2027, 12 * 3600 + 34 * 60 + 56);
    setClock(&clock_);
    door().baudRate = 1;   // a local caller: no line to look at
    StartSessionTime(60);  // waits for a lock end at the caller's time
    dir_ = fs::temp_directory_path() / ("clepsyra-accounts-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    saved_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    dosfile::closeAllFiles();
    fs::current_path(saved_);
    fs::remove_all(dir_);
    setClock(nullptr);
  }

  static void writeAccounts(const std::string& bytes) {
    std::ofstream("Clepsyra.dat", std::ios::binary) << bytes;
  }
  static std::string readAccounts() {
    std::ifstream in("Clepsyra.dat", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  static std::string recordOf(const std::string& file, long n) {
    return file.substr((n - 1) * kRecordLength, kRecordLength);
  }

  // Runs a step; gives the line the session ended with, or "" when it went on.
  template <typename Step>
  std::string endedWith(Step step) {
    ended_.clear();
    try {
      step();
    } catch (const DoorExit&) {
      return ended_.empty() ? "(ended without a line)" : ended_;
    }
    return "";
  }

  // The account file as a call of the test's door opens it, on the test's clock.
  AccountFile callFile() { return CallAccountFile(door_, clock_); }

  // The test's own door: a fresh record, screen, file table and registry.
  Door door_;
  ManualClock clock_{door_.wakes};
  AccountFile file_ = callFile();
  FailureHandler failures_{[this](std::string_view line) { ended_ = line; }};
  std::string ended_;
  fs::path dir_, saved_;
};

TEST_F(AccountFileTest, AMissingFileIsCreatedAndTheFirstAccountBecomesRecordTwo) {
  OpenAccountFile(file_, "New Caller", failures_);
  EXPECT_EQ(readAccounts(),
            "DATABASE                      01-15-202712:34:56\x01\x00"s + std::string(6, '\0'));
  EXPECT_EQ(file_.recordCount, 1);
  EXPECT_EQ(file_.accountNumber, 0);
  EXPECT_EQ(file_.record.date, "01/01/01");
  EXPECT_EQ(file_.record.time, "25:00");
  EXPECT_EQ(file_.record.count, 0);

  const AccountRecord mine{"New Caller", "01-15-2027", "12:34:56", 15, 10, 15, 0};
  EXPECT_EQ(SaveAccount(file_, mine, {15, 0}, failures_), SaveOutcome::Written);
  CloseAccountFile(file_, failures_);
  const std::string bytes = readAccounts();
  ASSERT_EQ(bytes.size(), 112u);
  EXPECT_EQ(recordOf(bytes, 1).substr(48, 2), "\x02\x00"s);
  EXPECT_EQ(recordOf(bytes, 1).substr(0, 48), "DATABASE                      01-15-202712:34:56");
  EXPECT_EQ(recordOf(bytes, 2),
            "New Caller                    01-15-202712:34:56"
            "\x0F\x00\x0A\x00\x0F\x00\x00\x00"s);
}

TEST_F(AccountFileTest, TheLookupComparesNamesExactly) {
  writeAccounts(header(6) + account("Alice", 10) + account("alice", 20) + account(" Bob", 30) +
                account("Bob", 40) + account("Alice", 50));
  const struct {
    const char* caller;
    long record;
    int balance;
  } rows[] = {
      {"Alice", 2, 10},  // first match wins; stored trailing blanks don't count
      {"alice", 3, 20},
      {" Bob", 4, 30},
      {"Bob", 5, 40},
      {"ALICE", 0, 0},
      {"DATABASE", 0, 0},  // the header is never an account
      // A caller name that ends in a blank (cut at 30 characters just before
      // one) is the name its record stores without that blank.
      {"Alice ", 2, 10},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.caller);
    AccountFile file = callFile();
    OpenAccountFile(file, row.caller, failures_);
    EXPECT_EQ(file.recordCount, 6);
    EXPECT_EQ(file.accountNumber, row.record);
    EXPECT_EQ(file.record.count, row.balance);
    if (row.record != 0) {
      EXPECT_EQ(file.record.date, "01-10-2027");
      EXPECT_EQ(file.record.hourAllowance, 5);
      EXPECT_EQ(file.record.withdrawnToday, 2);
    }
    CloseAccountFile(file, failures_);
  }
}

TEST_F(AccountFileTest, ANewCallerTakesTheFirstFreeRecord) {
  const std::string before = header(6) + account("A", 10) + account("B", 10) + account("C", 0) +
                             account("D", 0) + account("E", 10);
  writeAccounts(before);
  OpenAccountFile(file_, "Newcomer", failures_);
  ASSERT_EQ(file_.accountNumber, 0);
  EXPECT_EQ(
      SaveAccount(file_, {"Newcomer", "01-15-2027", "12:34:56", 7, 3, 7, 0}, {7, 0}, failures_),
      SaveOutcome::Written);
  CloseAccountFile(file_, failures_);
  const std::string after = readAccounts();
  ASSERT_EQ(after.size(), before.size());  // RecordCount stays 6, nothing appended
  EXPECT_EQ(recordOf(after, 1), recordOf(before, 1));
  EXPECT_EQ(recordOf(after, 4), account("Newcomer", 7, "01-15-2027", "12:34:56").substr(0, 50) +
                                    "\x03\x00\x07\x00\x00\x00"s);
  for (long n : {2, 3, 5, 6}) EXPECT_EQ(recordOf(after, n), recordOf(before, n)) << n;
}

TEST_F(AccountFileTest, AnEmptiedAccountIsFoundAgainByItsOwner) {
  writeAccounts(header(3) + account("A", 10) + account("Owner", 0, "01-15-2027", "11:00:00"));
  OpenAccountFile(file_, "Owner", failures_);
  EXPECT_EQ(file_.accountNumber, 3);
  EXPECT_EQ(file_.record.depositedToday, 1);
  EXPECT_EQ(SaveAccount(file_, {"Owner", "01-15-2027", "12:34:56", 4, 0, 5, 2}, {4, 0}, failures_),
            SaveOutcome::Written);
  CloseAccountFile(file_, failures_);
  const std::string after = readAccounts();
  EXPECT_EQ(after.size(), 3u * kRecordLength);
  EXPECT_EQ(DecodeAccountRecord(recordOf(after, 3)).count, 4);
}

TEST_F(AccountFileTest, AFreeRecordTakenOverMeanwhileIsNotOverwrittenByItsOldOwner) {
  // The owner finds his emptied record, and holds it while he is on line: a
  // newcomer on another node saved before him takes a new record.
  writeAccounts(header(3) + account("A", 10) + account("Owner", 0));
  OpenAccountFile(file_, "Owner", failures_);
  ASSERT_EQ(file_.accountNumber, 3);
  AccountFile other = callFile();
  OpenAccountFile(other, "Newcomer", failures_);
  EXPECT_EQ(
      SaveAccount(other, {"Newcomer", "01-15-2027", "12:30:00", 10, 0, 10, 0}, {10, 0}, failures_),
      SaveOutcome::Written);
  EXPECT_EQ(other.accountNumber, 4);
  CloseAccountFile(other, failures_);
  EXPECT_EQ(SaveAccount(file_, {"Owner", "01-15-2027", "12:34:56", 5, 0, 5, 0}, {5, 0}, failures_),
            SaveOutcome::Written);
  EXPECT_EQ(file_.accountNumber, 3);
  CloseAccountFile(file_, failures_);

  // A node that does not hold its caller's record (a door of an older
  // version) may see it given away: its caller's save then takes another.
  writeAccounts(header(3) + account("A", 10) + account("Owner", 0));
  OpenAccountFile(file_, "Owner", failures_);
  ASSERT_EQ(dosfile::unlockBytes(file_.fileNumber, kAccountInUseBase + 3, 1),
            dosfile::FileCode::Ok);
  OpenAccountFile(other, "Newcomer", failures_);
  EXPECT_EQ(
      SaveAccount(other, {"Newcomer", "01-15-2027", "12:30:00", 10, 0, 10, 0}, {10, 0}, failures_),
      SaveOutcome::Written);
  EXPECT_EQ(other.accountNumber, 3);
  CloseAccountFile(other, failures_);

  EXPECT_EQ(SaveAccount(file_, {"Owner", "01-15-2027", "12:34:56", 5, 0, 5, 0}, {5, 0}, failures_),
            SaveOutcome::Written);
  EXPECT_EQ(file_.accountNumber, 4);
  CloseAccountFile(file_, failures_);
  const std::string after = readAccounts();
  ASSERT_EQ(after.size(), 4u * kRecordLength);
  EXPECT_EQ(DecodeAccountRecord(recordOf(after, 1)).count, 4);
  EXPECT_EQ(recordOf(after, 3).substr(0, 10), "Newcomer  ");
  EXPECT_EQ(DecodeAccountRecord(recordOf(after, 3)).count, 10);
  EXPECT_EQ(recordOf(after, 4).substr(0, 10), "Owner     ");
  EXPECT_EQ(DecodeAccountRecord(recordOf(after, 4)).count, 5);
}

TEST_F(AccountFileTest, AFullFileTakesNoNewAccount) {
  std::string before = header(kMaxRecordCount);
  for (long n = 2; n <= kMaxRecordCount; ++n) before += account("Caller " + std::to_string(n), 1);
  writeAccounts(before);
  OpenAccountFile(file_, "One Too Many", failures_);
  EXPECT_EQ(file_.accountNumber, 0);
  EXPECT_EQ(
      SaveAccount(file_, {"One Too Many", "01-15-2027", "12:34:56", 5, 0, 5, 0}, {5, 0}, failures_),
      SaveOutcome::FileFull);
  CloseAccountFile(file_, failures_);
  EXPECT_TRUE(readAccounts() == before);

  // The caller in the last record is still found and saved in place.
  AccountFile last = callFile();
  OpenAccountFile(last, "Caller 32767", failures_);
  EXPECT_EQ(last.accountNumber, kMaxRecordCount);
  EXPECT_EQ(
      SaveAccount(last, {"Caller 32767", "01-15-2027", "12:34:56", 9, 0, 8, 0}, {8, 0}, failures_),
      SaveOutcome::Written);
}

TEST_F(AccountFileTest, ADamagedFileEndsTheSessionBeforeAnythingIsWritten) {
  AccountRecord renamed = NewHeaderRecord("01-01-2027", "08:00:00");
  renamed.name = "DATABASF";
  const struct {
    const char* what;
    std::string bytes;
  } rows[] = {
      {"header not DATABASE", EncodeAccountRecord(renamed) + account("A", 1)},
      {"RecordCount 0", header(0) + account("A", 1)},
      {"RecordCount above 32767 (negative in its field)",
       header(2).substr(0, 48) + "\x40\x9C"s + std::string(6, '\0') + account("A", 1)},
      {"shorter than RecordCount", header(4) + account("A", 1)},
      {"empty file", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    writeAccounts(row.bytes);
    AccountFile file = callFile();
    EXPECT_EQ(endedWith([&] { OpenAccountFile(file, "A", failures_); }), kDamagedAccountFile);
    dosfile::closeAllFiles();
    EXPECT_TRUE(readAccounts() == row.bytes);
  }
}

// Two nodes make the first call at once: the other node's file, with a record
// it has already saved, appears between this node's look for the file and
// its creation. It is kept as it is (no new header over its records), and a
// file is never seen without its header, nor left behind half made on a
// full disk.
TEST_F(AccountFileTest, AFileMadeByAnotherNodeMeanwhileIsKeptAndNoneIsSeenHalfMade) {
  static std::string other;
  other = header(2) + account("A", 10);
  {
    dosfile::ScopedFileSyscalls racing{TheDoor().files};
    racing->link = [](const char* from, const char* to) {
      std::ifstream made(from, std::ios::binary);
      std::stringstream bytes;
      bytes << made.rdbuf();
      EXPECT_EQ(bytes.str().size(),
                static_cast<size_t>(kRecordLength));  // complete before its name
      std::ofstream(to, std::ios::binary) << other;
      return ::link(from, to);
    };
    OpenAccountFile(file_, "A", failures_);
  }
  EXPECT_EQ(readAccounts(), other);
  EXPECT_EQ(file_.recordCount, 2);
  EXPECT_EQ(file_.accountNumber, 2);
  CloseAccountFile(file_, failures_);

  fs::remove("Clepsyra.dat");
  dosfile::ScopedFileSyscalls full{TheDoor().files};
  full->pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  EXPECT_EQ(endedWith([&] { OpenAccountFile(file_, "A", failures_); }),
            "Program Error # 61 Program aborting...");
  EXPECT_TRUE(fs::is_empty(dir_));  // neither the file nor its new copy stays
}

TEST_F(AccountFileTest, AFailedWriteEndsTheSessionWithItsCode) {
  writeAccounts(header(2) + account("A", 10));
  OpenAccountFile(file_, "B", failures_);
  dosfile::ScopedFileSyscalls faults{TheDoor().files};
  faults->pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  EXPECT_EQ(endedWith([&] {
              SaveAccount(file_, {"B", "01-15-2027", "12:34:56", 5, 0, 5, 0}, {5, 0}, failures_);
            }),
            "Program Error # 61 Program aborting...");
}

// Another process keeps the header locked (a stopped node, a stuck tool): the
// wait for it pauses between its tries instead of spinning, and ends at the
// limit with the accounts busy, at a hang-up or end signal, or when the
// caller's time is up; it never writes anything.
TEST_F(AccountFileTest, AHeaderLockKeptByAnotherProcessIsWaitedForAsLongAsTheLimit) {
  const std::string before = header(2) + account("Old One", 10);
  writeAccounts(before);
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open("Clepsyra.dat", O_RDWR);
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_len = kRecordLength;
    const char ok = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &region) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    char go;
    (void)!::read(done[0], &go, 1);
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  static ManualClock* clock = nullptr;
  static int pauses = 0;
  static bool spun = false;
  static void (*atPause)(int) = nullptr;
  clock = &clock_;
  const struct {
    const char* name;
    float minutes;  // the caller's time
    void (*atPause)(int pause);
    const char* told;  // the line the session ended with
    double waitedAtLeast, waitedAtMost;
  } cases[] = {
      {"kept past the limit", 60, nullptr, kAccountsBusy.data(), kHeaderLockWaitSeconds,
       kHeaderLockWaitSeconds + 1},
      {"SIGHUP while waiting", 60,
       [](int pause) {
         if (pause == 100) signals::requestEnd();
       },
       "(ended without a line)", 0.4, 1},
      {"the caller's time runs out", 1, nullptr, "(ended without a line)", 4, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetDoorSession();
    door().networkMode = true;
    door().baudRate = 1;
    clock_.set(1, 15, 2027, 12 * 3600 + 34 * 60 + 56);
    StartSessionTime(c.minutes);
    pauses = 0;
    spun = false;
    atPause = c.atPause;
    const double start = clock_.monotonicSeconds();
    std::string told;
    {
      dosfile::ScopedFileSyscalls pausing{TheDoor().files};
      pausing->nanosleep = [](const struct timespec* wanted, struct timespec*) {
        const double seconds = static_cast<double>(wanted->tv_sec) + wanted->tv_nsec / 1e9;
        if (seconds < 0.001) spun = true;
        clock->advance(seconds);
        if (atPause) atPause(++pauses);
        return 0;
      };
      AccountFile file = callFile();
      file.lockingOn = true;
      told = endedWith([&] { OpenAccountFile(file, "Old One", failures_); });
    }
    signals::clearEndRequest();
    dosfile::closeAllFiles();
    const double waited = clock_.monotonicSeconds() - start;
    EXPECT_EQ(told, c.told);
    EXPECT_GE(waited, c.waitedAtLeast);
    EXPECT_LE(waited, c.waitedAtMost);
    EXPECT_FALSE(spun) << "every try is followed by a pause";
    EXPECT_EQ(readAccounts(), before);
  }
  (void)!::write(done[1], "x", 1);
  int status = 0;
  ::waitpid(holder, &status, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

std::string readJournal() {
  std::ifstream in("Clepsyra.log", std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST_F(AccountFileTest, EverySaveJournalsOneLineBeforeItsRecord) {
  std::string before = header(kMaxRecordCount - 1);
  for (long n = 2; n < kMaxRecordCount - 1; ++n) before += account("C" + std::to_string(n), 1);
  writeAccounts(before + account("Owner", 30));
  file_.node = "3";
  OpenAccountFile(file_, "Owner", failures_);
  ASSERT_EQ(file_.accountNumber, kMaxRecordCount - 1);
  EXPECT_EQ(
      SaveAccount(file_, {"Owner", "01-15-2027", "12:34:56", 20, 0, 0, 12}, {2, 12}, failures_),
      SaveOutcome::Written);
  EXPECT_EQ(file_.lastSave.netChange, 10);
  CloseAccountFile(file_, failures_);

  // A newcomer takes the last record RecordCount holds; then the file is full.
  clock_.set(1, 15, 2027, 13 * 3600);
  for (const char* caller : {"New \"One\"", "Too Many"}) {
    AccountFile file = callFile();
    file.node = "12";
    OpenAccountFile(file, caller, failures_);
    SaveAccount(file, {caller, "01-15-2027", "13:00:00", 7, 0, 7, 0}, {7, 0}, failures_);
    CloseAccountFile(file, failures_);
  }
  EXPECT_EQ(readJournal(),
            "2027-01-15 12:34:56 node=3 record=32766 before=30 after=20 deposited=2 withdrawn=12 "
            "net=10 outcome=written name=\"Owner\"\n"
            "2027-01-15 13:00:00 node=12 record=32767 before=0 after=7 deposited=7 withdrawn=0 "
            "net=-7 outcome=written name=\"New \\x22One\\x22\"\n"
            "2027-01-15 13:00:00 node=12 record=0 before=0 after=0 deposited=7 withdrawn=0 "
            "net=0 outcome=full name=\"Too Many\"\n");
  const std::string after = readAccounts();
  EXPECT_EQ(DecodeAccountRecord(recordOf(after, kMaxRecordCount - 1)).count, 20);
  EXPECT_EQ(DecodeAccountRecord(recordOf(after, kMaxRecordCount)).count, 7);
}

// The sysop (or the same caller on a second node) changes the account while
// the caller is in the menu: the save adds this call's minutes to the record
// as it stands then, never to the one found at the start.
TEST_F(AccountFileTest, AChangeMadeDuringTheCallIsKeptBySave) {
  const struct {
    const char* what;
    int meanwhile;  // the balance written behind the caller's back (from 30)
    CallChange call;
    int balance;         // after his save
    CallChange applied;  // what the save moved; his time gets withdrawn less deposited
  } rows[] = {
      {"credited while he deposits", 50, {10, 0}, 60, {10, 0}},
      {"credited while he withdraws", 50, {0, 30}, 20, {0, 30}},
      {"debited below his withdrawal: cut to what is there", 10, {0, 30}, 0, {0, 10}},
      {"debited to 0 while he deposits", 0, {10, 0}, 10, {10, 0}},
      {"credited to the top: his deposit cut to what fits", 32760, {10, 0}, 32767, {7, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    writeAccounts(header(2) + account("Owner", 30, "01-15-2027", "11:00:00"));
    AccountFile file = callFile();
    OpenAccountFile(file, "Owner", failures_);
    writeAccounts(header(2) + account("Owner", row.meanwhile, "01-15-2027", "11:00:00"));
    SaveAccount(file,
                {"Owner", "01-15-2027", "12:34:56", 30 + row.call.deposited - row.call.withdrawn, 4,
                 1 + row.call.deposited, 2 + row.call.withdrawn},
                row.call, failures_);
    CloseAccountFile(file, failures_);
    const AccountRecord saved = DecodeAccountRecord(recordOf(readAccounts(), 2));
    EXPECT_EQ(saved.count, row.balance);
    EXPECT_EQ(file.lastSave.netChange, row.applied.withdrawn - row.applied.deposited);
    // The day's totals as stored for the same date (1 and 2) and what was applied.
    EXPECT_EQ(saved.depositedToday, 1 + row.applied.deposited);
    EXPECT_EQ(saved.withdrawnToday, 2 + row.applied.withdrawn);
    EXPECT_EQ(saved.hourAllowance, 4);
    EXPECT_EQ(saved.time, "12:34:56");
  }
}

TEST_F(AccountFileTest, TakeBackUndoesTheSaveAndJournalsIt) {
  const std::string before = header(2) + account("Owner", 30);
  writeAccounts(before);
  OpenAccountFile(file_, "Owner", failures_);
  SaveAccount(file_, {"Owner", "01-15-2027", "12:34:56", 40, 0, 11, 2}, {10, 0}, failures_);
  CloseAccountFile(file_, failures_);  // as the end of the call closes it
  EXPECT_TRUE(TakeBackAccount(file_, failures_));
  EXPECT_FALSE(TakeBackAccount(file_, failures_));  // once only
  EXPECT_TRUE(readAccounts() == before);
  EXPECT_EQ(file_.fileNumber, 0);
  OpenAccountFile(file_, "Owner", failures_);

  // Changed by the sysop between the save and the take-back: only the
  // save's own minutes go.
  SaveAccount(file_, {"Owner", "01-15-2027", "12:34:56", 40, 0, 11, 2}, {10, 0}, failures_);
  writeAccounts(header(2) + account("Owner", 100, "01-15-2027", "12:34:56"));
  EXPECT_TRUE(TakeBackAccount(file_, failures_));
  CloseAccountFile(file_, failures_);
  EXPECT_EQ(DecodeAccountRecord(recordOf(readAccounts(), 2)).count, 90);
  const std::string journal = readJournal();
  EXPECT_NE(journal.find("record=2 before=40 after=30 deposited=-10 withdrawn=0 net=10 "
                         "outcome=taken-back name=\"Owner\"\n"),
            std::string::npos)
      << journal;
  EXPECT_NE(journal.find("before=100 after=90 deposited=-10"), std::string::npos) << journal;
}

// A save whose journal line, record or sync fails leaves both files as they
// were: the caller's time is then not adjusted, so the account must not hold
// the change either.
bool isJournal(int fd) {
  std::error_code error;
  const fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  return !error && path.filename() == "Clepsyra.log";
}

TEST_F(AccountFileTest, AFailedJournalOrRecordOrSyncChangesNothing) {
  static int fsyncs;
  const struct {
    const char* what;
    void (*inject)(dosfile::FileSyscalls&);
    const char* line;
  } rows[] = {
      {"journal disk full",
       [](dosfile::FileSyscalls& s) {
         s.pwrite = [](int fd, const void* buffer, size_t count, off_t offset) -> ssize_t {
           if (isJournal(fd)) return errno = ENOSPC, -1;
           return ::pwrite(fd, buffer, count, offset);
         };
       },
       "Program Error # 61 Program aborting..."},
      {"journal half written",
       [](dosfile::FileSyscalls& s) {
         s.pwrite = [](int fd, const void* buffer, size_t count, off_t offset) -> ssize_t {
           static bool first = true;
           if (!isJournal(fd)) return ::pwrite(fd, buffer, count, offset);
           if (!std::exchange(first, false)) return errno = ENOSPC, -1;
           return ::pwrite(fd, buffer, count / 2, offset);
         };
       },
       "Program Error # 61 Program aborting..."},
      {"record write",
       [](dosfile::FileSyscalls& s) {
         s.pwrite = [](int fd, const void* buffer, size_t count, off_t offset) -> ssize_t {
           if (isJournal(fd)) return ::pwrite(fd, buffer, count, offset);
           errno = ENOSPC;
           return -1;
         };
       },
       "Program Error # 61 Program aborting..."},
      {"account file's sync",
       [](dosfile::FileSyscalls& s) {
         fsyncs = 0;
         s.fsync = [](int fd) { return ++fsyncs == 2 ? (errno = EIO, -1) : ::fsync(fd); };
       },
       "Program Error # 57 Program aborting..."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    for (bool newcomer : {false, true}) {
      const std::string before = header(2) + account("A", 10);
      writeAccounts(before);
      std::ofstream("Clepsyra.log", std::ios::binary) << "earlier line\n";
      AccountFile file = callFile();
      const std::string name = newcomer ? "B" : "A";
      OpenAccountFile(file, name, failures_);
      dosfile::ScopedFileSyscalls faults{TheDoor().files};
      row.inject(*faults);
      EXPECT_EQ(
          endedWith([&] {
            SaveAccount(file, {name, "01-15-2027", "12:34:56", 5, 0, 5, 0}, {5, 0}, failures_);
          }),
          row.line);
      dosfile::closeAllFiles();
      EXPECT_TRUE(readAccounts() == before) << newcomer;
      EXPECT_EQ(readJournal(), "earlier line\n");
    }
  }
}

TEST(FailureHandler, PassesSeventyAndSixtyThreeAndEndsOnAnyOther) {
  std::string ended;
  FailureHandler failures([&](std::string_view line) { ended = line; });
  using dosfile::FileCode;
  EXPECT_EQ(failures.check(FileCode::Ok), FileCode::Ok);
  EXPECT_EQ(failures.check(FileCode::PermissionDenied), FileCode::PermissionDenied);
  EXPECT_EQ(failures.check(FileCode::BadRecordNumber), FileCode::BadRecordNumber);
  EXPECT_EQ(failures.errorCode, FileCode::BadRecordNumber);
  EXPECT_EQ(ended, "");
  EXPECT_THROW(failures.check(FileCode::BadFileNumber), DoorExit);
  EXPECT_EQ(ended, "Program Error # 52 Program aborting...");
  EXPECT_EQ(ended.size(), 38u);
  ended.clear();
  EXPECT_THROW(failures.checkWrite(FileCode::PermissionDenied), DoorExit);
  EXPECT_EQ(ended, "Program Error # 70 Program aborting...");
}

// Several nodes: door processes that save new accounts at the same moment
// must end in distinct records, all counted by RecordCount.
TEST_F(AccountFileTest, NodesSavingAtOnceGetDistinctRecords) {
  writeAccounts(header(3) + account("Old One", 10) + account("Old Two", 0));
  constexpr int kNodes = 6;
  int barrier[2];
  ASSERT_EQ(::pipe(barrier), 0);
  std::vector<pid_t> children;
  for (int node = 0; node < kNodes; ++node) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(barrier[1]);
      int status = 1;
      try {
        AccountFile file = callFile();
        file.lockingOn = true;
        const std::string name = "Node " + std::to_string(node);
        OpenAccountFile(file, name, failures_);
        char go;
        (void)!::read(barrier[0], &go, 1);  // all nodes start saving together
        if (SaveAccount(file,
                        {name, "01-15-2027", "12:34:56", static_cast<float>(node + 1), 0, 0, 0},
                        {static_cast<float>(node + 1), 0}, failures_) == SaveOutcome::Written)
          status = 0;
        CloseAccountFile(file, failures_);
      } catch (...) {
        status = 2;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  ::close(barrier[0]);
  ::close(barrier[1]);  // releases every node at once
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const std::string after = readAccounts();
  ASSERT_EQ(after.size(), (3u + kNodes - 1) * kRecordLength);
  EXPECT_EQ(DecodeAccountRecord(recordOf(after, 1)).count, 3 + kNodes - 1);
  std::set<std::string> names;
  for (long n = 2; n <= 3 + kNodes - 1; ++n)
    names.insert(TrimTrailingBlanks(DecodeAccountRecord(recordOf(after, n)).name));
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kNodes + 1));  // Old One and every node
  EXPECT_TRUE(names.count("Old One"));
  EXPECT_FALSE(names.count("Old Two"));  // the free record was taken over by one node
}

}  // namespace

namespace {

std::string fileText(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// A call killed between its save and the board's file, settled by the next
// opener: the board's new file in place or not decides, and the record as it
// stands says how much of the save is there to put back. Faults these catch:
// a take-back of a save that never landed, or of another caller's record; a
// save kept while the board has its old file; a change the sysop made since
// taken back with it; a record past the count left behind; a call still
// ending settled.
TEST_F(AccountFileTest, AnUnfinishedCallIsSettledByTheNextOpener) {
  const std::string before = account("Ann", 30, "01-14-2027");
  const std::string written = account("Ann", 40, "01-15-2027");
  struct Row {
    const char* what;
    std::string fileBefore;  // the account file as the crash left it
    bool appended;
    bool newFileBeside;  // the board's new file still beside its place
    bool held;           // the intent's process still runs
    long balance;        // Ann's balance after the settling (-1: no record of hers)
    long length;         // the account file's records after it
    const char* outcome;
  };
  const Row rows[] = {
      {"the board's file in place: the save stands", header(3) + account("A", 5) + written, false,
       false, false, 40, 3, "kept-after-crash"},
      {"the board kept its old file: taken back", header(3) + account("A", 5) + written, false,
       true, false, 30, 3, "taken-back-after-crash"},
      {"the save never landed: nothing moves", header(3) + account("A", 5) + before, false, true,
       false, 30, 3, "taken-back-after-crash"},
      {"the sysop gave 5 since: only the save goes",
       header(3) + account("A", 5) + account("Ann", 45, "01-15-2027"), false, true, false, 35, 3,
       "taken-back-after-crash"},
      {"an appended record that never counted goes", header(2) + account("A", 5) + written, true,
       true, false, -1, 2, "taken-back-after-crash"},
      {"its place taken since by another's first save: nothing moves",
       header(3) + account("A", 5) + account("Bob", 7), true, true, false, -1, 3,
       "taken-back-after-crash"},
      {"its call is still ending: left alone", header(3) + account("A", 5) + written, false, true,
       true, 40, 3, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    writeAccounts(row.fileBefore);
    std::ofstream("Clepsyra.log", std::ios::binary) << "";
    std::ofstream("NODE1.SYS", std::ios::binary) << "old";
    if (row.newFileBeside) std::ofstream(".NODE1.SYS.999.new", std::ios::binary) << "new";
    const std::string here = fs::current_path().string();
    std::string intent = "clepsyra intent\nnode=3\nstem=";
    intent += here;
    intent += "/.NODE1.SYS.999.new\nsave=";
    intent += here;
    intent += "/NODE1.SYS\t";
    intent += here;
    intent += "/.NODE1.SYS.999.new\trecord=3 appended=";
    intent += row.appended ? "1" : "0";
    intent += " before=";
    intent += row.appended ? "" : HexText(before);
    intent += " written=";
    intent += HexText(written);
    intent += " deposited=10 withdrawn=0 net=-10\n";
    dosfile::IntentFile live(dosfile::realFileSyscalls());
    if (row.held) {
      ASSERT_EQ(live.create(here, "Clepsyra.", ".txn", intent), dosfile::FileCode::Ok);
    } else {
      std::ofstream("Clepsyra.999.txn", std::ios::binary) << intent;
    }

    OpenAccountFile(file_, "Ann", failures_);
    CloseAccountFile(file_, failures_);
    const std::string after = readAccounts();
    ASSERT_EQ(static_cast<long>(after.size()), row.length * kRecordLength);
    if (row.balance >= 0) {
      EXPECT_EQ(DecodeAccountRecord(recordOf(after, 3)).count, row.balance);
    }
    if (row.balance == 30 && row.fileBefore.find(written) != std::string::npos) {
      EXPECT_EQ(recordOf(after, 3), before) << "the record as it was, stamp and all";
    }
    const std::string journal = fileText("Clepsyra.log");
    if (row.outcome == nullptr) {
      EXPECT_EQ(journal, "");
      EXPECT_TRUE(fs::exists(".NODE1.SYS.999.new"));
      live.finish();
      fs::remove(".NODE1.SYS.999.new");
      continue;
    }
    EXPECT_NE(journal.find("node=3 record=3 "), std::string::npos) << journal;
    EXPECT_NE(journal.find("outcome="s + row.outcome), std::string::npos) << journal;
    EXPECT_FALSE(fs::exists(".NODE1.SYS.999.new"));
    EXPECT_FALSE(fs::exists("Clepsyra.999.txn"));
    EXPECT_EQ(fileText("NODE1.SYS"), "old");
  }
}

TEST_F(AccountFileTest, ABalanceNoSaveWritesIsRefused) {
  for (int balance : {-236, -31248}) {
    SCOPED_TRACE(balance);
    writeAccounts(header(3) + account("A", 5) + account("Ann", balance));
    EXPECT_EQ(endedWith([&] { OpenAccountFile(file_, "Ann", failures_); }), kDamagedAccountFile);
    dosfile::closeAllFiles();
  }
}

TEST_F(AccountFileTest, AnAccountOpenOnAnotherNodeIsRefused) {
  writeAccounts(header(3) + account("A", 5) + account("Ann", 30));
  OpenAccountFile(file_, "Ann", failures_);
  AccountFile other = callFile();
  EXPECT_EQ(endedWith([&] { OpenAccountFile(other, "Ann", failures_); }), kAccountInUse);
  CloseAccountFile(file_, failures_);
  dosfile::closeAllFiles();
  AccountFile again = callFile();
  EXPECT_EQ(endedWith([&] { OpenAccountFile(again, "Ann", failures_); }), "");
}

// A journal whose last line a crash cut short: the next line starts on a
// line of its own, so that it reads back and --check can name the cut one.
TEST_F(AccountFileTest, AJournalLineAfterACutOneStartsALineOfItsOwn) {
  const JournalEntry entry{"2027-01-15", "12:34:56", "2", 5, 30, 40, 10, 0, -10, "written", "Ann"};
  const std::string line = FormatJournalLine(entry) + "\n";
  for (const std::string& before : {""s, "whole\n"s, "2027-01-15 12:00:00 node=2 rec"s}) {
    SCOPED_TRACE(before);
    std::ofstream("Clepsyra.log", std::ios::binary) << before;
    long length = -1;
    ASSERT_EQ(AppendJournalLine(door_.files, "Clepsyra.log", entry, length), dosfile::FileCode::Ok);
    EXPECT_EQ(length, static_cast<long>(before.size()));
    const bool cut = !before.empty() && before.back() != '\n';
    std::string expected = before;
    if (cut) expected += '\n';
    expected += line;
    EXPECT_EQ(fileText("Clepsyra.log"), expected);
  }
}
