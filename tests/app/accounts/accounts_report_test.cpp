// clepsyra-accounts on real files: the help, the report with its sorts and
// filters, each kind of damage --check finds, and the locks it shares with
// the nodes (a held header lock delays it; it never writes).
#include "app/accounts/accounts_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/journal.h"
#include "platform/clock.h"
#include "platform/files/dos_files.h"
#include "platform/files/files_faults.h"

namespace {

namespace fs = std::filesystem;

// Encodes one account record. Dates in the account file are MM-DD-YYYY, unlike the journal's
// YYYY-MM-DD. The fixed 5 is the last number the report prints in a row. The default 1 deposited
// and 2 withdrawn are there to be left out: a record not dated 01-15-2027 must add nothing to
// today's totals.
std::string account(const std::string& name, int balance, const char* date = "01-10-2027",
                    const char* time = "10:00:00", int deposited = 1, int withdrawn = 2) {
  return EncodeAccountRecord({name, date, time, static_cast<float>(balance), 5,
                              static_cast<float>(deposited), static_cast<float>(withdrawn)});
}

// The count includes the header itself, which is record 1, so a sound file of four accounts
// carries header(5) and its accounts are records 2 to 5. The name can be changed to make a damaged
// header.
std::string header(long count, const std::string& name = "DATABASE") {
  AccountRecord h = NewHeaderRecord("01-01-2027", "08:00:00");
  h.name = name;
  // The field that holds the balance in an account record holds RecordCount in the header record.
  h.count = static_cast<float>(count);
  return EncodeAccountRecord(h);
}

// Four accounts; "J\x9aRGEN" is JÜRGEN in code page 437.
std::string goodFile() {
  // Records 2 to 5 in file order, with balances 30, 0, 120 and 7, which add up to 157. The hex
  // escapes end where they should because R and L are no hex digits; a letter from A to F there
  // would be read as part of the escape.
  return header(5) + account("ALICE SMITH", 30, "01-14-2027", "09:00:00") +
         account("BOB JONES", 0, "12-31-2026", "23:00:00") +
         account("J\x9aRGEN M\x81LLER", 120, "01-15-2027", "11:30:00", 40, 0) +
         account("CAROL SMITH", 7, "01-15-2027", "08:15:00", 7, 3);
}

// What one run of the tool leaves behind: its exit code and the two streams kept apart, so a test
// can ask that a refusal reaches standard error while standard output stays empty.
struct ToolRun {
  int code;
  std::string out;
  std::string err;
};

// Gives each test an empty directory, a clock it controls and a path where no account file exists
// yet. A test puts bytes there with write(), calls run() and compares the exit code and text. The
// tool and any NodeHoldingLocks share files_, so their locks meet inside one file table.
class AccountsReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Noon on 01-15-2027. Two of goodFile()'s records carry this date and so count as today's, and
    // the journal lines of sysop changes are stamped 12:00:00 from it.
    clock_.set(1, 15, 2027, 12 * 3600.0);
    // The process number keeps test processes that run side by side out of each other's directory.
    // Within one process each test clears it again, in case an earlier run with the same number
    // left files there.
    dir_ = fs::temp_directory_path() / ("clepsyra-report-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "Clepsyra.dat").string();
  }
  void TearDown() override {
    // Files are closed before their directory goes, so nothing left open by a failed test still
    // refers to a removed file.
    files_.closeAllFiles();
    fs::remove_all(dir_);
  }

  // Replaces the whole file. The stream is a temporary that dies at the end of the statement, so
  // the bytes are flushed and the file closed before a following run() opens it.
  void write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }

  // Calls the tool's entry point in this process rather than starting a program, which is what
  // lets a test hold locks, move the clock or make system calls fail during the run.
  ToolRun run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = accounts::RunAccounts(files_, clock_, args, out, err);
    return {code, out.str(), err.str()};
  }

  // The record numbers of the report's rows, in order.
  static std::vector<long> rows(const std::string& report) {
    std::vector<long> numbers;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
      // Blanks in a scanf format match any amount of white space, even none, so the number alone
      // does not prove a row. The test of line[6] does: a record number is right-aligned in six
      // columns with a blank after it. "4 shown, 157 minutes" also starts with a number, but its
      // seventh character is the n of "shown", so it is passed over.
      long n = 0;
      if (std::sscanf(line.c_str(), "%ld  ", &n) == 1 && line.size() > 8 && line[6] == ' ')
        numbers.push_back(n);
    }
    return numbers;
  }

  // The tool's own file table and clock, as its main makes them: no door
  // runs, so anything of the tool that reached for one would stop the test.
  dosfile::FileTable files_;
  // Declared before clock_, which is built with a reference to it: members are built in the order
  // of declaration and destroyed in reverse, so the registry outlives the clock.
  WakeRegistry wakes_;
  ManualClock clock_{wakes_};
  fs::path dir_;
  std::string path_;
};

TEST_F(AccountsReportTest, HelpVersionAndWrongArguments) {
  ToolRun help = run({"--help"});
  EXPECT_EQ(help.code, 0);
  // rfind with position 0 can match nowhere but at the start, so this asks that the text begins
  // with the usage line.
  EXPECT_EQ(help.out.rfind("Usage: clepsyra-accounts [OPTION]... [FILE]\n", 0), 0u);
  for (const char* option :
       {"--sort=KEY", "--name=TEXT", "--min-balance=N", "--with-balance", "--check", "--reverse"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  EXPECT_EQ(run({"--version"}).out, "clepsyra-accounts (Advanced Clepsyra) 1.0\n");

  // In order: an unknown sort key, a value that is no number, an unknown option, two files, and an
  // option without its value. The first element spells out its type because the loop deduces the
  // list's type from it; bare braces alone would not compile.
  for (std::vector<std::string> wrong : {std::vector<std::string>{"--sort=size"},
                                         {"--min-balance=ten"},
                                         {"--bogus"},
                                         {"a.dat", "b.dat"},
                                         {"--name"}}) {
    SCOPED_TRACE(wrong[0]);
    ToolRun r = run(wrong);
    EXPECT_EQ(r.code, accounts::kExitUsage);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("Try clepsyra-accounts --help"), std::string::npos);
  }
  // Help asks nothing of the file.
  EXPECT_FALSE(fs::exists(path_));
}

// --help is written from the table of options: every row in its group, its
// text in the column after the names, as the sysop has always read it.
TEST_F(AccountsReportTest, HelpIsTheTableOfOptionsInItsColumns) {
  // The expected text is kept in a file and compared byte for byte, so any change to an option's
  // wording or column must be made in help.expected too.
  std::ifstream file(std::string(TEST_SOURCE_DIR) + "/help.expected", std::ios::binary);
  const std::string expected((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  // A file that cannot be opened reads as empty here. Stopping at once tells a missing
  // help.expected from help text that differs.
  ASSERT_FALSE(expected.empty());
  const ToolRun help = run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, expected);
  EXPECT_EQ(run({"-h"}).out, expected);
}

TEST_F(AccountsReportTest, ReportShowsEveryFieldWithNamesAsUtf8) {
  write(goodFile());
  ToolRun r = run({path_});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.err.empty());
  // RecordCount is 5 and the accounts are 4 because the header counts itself.
  EXPECT_NE(r.out.find(": RecordCount 5, 4 accounts, created 01-01-2027 08:00:00\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("     4 J\u00dcRGEN M\u00fcLLER                      120 01-15-2027 "
                       "11:30   40    0    5\n"),
            std::string::npos)
      << r.out;
  // 80 columns unless asked wider; --wide has the seconds and full columns.
  // (the first line names the file, as long as its path is)
  std::istringstream lines(r.out.substr(r.out.find('\n') + 1));
  // size() counts bytes, and the two letters Ü in record 4's row take two bytes each in UTF-8, so
  // this limit is a little stricter than 79 columns on the screen.
  for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 80u) << line;
  EXPECT_NE(run({"--wide", path_})
                .out.find("     4  J\u00dcRGEN M\u00fcLLER                       120  01-15-2027  "
                          "11:30:00         40          0          5\n"),
            std::string::npos);
  // Without --sort the rows keep the order of the file, and numbering starts at 2 because record 1
  // is the header.
  EXPECT_EQ(rows(r.out), (std::vector<long>{2, 3, 4, 5}));
  // 30 + 0 + 120 + 7 = 157. The 47 deposited below is 40 + 7 and the 3 withdrawn is 0 + 3, from
  // records 4 and 5; the default 1 and 2 of records 2 and 3 would show up in these sums if the
  // date were not looked at.
  EXPECT_NE(r.out.find("4 shown, 157 minutes in their balances\n"), std::string::npos);
  // Only the accounts last written today count toward today's totals.
  EXPECT_NE(r.out.find("Today (01-15-2027): 47 minutes deposited, 3 withdrawn, by 2 of them\n"),
            std::string::npos)
      << r.out;
  // A directory names the account file inside it.
  const ToolRun inDirectory = run({dir_.string()});
  EXPECT_EQ(inDirectory.out.rfind(path_ + ": RecordCount 5", 0), 0u) << inDirectory.out;
  EXPECT_EQ(rows(inDirectory.out), (std::vector<long>{2, 3, 4, 5}));
}

TEST_F(AccountsReportTest, SortsAndFilters) {
  write(goodFile());
  struct Case {
    std::vector<std::string> args;
    std::vector<long> rows;
  };
  // Names sort upwards, but balances run from the largest (120, 30, 7, 0) and dates from the
  // newest. Record 3's 12-31-2026 must come last by date: compared as plain text it would stand
  // ahead of the 01- dates. Records 4 and 5 share a day and are told apart by time, 11:30 before
  // 08:15. --name ignores case, matches part of a name and takes UTF-8 for a name stored in code
  // page 437. --min-balance=30 keeps a balance of exactly 30, and --with-balance drops record 3,
  // which has 0.
  const Case cases[] = {
      {{"--sort=name"}, {2, 3, 5, 4}},
      {{"--sort", "balance"}, {4, 2, 5, 3}},
      {{"--sort=date"}, {4, 5, 2, 3}},
      {{"--sort=date", "--reverse"}, {3, 2, 5, 4}},
      {{"--name=smith"}, {2, 5}},
      {{"--name=J\u00dcRGEN"}, {4}},
      {{"--min-balance=30"}, {2, 4}},
      {{"--with-balance", "--sort=balance", "--reverse"}, {5, 2, 4}},
      {{"--name=nobody"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The path comes last, after the options, so args[0] still names the case in the trace.
    args.push_back(path_);
    SCOPED_TRACE(args[0]);
    ToolRun r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(rows(r.out), c.rows) << r.out;
  }
}

TEST_F(AccountsReportTest, CheckFindsEachKindOfDamage) {
  // One damaged file and the findings expected for it, in the order they are printed; no findings
  // means the file is sound.
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::string a = account("ALICE", 10);
  const std::string b = account("BOB", 20);
  // The counts include the header: header(3) + a + b is exactly full, while header(5) over the
  // same bytes is short by two. One file can give several findings, those on the header first. A
  // RecordCount outside its range gets no further finding about the length. In "past RecordCount"
  // the second ALICE is record 4, beyond the count of 2, so no duplicate is reported for her.
  // "ALICE   " does equal "ALICE", because blanks at the end of a name do not count.
  const Case cases[] = {
      {"sound", header(3) + a + b, {}},
      {"name",
       header(3, "DATABASF") + a + b,
       {"damaged header: its name is \"DATABASF\", not \"DATABASE\""}},
      {"count zero", header(0) + a + b, {"damaged header: RecordCount 0 is outside 1 to 32767"}},
      {"count negative",
       header(-2) + a + b,
       {"damaged header: RecordCount -2 is outside 1 to 32767"}},
      {"short", header(5) + a + b, {"short file: RecordCount is 5 but the file holds 3 records"}},
      {"name and short",
       header(5, "DATABASF") + a + b,
       {"damaged header: its name is \"DATABASF\", not \"DATABASE\"",
        "short file: RecordCount is 5 but the file holds 3 records"}},
      {"partial record",
       header(3) + a + b + std::string(20, 'x'),
       {"the file ends in a partial record of 20 bytes"}},
      {"past RecordCount",
       header(2) + a + b + a,
       {"2 records past RecordCount 2 (records 3 to 4)"}},
      {"duplicates",
       header(5) + a + b + account("ALICE   ", 0) + b,
       {"duplicate name \"ALICE\" in records 2, 4", "duplicate name \"BOB\" in records 3, 5"}},
      {"empty file",
       "",
       {"damaged header: its name is \"\", not \"DATABASE\"",
        "damaged header: RecordCount 0 is outside 1 to 32767"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.bytes);
    ToolRun r = run({"--check", path_});
    std::string expected;
    // Standard output must hold these lines and nothing else, so an extra finding fails the case
    // just as a missing one does.
    for (const std::string& line : c.lines) expected += path_ + ": " + line + "\n";
    if (c.lines.empty()) {
      EXPECT_EQ(r.code, 0);
      // This fixture writes no Clepsyra.log, and a missing journal does not make a file unsound;
      // the tool says that the balances went unchecked.
      EXPECT_EQ(r.out, path_ +
                           ": sound, RecordCount 3, 2 accounts; no journal to check the "
                           "balances against\n");
    } else {
      EXPECT_EQ(r.code, accounts::kExitDamaged);
      EXPECT_EQ(r.out, expected);
      // The report itself still runs on a damaged file and says so.
      ToolRun report = run({path_});
      // Damage changes the exit code under --check alone. A plain report still ends with 0 and
      // puts its warning on standard error, apart from the rows.
      EXPECT_EQ(report.code, 0);
      EXPECT_NE(report.err.find("is damaged; clepsyra-accounts --check says how"),
                std::string::npos);
    }
  }
}

TEST_F(AccountsReportTest, MissingFileIsNotCreated) {
  ToolRun r = run({path_});
  EXPECT_EQ(r.code, accounts::kExitUnreadable);
  EXPECT_NE(r.err.find("cannot find the account file"), std::string::npos);
  // Looking at a path that does not exist must not leave an empty account file behind, which
  // --check would then call damaged.
  EXPECT_FALSE(fs::exists(path_));
}

// A node's open of the same file: its own file number, its own locks.
class NodeHoldingLocks {
 public:
  NodeHoldingLocks(dosfile::FileTable& files, const std::string& path) : files_(files) {
    // Takes a free number from the same table the tool uses, so the two opens are separate entries
    // and a lock held by one stands in the way of the other. The table is kept by reference, so
    // this object must not outlive the fixture; as a local of a test body it is gone before
    // TearDown.
    number_ = files_.lowestFreeFileNumber();
    EXPECT_EQ(files_.openFile(number_, path, dosfile::OpenMode::Random, kRecordLength, true),
              dosfile::FileCode::Ok);
  }
  ~NodeHoldingLocks() { files_.closeFile(number_); }
  // Locks a single record, the range running from it to itself. Record 1 is the header, the one
  // the tool waits for before it reads.
  void lock(long record) {
    EXPECT_EQ(files_.lockRecords(number_, record, record), dosfile::FileCode::Ok);
  }
  void unlock(long record) {
    EXPECT_EQ(files_.unlockRecords(number_, record, record), dosfile::FileCode::Ok);
  }

 private:
  dosfile::FileTable& files_;
  int number_ = 0;
};

TEST_F(AccountsReportTest, WaitsForTheHeaderLockAndNeverWrites) {
  write(goodFile());
  // Size and time of change before any run, compared at the end of the test with what all the runs
  // together have left.
  struct stat before {};
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);

  NodeHoldingLocks node(files_, path_);
  node.lock(1);
  // The node ends its save after a few of the report's waits.
  clock_.onIdle = [&] {
    // Test and tool run on one thread, so the node can let go only from inside the tool's own
    // wait, which comes through onIdle. Releasing on exactly the fifth call keeps it to one
    // unlock.
    if (clock_.idleCalls == 5) node.unlock(1);
  };
  ToolRun r = run({path_});
  EXPECT_EQ(r.code, 0) << r.err;
  // Shows that the run did wait through the lock; without this the test would also pass if the
  // tool ignored locks and read at once.
  EXPECT_GE(clock_.idleCalls, 5);
  EXPECT_EQ(rows(r.out), (std::vector<long>{2, 3, 4, 5}));

  // A header that stays locked: the report gives up after its wait.
  node.lock(1);
  // Takes the release away, so this time the lock outlasts the tool's patience.
  clock_.onIdle = nullptr;
  const double started = clock_.monotonicSeconds();
  ToolRun locked = run({path_});
  EXPECT_EQ(locked.code, accounts::kExitUnreadable);
  EXPECT_NE(locked.err.find("stays locked by a node; try again later"), std::string::npos);
  // Time is read from clock_, the clock handed to the tool, so the 30 seconds are those of the
  // manual clock.
  EXPECT_GE(clock_.monotonicSeconds() - started, 30.0);
  node.unlock(1);

  // A record a node is writing through the whole run is shown as locked.
  node.lock(3);
  ToolRun row = run({path_});
  EXPECT_EQ(row.code, 0);
  EXPECT_NE(row.out.find("     3 (locked by a node while it writes; run again)\n"),
            std::string::npos)
      << row.out;
  EXPECT_NE(row.out.find("ALICE SMITH"), std::string::npos);
  node.unlock(3);

  ToolRun check = run({"--check", path_});
  EXPECT_EQ(check.code, 0);

  // Equal contents would not rule out a rewrite with the same bytes; the time of change, compared
  // to the nanosecond, would give that away.
  std::ifstream in(path_, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), goodFile());
  struct stat after {};
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_size, before.st_size);
}

// Journal lines as the nodes write them.
std::string logLine(long record, const std::string& name, long before, long after,
                    const char* date = "2027-01-15", const char* node = "1") {
  // Derives the minutes moved from the two balances. 0 to 25 gives 25 deposited, 0 withdrawn and
  // net -25; 25 to 20 gives 0 deposited, 5 withdrawn and net 5. Net is before minus after, so a
  // deposit counts as negative.
  return FormatJournalLine({date, "11:00:00", node, record, before, after,
                            after > before ? after - before : 0,
                            after < before ? before - after : 0, before - after, "written", name}) +
         "\n";
}

// Adds a journal beside the account file, where the tool finds it without --log. The log is not
// created by SetUp: a test writes it with writeLog() or lets the tool's own change create it.
class AccountsJournalTest : public AccountsReportTest {
 protected:
  void SetUp() override {
    // Must come first, because dir_ is empty until the base has set it.
    AccountsReportTest::SetUp();
    log_ = (dir_ / "Clepsyra.log").string();
  }
  void writeLog(const std::string& text) { std::ofstream(log_, std::ios::binary) << text; }
  // A file that cannot be opened gives an empty string, not a failure.
  std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string log_;
};

TEST_F(AccountsJournalTest, CheckReplaysTheJournalAgainstTheBalances) {
  // Written once, since --check changes nothing: ALICE has 10 in record 2, BOB 20 in record 3 and
  // CAROL 0 in record 4. The cases differ only in their journal.
  write(header(4) + account("ALICE", 10) + account("BOB", 20) + account("CAROL", 0));
  struct Case {
    const char* what;
    std::string journal;
    std::vector<std::string> findings;  // after the file's name and ": "
  };
  const std::string l = log_;
  // Each line's "before" is held against the previous line's "after" for that record, and the last
  // "after" against the file. BOB going 0 to 25 and then 30 to 20 ends at the right 20, yet the
  // step from 25 to 30 is reported. A save counts as lost when the next line, or the file, still
  // has its "before": 20 after a save of 20 to 35. ALICE's 10 is neither the 0 nor the 8 of her
  // line, so that was changed elsewhere. CAROL needs no line while her balance is 0.
  const Case cases[] = {
      {"every balance explained",
       logLine(2, "ALICE", 0, 10) + logLine(3, "BOB", 0, 25) + logLine(3, "BOB", 25, 20) +
           logLine(0, "NOBODY", 0, 0) + logLine(4, "CAROL", 0, 0),
       {}},
      {"changed behind the journal's back",
       logLine(2, "ALICE", 0, 8) + logLine(3, "BOB", 0, 20),
       {"record 2 \"ALICE\": balance 10, but the journal's last line for it (" + l +
        " line 1) leaves 8"}},
      {"a gap between two lines, and an account with no line",
       logLine(3, "BOB", 0, 25) + logLine(3, "BOB", 30, 20),
       {l + " line 2: record 3 \"BOB\" had 30 minutes before this change, but " + l +
            " line 1 left it 25: a change the journal does not tell of",
        "record 2 \"ALICE\": balance 10, but no line of the journal tells of it"}},
      {"a save whose record never reached the file, followed by another",
       logLine(2, "ALICE", 0, 10) + logLine(3, "BOB", 0, 20) + logLine(3, "BOB", 20, 35) +
           logLine(3, "BOB", 20, 20),
       {l + " line 3: the save of record 3 \"BOB\" (20 to 35 minutes) never reached the file: " +
        l + " line 4 found the record at 20 minutes, as before it"}},
      {"the last save of a record never reached the file",
       logLine(2, "ALICE", 0, 10) + logLine(3, "BOB", 0, 20) + logLine(3, "BOB", 20, 35),
       {l + " line 3: the save of record 3 \"BOB\" (20 to 35 minutes) never reached the file: "
            "the record holds 20 minutes, as before it"}},
      {"a record written under a new name over minutes left in it",
       logLine(2, "ALICE", 0, 10) + logLine(3, "BOB", 0, 20) + logLine(4, "DAVE", 0, 15) +
           logLine(4, "CAROL", 15, 0),
       {l +
        " line 4: record 4 written under the name \"CAROL\" while \"DAVE\"'s last line "
        "for it (" +
        l + " line 3) left 15 minutes in it: that account was written over"}},
      {"lines that cannot be read or name no record of the file",
       logLine(2, "ALICE", 0, 10) + "garbage\n" + logLine(3, "BOB", 0, 20) + logLine(9, "X", 0, 1),
       {l + " line 2 cannot be read (no date and time at the start)",
        l + " line 4 tells of record 9, which the file does not hold"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeLog(c.journal);
    ToolRun r = run({"--check", path_});
    if (c.findings.empty()) {
      EXPECT_EQ(r.code, 0);
      // The five lines include the one for record 0, which names no account of the file but is no
      // finding either.
      EXPECT_EQ(r.out, path_ +
                           ": sound, RecordCount 4, 3 accounts, every balance explained by 5 "
                           "journal lines\n");
      continue;
    }
    std::string expected;
    for (const std::string& finding : c.findings) expected += path_ + ": " + finding + "\n";
    EXPECT_EQ(r.code, accounts::kExitDamaged);
    EXPECT_EQ(r.out, expected);
  }

  // A journal moved away: the older one named first carries the story on.
  const std::string older = (dir_ / "Clepsyra.log.1").string();
  std::ofstream(older, std::ios::binary) << logLine(2, "ALICE", 0, 10);
  writeLog(logLine(3, "BOB", 0, 20));
  // The newer journal by itself says nothing of ALICE's 10 minutes. Given both, oldest first, the
  // replay reads them as one story and each balance is explained.
  EXPECT_EQ(run({"--check", path_}).code, accounts::kExitDamaged);
  EXPECT_EQ(run({"--check", "--log=" + older, "--log=" + log_, path_}).code, 0);
}

TEST_F(AccountsJournalTest, JournalShowsTheLinesChosenByNameAndDate) {
  write(header(3) + account("ALICE", 10) + account("J\x9aRGEN", 20));
  writeLog(logLine(2, "ALICE", 0, 10, "2027-01-14") +
           logLine(3, "J\x9aRGEN", 0, 25, "2027-01-15", "2") + "torn li" + "\n" +
           logLine(3, "J\x9aRGEN", 25, 20, "2027-01-15", "sysop"));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shown;  // the rows' names and outcomes, in order
  };
  const Case cases[] = {
      {{"--journal"}, {"ALICE", "J\u00dcRGEN", "J\u00dcRGEN"}},
      {{"--journal", "--since=2027-01-15"}, {"J\u00dcRGEN", "J\u00dcRGEN"}},
      {{"--journal", "--since=01-15-2027"}, {"J\u00dcRGEN", "J\u00dcRGEN"}},
      {{"--journal", "--name=j\u00dc"}, {"J\u00dcRGEN", "J\u00dcRGEN"}},
      {{"--journal", "--since=2027-01-16"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(path_);
    // args[1] exists even for the case with --journal alone, because the path has been added by
    // now.
    SCOPED_TRACE(args[1]);
    ToolRun r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> shown;
    std::istringstream rows(r.out);
    std::string row;
    std::getline(rows, row);  // the column heads, two lines as each entry
    std::getline(rows, row);
    // An entry takes two lines, the second read inside the loop, and an empty line ends the list.
    // Reading one line per turn would take the minutes for names.
    while (std::getline(rows, row) && !row.empty()) {
      ASSERT_GT(row.size(), 33u) << row;
      // The name starts at column 33: date 10, blank, time 8 and blank make 20, then the node and
      // the record number fill up to a blank at 32, as in "2027-01-15 11:00:00 sysop      3 J".
      shown.push_back(TrimTrailingBlanks(row.substr(33)));
      std::string minutes;
      ASSERT_TRUE(std::getline(rows, minutes)) << r.out;
      EXPECT_LT(minutes.size(), 80u) << minutes;
      EXPECT_EQ(minutes.substr(0, 11), std::string(11, ' ')) << minutes;
    }
    EXPECT_EQ(shown, c.shown) << r.out;
    // The torn line is reported in each case, even where the filters choose no entry at all.
    EXPECT_NE(r.err.find(log_ + " line 3 cannot be read"), std::string::npos);
  }
  EXPECT_NE(run({"--journal", path_}).out.find("2027-01-15 11:00:00 sysop      3 J\u00dcRGEN"),
            std::string::npos);
  EXPECT_NE(run({"--journal", "--wide", path_})
                .out.find("2027-01-15  11:00:00  sysop       3  J\u00dcRGEN"),
            std::string::npos);
  EXPECT_EQ(run({"--journal", "--since=15.01.2027", path_}).code, accounts::kExitUsage);
}

// Each change: the records it writes and the journal lines it adds; a
// refused one writes nothing at all.
TEST_F(AccountsJournalTest, SysopChangesWriteTheRecordAndItsJournalLine) {
  // Totals of 8 and 3 that are not zero let --reset-day show an effect and let the other changes
  // show that they leave them alone.
  const std::string alice = account("ALICE", 10, "01-15-2027", "10:00:00", 8, 3);
  const std::string bob = account("BOB", 20);
  const std::string alice2 = account("ALICE SMITH", 5);
  const std::string start = header(4) + alice + bob + alice2;
  // The maximum balance stands on the fourth line, here 25; the lines around it fill the file up
  // to 30.
  std::string settings = "a\nb\n2\n25  maximum balance\n";
  for (int n = 5; n <= 30; ++n) settings += "10\n";
  // Alters the balance and nothing else, so comparing whole files also proves that a change keeps
  // the record's date, time and totals of the day.
  auto withBalance = [](const std::string& record, int balance) {
    AccountRecord r = DecodeAccountRecord(record);
    r.count = static_cast<float>(balance);
    return EncodeAccountRecord(r);
  };
  AccountRecord reset = DecodeAccountRecord(alice);
  reset.depositedToday = reset.withdrawnToday = 0;
  AccountRecord renamed = DecodeAccountRecord(alice);
  renamed.name = "ALICE JONES";
  // A merged-away record is blanked where it stands. RecordCount stays 4 and the records behind it
  // would keep their numbers, which the journal refers to.
  const std::string freed = EncodeAccountRecord({"", "", "", 0, 0, 0, 0});
  const std::string stamp = "2027-01-15 12:00:00 node=sysop ";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string file;  // the account file after it; "" for unchanged
    std::string journal;
  };
  // The limit of 25 may be reached but not passed: 10 + 15 is taken, 10 + 25 is refused unless
  // forced. --force does not lift the ceiling of 32767, so 20 + 32767 is refused all the same.
  // Taking may empty an account but not overdraw it. A merge adds record 4's 5 to ALICE's 10,
  // frees record 4 and writes one journal line for each record. Renaming and resetting log an
  // unchanged balance, 10 to 10. A dry run ends with 0 yet leaves file and journal untouched.
  const Case cases[] = {
      {{"--give=15", "--account=ALICE"},
       0,
       header(4) + withBalance(alice, 25) + bob + alice2,
       stamp + "record=2 before=10 after=25 deposited=0 withdrawn=0 net=0 outcome=given "
               "name=\"ALICE\"\n"},
      {{"--give=25", "--account=ALICE"}, accounts::kExitRefused, "", ""},
      {{"--give=25", "--account=ALICE", "--force"},
       0,
       header(4) + withBalance(alice, 35) + bob + alice2,
       stamp + "record=2 before=10 after=35 deposited=0 withdrawn=0 net=0 outcome=given "
               "name=\"ALICE\"\n"},
      {{"--give=32767", "--record=3", "--force"}, accounts::kExitRefused, "", ""},
      {{"--take=11", "--account=ALICE"}, accounts::kExitRefused, "", ""},
      {{"--take=10", "--record=2"},
       0,
       header(4) + withBalance(alice, 0) + bob + alice2,
       stamp + "record=2 before=10 after=0 deposited=0 withdrawn=0 net=0 outcome=taken "
               "name=\"ALICE\"\n"},
      {{"--rename=ALICE JONES", "--account=ALICE"},
       0,
       header(4) + EncodeAccountRecord(renamed) + bob + alice2,
       stamp + "record=2 before=10 after=10 deposited=0 withdrawn=0 net=0 outcome=renamed "
               "name=\"ALICE JONES\"\n"},
      {{"--rename=BOB", "--account=ALICE"}, accounts::kExitRefused, "", ""},
      {{"--merge=4", "--account=ALICE"},
       0,
       header(4) + withBalance(alice, 15) + bob + freed,
       stamp +
           "record=2 before=10 after=15 deposited=0 withdrawn=0 net=0 outcome=merged "
           "name=\"ALICE\"\n" +
           stamp +
           "record=4 before=5 after=0 deposited=0 withdrawn=0 net=0 outcome=freed "
           "name=\"ALICE SMITH\"\n"},
      {{"--merge=2", "--record=3"}, accounts::kExitRefused, "", ""},  // 30: over 25
      {{"--merge=2", "--record=2"}, accounts::kExitRefused, "", ""},
      {{"--reset-day", "--account=ALICE"},
       0,
       header(4) + EncodeAccountRecord(reset) + bob + alice2,
       stamp + "record=2 before=10 after=10 deposited=0 withdrawn=0 net=0 outcome=reset "
               "name=\"ALICE\"\n"},
      {{"--give=15", "--account=ALICE", "--dry-run"}, 0, "", ""},
      {{"--give=1", "--account=NOBODY"}, accounts::kExitRefused, "", ""},
      {{"--give=1", "--record=9"}, accounts::kExitRefused, "", ""},
      {{"--give=1"}, accounts::kExitUsage, "", ""},
      {{"--give=1", "--take=1", "--record=2"}, accounts::kExitUsage, "", ""},
      {{"--dry-run"}, accounts::kExitUsage, "", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(path_);
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    // Each case starts from the same three files, with no journal, so what is in the log
    // afterwards is what this one run added.
    write(start);
    std::ofstream((dir_ / "Clepsyra.shr").string(), std::ios::binary) << settings;
    fs::remove(log_);
    ToolRun r = run(args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_TRUE(readFile(path_) == (c.file.empty() ? start : c.file));
    // An absent journal and an empty one compare alike here; RefusalsSayWhyAndChangeNothing asks
    // more strictly that none is created.
    EXPECT_EQ(fs::exists(log_) ? readFile(log_) : "", c.journal);
    if (c.code == accounts::kExitRefused) {
      EXPECT_FALSE(r.err.empty());
    }
  }
  // The maximum balance comes from Clepsyra.shr; without it a give needs --force.
  write(start);
  fs::remove(dir_ / "Clepsyra.shr");
  EXPECT_EQ(run({"--give=1", "--record=2", path_}).code, accounts::kExitUnreadable);
  // With --force the limit is not needed, so the missing settings file no longer stands in the
  // way.
  EXPECT_EQ(run({"--give=1", "--record=2", "--force", path_}).code, 0);
  // A dry run says what it would do.
  const ToolRun dry = run({"--take=3", "--record=3", "--dry-run", path_});
  // Record 3 still holds BOB's 20, as the two runs before this one named record 2; 20 - 3 = 17.
  EXPECT_EQ(dry.out, "record 3 \"BOB\": balance 20 -> 17 (3 taken)\n--dry-run: nothing written\n");
}

TEST_F(AccountsJournalTest, AChangeWaitsForANodesSaveAndNeverWritesPastItsLock) {
  const std::string start = header(2) + account("ALICE", 10);
  write(start);
  NodeHoldingLocks node(files_, path_);
  node.lock(1);
  clock_.onIdle = [&] {
    // The release comes from inside the tool's wait, as there is no second thread. The change must
    // then read the record and go through, not fail because the lock was there at first.
    if (clock_.idleCalls == 5) node.unlock(1);
  };
  EXPECT_EQ(run({"--take=4", "--record=2", path_}).code, 0);
  EXPECT_GE(clock_.idleCalls, 5);
  // A record is 56 bytes long, so skipping 56 leaves out the header and starts at ALICE: 10 - 4 =
  // 6.
  EXPECT_EQ(DecodeAccountRecord(readFile(path_).substr(56)).count, 6);

  node.lock(1);
  clock_.onIdle = nullptr;
  // Taken after the first change, so it holds 6 minutes; the run that gives up must leave exactly
  // these bytes.
  const std::string before = readFile(path_);
  const ToolRun locked = run({"--take=4", "--record=2", path_});
  EXPECT_EQ(locked.code, accounts::kExitUnreadable);
  EXPECT_NE(locked.err.find("stays locked by a node"), std::string::npos);
  EXPECT_TRUE(readFile(path_) == before);
  node.unlock(1);
}

}  // namespace

namespace {

// The line written when a call is settled after a crash. Its three amounts of minutes are 0 even
// where the balance moves, as from 15 to 10; before, after and the outcome carry the meaning.
std::string settledLine(long record, const std::string& name, long before, long after,
                        const char* node, const char* outcome) {
  return FormatJournalLine(
             {"2027-01-15", "11:00:00", node, record, before, after, 0, 0, 0, outcome, name}) +
         "\n";
}

}  // namespace

// A call settled after a crash is explained whichever way its save went; a
// line a crash cut short is named and the rest read on; a balance no save
// writes is damage.
TEST_F(AccountsJournalTest, CheckExplainsACrashSettledAndNamesACutLine) {
  // ALICE must end at 10 in each of the cases below. BOB's line is added to every journal so that
  // his 20 minutes are explained and cannot cause a finding of their own.
  write(header(3) + account("ALICE", 10) + account("BOB", 20));
  const std::string bob = logLine(3, "BOB", 0, 20);
  struct Case {
    const char* what;
    std::string journal;
  };
  // The settling line's "before" tells which way the save went. After a save of 10 to 15, a
  // settlement that found 10 means it never landed, and one that found 15 means it did; both leave
  // 10. In the third case node 2's save of 4 to 9 was lost, node 3 went on from 4 to 10, and the
  // settlement found that 10 and kept it. None of these is damage, though the first and third hold
  // a save that never reached the file.
  const Case cases[] = {
      {"a save that never landed, taken back",
       logLine(2, "ALICE", 0, 10) + logLine(2, "ALICE", 10, 15, "2027-01-15", "2") +
           settledLine(2, "ALICE", 10, 10, "2", "taken-back-after-crash") + bob},
      {"a save that landed and was taken back",
       logLine(2, "ALICE", 0, 10) + logLine(2, "ALICE", 10, 15, "2027-01-15", "2") +
           settledLine(2, "ALICE", 15, 10, "2", "taken-back-after-crash") + bob},
      {"another node went on from before a crashed save",
       logLine(2, "ALICE", 0, 4) + logLine(2, "ALICE", 4, 9, "2027-01-15", "2") +
           logLine(2, "ALICE", 4, 10, "2027-01-15", "3") +
           settledLine(2, "ALICE", 10, 10, "2", "taken-back-after-crash") + bob},
      {"a save that stood", logLine(2, "ALICE", 0, 10, "2027-01-15", "2") +
                                settledLine(2, "ALICE", 10, 10, "2", "kept-after-crash") + bob},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeLog(c.journal);
    ToolRun r = run({"--check", path_});
    EXPECT_EQ(r.code, 0) << r.out;
  }
  // This line has its date and time but stops in the middle of a field. It is named in the output
  // and the check still ends with 0, unlike "garbage" in the replay test, which has no date and
  // time and counts as a finding.
  writeLog(logLine(2, "ALICE", 0, 10) + "2027-01-15 11:00:00 node=2 rec\n" + bob);
  ToolRun cut = run({"--check", path_});
  EXPECT_EQ(cut.code, 0) << cut.out;
  EXPECT_NE(cut.out.find(log_ + " line 2 was cut short by a crash"), std::string::npos) << cut.out;

  // The journal has no line for ALICE here, but the negative balance is reported as damage to the
  // record itself.
  write(header(3) + account("ALICE", -236) + account("BOB", 20));
  writeLog(bob);
  ToolRun damaged = run({"--check", path_});
  EXPECT_EQ(damaged.code, accounts::kExitDamaged);
  EXPECT_NE(damaged.out.find("damaged record 2 \"ALICE\": balance -236"), std::string::npos)
      << damaged.out;
}

namespace {

// What the sysop gets for each thing the tool cannot do: a usage error (2)
// for actions that do not go together or a value that cannot be, 3 for a
// file that is not there or not an account file, 4 for a change refused;
// none of them writes a byte, and none prints a line that reads as done.
TEST_F(AccountsJournalTest, RefusalsSayWhyAndChangeNothing) {
  // Record 3 was freed by a merge; "MARY SMITH" and the code page 437 name
  // are found only as stored.
  const std::string freed = EncodeAccountRecord({"", "", "", 0, 0, 0, 0});
  // Records: ALICE 2, the freed one 3, MARY SMITH 4 and JÜRGEN 5.
  const std::string start = header(5) + account("ALICE", 10) + freed + account("MARY SMITH", 20) +
                            account("J\x9aRGEN", 5);
  // A limit of 100 lies far above these balances, so no give of 1 or 3 can be refused for being
  // too much; each refusal comes from the reason its case names.
  std::string settings = "a\nb\n2\n100 maximum balance\n";
  for (int n = 5; n <= 30; ++n) settings += "10\n";
  const std::string text = (dir_ / "door.cfg").string();
  // A plain text file of 40 bytes, shorter than one record. It must be turned away as no account
  // file, with another exit code than a damaged one gets, and --check must do the same.
  std::ofstream(text, std::ios::binary) << "DOOR.SYS\r\nWater Clock BBS\r\nSam\r\nKeeper\r\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string told;  // in what reaches standard error
  };
  // 2027 is no leap year, so 02-29 is refused as firmly as month 13. A journal named with --log
  // must exist, while the default one may be missing. --account wants the name exactly as stored:
  // another case, a doubled blank or one wrong letter is refused, with the nearest name offered
  // but never used in its place. The newline after "ZEBEDEE" pins down that no suggestion follows
  // when nothing is close.
  const Case cases[] = {
      {{"--check", "--give=1", "--record=2", path_}, accounts::kExitUsage, "one at a time"},
      {{"--journal", "--check", path_}, accounts::kExitUsage, "one at a time"},
      {{"--check", "--record=2", path_}, accounts::kExitUsage, "not for --check"},
      {{"--give=1", "--record=2", "--account=ALICE", path_}, accounts::kExitUsage, "(one of them)"},
      {{"--journal", "--since=2026-13-45", path_}, accounts::kExitUsage, "YYYY-MM-DD"},
      {{"--journal", "--since=2027-02-29", path_}, accounts::kExitUsage, "YYYY-MM-DD"},
      {{"--min-balance=-5", path_}, accounts::kExitUsage, "from 0 to 32767"},
      {{"--check", "--log=" + (dir_ / "none.log").string(), path_},
       accounts::kExitUnreadable,
       "cannot find the journal " + (dir_ / "none.log").string()},
      {{text}, accounts::kExitUnreadable, "is no account file"},
      {{"--check", text}, accounts::kExitUnreadable, "is no account file"},
      {{"--give=3", "--record=3", path_}, accounts::kExitRefused, "record 3 is free"},
      {{"--merge=3", "--record=2", path_}, accounts::kExitRefused, "record 3 is free"},
      {{"--give=1", "--account=mary smith", path_},
       accounts::kExitRefused,
       "no account named \"mary smith\"; nearest: \"MARY SMITH\" (record 4)"},
      {{"--give=1", "--account=MARY  SMITH ", path_},
       accounts::kExitRefused,
       "nearest: \"MARY SMITH\" (record 4)"},
      {{"--give=1", "--account=MARY SMYTH", path_},
       accounts::kExitRefused,
       "nearest: \"MARY SMITH\" (record 4)"},
      {{"--give=1", "--account=ZEBEDEE", path_},
       accounts::kExitRefused,
       "no account named \"ZEBEDEE\"\n"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& arg : c.args) trace += arg + " ";
    SCOPED_TRACE(trace);
    write(start);
    std::ofstream(dir_ / "Clepsyra.shr", std::ios::binary) << settings;
    fs::remove(log_);
    // The cases carry their own file argument, since two of them name door.cfg instead of the
    // account file.
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
    // The word must not appear on standard output even in part of a sentence, as a sysop could
    // take it for success.
    EXPECT_EQ(r.out.find("written"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(path_), start);
    EXPECT_FALSE(fs::exists(log_));
  }

  // The same name in code page 437 bytes, as the file holds it, or in UTF-8.
  for (const std::string name : {"J\x9aRGEN", "J\u00dcRGEN"}) {
    // Written anew for each spelling, so both start from 5 and reach 6. The settings file of the
    // last case above is still in place and supplies the limit.
    write(start);
    const ToolRun r = run({"--give=1", "--account=" + name, path_});
    EXPECT_EQ(r.code, 0) << r.err;
    // Whichever way the name was typed, it is printed as UTF-8.
    EXPECT_NE(r.out.find("record 5 \"J\u00dcRGEN\": balance 5 -> 6 (1 given)"), std::string::npos)
        << r.out;
  }

  // An account chosen without a change is shown alone, and said so.
  write(start);
  // Choosing a record is allowed without an action. It then works as a filter on the report and
  // ends with 0, where --dry-run without an action is a usage error.
  const ToolRun shown = run({"--record=4", path_});
  EXPECT_EQ(shown.code, 0) << shown.err;
  EXPECT_NE(shown.out.find("Record 4 alone; nothing is changed without --give"), std::string::npos)
      << shown.out;
  EXPECT_EQ(rows(shown.out), (std::vector<long>{4}));
  EXPECT_EQ(readFile(path_), start);
}

// A write the system refuses: the sysop reads the file, the step and the
// system's reason, and no line that reads as done comes before it.
TEST_F(AccountsJournalTest, AFailedWriteSaysWhyAndNothingReadsAsDone) {
  const std::string start = header(3) + account("ALICE", 10) + account("BOB", 20);
  write(start);
  std::string settings = "a\nb\n2\n100 maximum balance\n";
  for (int n = 5; n <= 30; ++n) settings += "10\n";
  // The new balance of 11 is well under this limit, so the run gets as far as writing and fails
  // there.
  std::ofstream(dir_ / "Clepsyra.shr", std::ios::binary) << settings;
  // Set up after the test's own files are written. Only pwrite is replaced, so the tool opens and
  // reads as usual and its first write is what fails.
  dosfile::ScopedFileSyscalls faults(files_);
  faults->pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
    // A failing system call returns -1 and leaves the reason in errno; EACCES is the source of the
    // "Permission denied" expected below.
    errno = EACCES;
    return -1;
  };
  const ToolRun r = run({"--give=1", "--record=2", path_});
  EXPECT_EQ(r.code, accounts::kExitUnreadable);
  // Empty, not merely without the word "written": the line with old and new balance must not be
  // printed before the write has gone through.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot write " + path_ + ": "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Permission denied (Program Error # "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("; nothing was changed"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(path_), start);
}

// A held header lock: after a second the sysop is told what the tool waits
// for, once, before it gives up.
TEST_F(AccountsReportTest, AWaitForTheHeaderLockIsToldAfterASecond) {
  write(goodFile());
  NodeHoldingLocks node(files_, path_);
  // No onIdle is set, so the lock lasts through the tool's whole wait on the manual clock.
  node.lock(1);
  const ToolRun r = run({path_});
  // Released before the checks, because a failing ASSERT leaves the test at once.
  node.unlock(1);
  EXPECT_EQ(r.code, accounts::kExitUnreadable);
  const std::string notice =
      "a node holds the header lock of " + path_ + "; waiting for it, up to 30 seconds\n";
  ASSERT_NE(r.err.find(notice), std::string::npos) << r.err;
  // The first and the last place the notice is found are the same, so it was printed once and not
  // again on each turn of the wait.
  EXPECT_EQ(r.err.find(notice), r.err.rfind(notice)) << "told once";
  EXPECT_LT(r.err.find(notice), r.err.find("stays locked")) << "told before it gives up";
}

}  // namespace
