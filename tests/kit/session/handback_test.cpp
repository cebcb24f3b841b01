// Handing the caller's net change to the board with the account's save:
// what each board can take back, the files it reads (Synchronet's DOOR.SYS
// line 42, MODUSER.DAT, the launcher's CLEPSYRA.NET), and the transaction:
// nothing reaches the board unless the save was committed, and a board's file
// that cannot be put in place after the save takes the save back.
#include "kit/session/handback.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kit/door/door.h"
#include "kit/session/drop_kinds.h"
#include "kit/session/dropfiles/dropfiles.h"
#include "platform/files/files_faults.h"
#include "session_fixture.h"

namespace {

TEST(NetBounds, WhatEachBoardCanTakeBack) {
  struct Row {
    const char* name;
    HandBack handback;
    const char* kind;
    long credit;
    float lowest, highest;
  };
  const Row rows[] = {
      {"drop file only: no bound", HandBack::DropFile, "DOOR32", -1, -kNoBound, kNoBound},
      {"launcher: the exact change", HandBack::SbbsLauncher, "DOORSYS", 0, -kNoBound, kNoBound},
      {"DOOR.SYS line 42: down to a credit of 0", HandBack::SbbsReadBack, "DOORSYS", 25, -25,
       kNoBound},
      {"DOOR.SYS credit 0: no deposit", HandBack::SbbsReadBack, "DOORSYS", 0, 0, kNoBound},
      {"DOOR.SYS without line 42: nothing moves", HandBack::SbbsReadBack, "DOORSYS", -1, 0, 0},
      {"MODUSER.DAT: credit unknown, withdrawals only", HandBack::SbbsReadBack, "DOOR32", -1, 0,
       kNoBound},
      {"MODUSER.DAT for CALLINFO.BBS", HandBack::SbbsReadBack, "WILDCAT", 7, 0, kNoBound},
      {"PCBOARD.SYS: read back without minutes", HandBack::SbbsReadBack, "PCB14", -1, 0, 0},
      {"DORINFO: read back without minutes", HandBack::SbbsReadBack, "RBBS", -1, 0, 0},
      {"local caller: no board", HandBack::SbbsReadBack, "LOCAL", -1, -kNoBound, kNoBound},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const NetBounds bounds = NetBoundsFor(row.handback, row.kind, row.credit);
    EXPECT_EQ(bounds.lowest, row.lowest);
    EXPECT_EQ(bounds.highest, row.highest);
  }
}

// The lines of a text file joined with CR LF.
std::string crlfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The board's files of a hand-back from what was read back, the session and
// the net change alone: the minutes the drop file gives are the caller's
// count and the change, the board's own file carries the change, and a
// read-back that is not of its kind gives no files at all.
TEST(BoardFiles, FromTheReadBackTheSessionAndTheNetChange) {
  const std::vector<std::string> door32 = {
      "0",  "-1", "38400", "Water Clock BBS", "2", "John Caller", "John Caller", "50",
      "40", "1",  "1"};
  std::vector<std::string> doorSys(52);
  for (std::size_t i = 0; i < doorSys.size(); ++i) doorSys[i] = "L" + std::to_string(i + 1);
  doorSys[0] = "COM0:";
  doorSys[18] = "40";
  doorSys[41] = "25";  // Synchronet's time credit
  struct Row {
    const char* name;
    const char* board;  // nullptr: none named
    const char* kind;
    const std::vector<std::string>* readBack;
    float minutesLeft;
    float netChange;
    std::vector<std::pair<std::size_t, std::string>> lines;  // 1-based, in the new drop file
    const char* ownFileName;
    std::string ownFile;
    bool refused;
  };
  const Row rows[] = {
      {"no board: the minutes in DOOR32.SYS",
       nullptr,
       "DOOR32",
       &door32,
       40,
       -10,
       {{9, "30"}},
       "",
       "",
       false},
      {"no change: the minutes as counted",
       nullptr,
       "DOOR32",
       &door32,
       37,
       0,
       {{9, "37"}},
       "",
       "",
       false},
      {"WWIV: seconds, and its record is written apart",
       "WWIV",
       "DOOR32",
       &door32,
       40,
       5,
       {{9, "2700"}},
       "",
       "",
       false},
      {"Synchronet: MODUSER.DAT carries the change",
       "SBBS",
       "DOOR32",
       &door32,
       40,
       -10,
       {{9, "30"}},
       "MODUSER.DAT",
       "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n-10\r\n",
       false},
      {"the launcher: CLEPSYRA.NET in seconds",
       "SBBSJS",
       "DOOR32",
       &door32,
       40,
       15,
       {{9, "55"}},
       "CLEPSYRA.NET",
       "900\r\n",
       false},
      {"Synchronet's DOOR.SYS: line 42 moves with the change",
       "SBBS",
       "DOORSYS",
       &doorSys,
       40,
       -10,
       {{19, " 30 "}, {42, "15"}},
       "",
       "",
       false},
      {"a read-back of another kind", "SBBS", "DOORSYS", &door32, 40, -10, {}, "", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DoorSession session;
    session.dropFileKind = row.kind;
    session.userName = "JOHN CALLER";
    if (row.board != nullptr) session.board = FindBoard(row.board);
    session.sbbsTimeCredit = dropfile::DoorSysTimeCredit(crlfLines(*row.readBack));
    const std::string readBack = crlfLines(*row.readBack);
    BoardFilesText files;
    files.ownFileName = "left over";
    const dropfile::Problem problem =
        NewBoardFiles({readBack, session, row.minutesLeft, row.netChange}, files);
    EXPECT_EQ(!problem.empty(), row.refused) << problem;
    if (row.refused) {
      EXPECT_EQ(files.ownFileName, "") << "a refused write-back makes no file of the board's";
      continue;
    }
    const dropfile::TextFile written = dropfile::SplitLines(files.dropFile);
    ASSERT_EQ(written.lines.size(), row.readBack->size());
    for (const auto& [number, text] : row.lines) EXPECT_EQ(written.lines[number - 1].text, text);
    EXPECT_EQ(files.ownFileName, row.ownFileName);
    EXPECT_EQ(files.ownFile, row.ownFile);
  }
}

// PCBOARD.SYS takes the door's minutes through its credit field, the change
// of the call and the hand-back's together; PCBoard 12 through the seconds
// left, never below 0 unless the board gave less.
TEST(BoardFiles, PcBoardCountsTheCallsChangesAndTheHandback) {
  std::string record(128, ' ');
  record.replace(0, 10, "-1 0-1 0  ");
  const auto int16At = [](const std::string& bytes, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) |
                                     static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  record[78] = 3;  // a credit of 3 minutes from the board
  record[79] = 0;
  const struct {
    const char* name;
    const char* kind;
    float timeAdjustment, minutesAtEntry, minutesLeft, netChange;
    int credit;     // PCB14: the credit field written
    float seconds;  // PCB12: the seconds field written
  } rows[] = {
      {"credit: the board's, the call's and the hand-back's", "PCB14", 5, 60, 45, -10, -2, 0},
      {"no hand-back: the call's change alone", "PCB14", 5, 60, 45, 0, 8, 0},
      {"PCBoard 12: the minutes and the change in seconds", "PCB12", 0, 60, 45, -10, 0, 2100},
      {"PCBoard 12: a deposit of all leaves 0", "PCB12", 0, 60, 5, -5, 0, 0},
      {"PCBoard 12: the board's own figure below 0 stays", "PCB12", 0, -60, -60, 0, 0, -3600},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DoorSession session;
    session.dropFileKind = row.kind;
    session.timeAdjustment = row.timeAdjustment;
    session.minutesAtEntry = row.minutesAtEntry;
    BoardFilesText files;
    ASSERT_EQ(NewBoardFiles({record, session, row.minutesLeft, row.netChange}, files), "");
    ASSERT_EQ(files.dropFile.size(), record.size());
    if (DropKindIs(row.kind, DropKind::Pcb14)) {
      EXPECT_EQ(int16At(files.dropFile, 78), row.credit);
    } else {
      EXPECT_EQ(dropfile::SingleValue(std::string_view(files.dropFile).substr(76, 4)), row.seconds);
    }
    EXPECT_EQ(files.ownFileName, "");
  }
}

class HandbackTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ResetHandback(door_);
  }
  void TearDown() override {
    ResetHandback(door_);
    SessionTest::TearDown();
  }

  // Synchronet's 52-line DOOR.SYS: the local fixture's 31 lines, then lines
  // 32 to 52 with the time credit on line 42.
  void writeSbbsDoorSys(const std::string& credit) {
    writeLocalDoorSys("1");
    std::ofstream out(dir_ / "DOOR.SYS", std::ios::binary | std::ios::app);
    for (int line = 32; line <= 52; ++line) {
      out << (line == 42 ? credit : line == 23 ? "" : "L" + std::to_string(line)) << "\r\n";
    }
  }
  // DOOR32.SYS of a local caller with 40 minutes.
  void writeDoor32() {
    writeFile("x.cfg", {"DOOR32.SYS", "Water Clock BBS", "Sam", "Keeper", "04:00 30"});
    writeFile("DOOR32.SYS", {"0", "-1", "38400", "Water Clock BBS", "2", "John Caller",
                             "John Caller", "50", "40", "1", "1"});
  }
  void start(const std::string& tail) {
    DoorStart(tail);
    door().closingColor1 = -1;
  }
  std::vector<std::string> lines(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line);
    }
    return out;
  }
  std::string bytes(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }
  // Every file of the directory (no temporary left behind).
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // An empty directory and a new session for the next row of a table.
  void fresh() {
    dosfile::closeAllFiles();
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      std::filesystem::remove_all(entry.path());
    resetDoorSession();
    ResetHandback(door_);
  }

  int takeBacks_ = 0;
  std::function<bool()> countingTakeBack() {
    return [this] {
      ++takeBacks_;
      return true;
    };
  }
};

TEST_F(HandbackTest, SbbsDoorSysCarriesTheCreditOnLine42AndLeavesTheRecordLines) {
  writeSbbsDoorSys("25");
  const std::vector<std::string> before = lines("DOOR.SYS");
  start("x.cfg BOARD=SBBS");
  EXPECT_EQ(door().sbbsTimeCredit, 25);
  EXPECT_EQ(BoardNetBounds(door()).lowest, -25);
  ASSERT_TRUE(PrepareHandback(door_, -10));
  CommitHandback(door_, -10, countingTakeBack());
  RunClosingSteps(door_, ClosingLinesOf(door()));
  const std::vector<std::string> after = lines("DOOR.SYS");
  ASSERT_EQ(after.size(), 52u);
  EXPECT_EQ(after[41], "15") << "line 42: digits alone, the absolute credit";
  for (int line : {15, 23, 25, 29, 30}) EXPECT_EQ(after[line - 1], before[line - 1]) << line;
  EXPECT_EQ(after[18], " 30 ") << "the minutes left move too";
  EXPECT_EQ(takeBacks_, 0);
  EXPECT_EQ(files(), (std::vector<std::string>{"DOOR.SYS", "x.cfg"}));
}

TEST_F(HandbackTest, WithoutABoardDoorSysIsWrittenAsAlways) {
  writeSbbsDoorSys("25");
  const std::vector<std::string> before = lines("DOOR.SYS");
  start("x.cfg");
  ASSERT_TRUE(PrepareHandback(door_, -10));
  CommitHandback(door_, -10, countingTakeBack());
  RunClosingSteps(door_, ClosingLinesOf(door()));
  const std::vector<std::string> after = lines("DOOR.SYS");
  EXPECT_EQ(after[41], "25");
  EXPECT_EQ(after[14], " 10 ") << "the level in the door's own number form";
  EXPECT_EQ(files(), (std::vector<std::string>{"DOOR.SYS", "x.cfg"}));
}

TEST_F(HandbackTest, TheBoardsOwnFileForEachChannel) {
  struct Row {
    const char* name;
    const char* board;
    float netChange;
    const char* file;
    const char* content;
  };
  const Row rows[] = {
      {"MODUSER.DAT: a withdrawal of 5", "SBBS", 5, "MODUSER.DAT",
       "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n5\r\n"},
      {"CLEPSYRA.NET: a deposit of 10 in seconds", "SBBSJS", -10, "CLEPSYRA.NET", "-600\r\n"},
      {"CLEPSYRA.NET: nothing moved", "SBBSJS", 0, "CLEPSYRA.NET", "0\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh();
    writeDoor32();
    start(std::string("x.cfg BOARD=") + row.board);
    ASSERT_TRUE(PrepareHandback(door_, row.netChange));
    CommitHandback(door_, row.netChange, countingTakeBack());
    RunClosingSteps(door_, ClosingLinesOf(door()));
    EXPECT_EQ(bytes(row.file), row.content);
    EXPECT_EQ(lines("DOOR32.SYS")[8], std::to_string(40 + static_cast<int>(row.netChange)));
    std::vector<std::string> expected{"DOOR32.SYS", row.file, "x.cfg"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files(), expected);
  }
}

// The sysop took minutes during the call, and the save gave the caller only
// 2 of the 5 he withdrew: the board gets what the account holds.
TEST_F(HandbackTest, TheBoardGetsWhatTheSaveApplied) {
  writeDoor32();
  start("x.cfg BOARD=SBBSJS");
  ASSERT_TRUE(PrepareHandback(door_, 5));
  CommitHandback(door_, 2, countingTakeBack());
  EXPECT_EQ(MinutesLeft(), 42);
  RunClosingSteps(door_, ClosingLinesOf(door()));
  EXPECT_EQ(bytes("CLEPSYRA.NET"), "120\r\n");
  EXPECT_EQ(lines("DOOR32.SYS")[8], "42");
  EXPECT_EQ(takeBacks_, 0);
}

TEST_F(HandbackTest, AnUncommittedSaveHandsNothingBack) {
  writeDoor32();
  start("x.cfg BOARD=SBBSJS");
  ASSERT_TRUE(PrepareHandback(door_, -10));
  EXPECT_EQ(MinutesLeft(), 30);
  // The session ends before the save went through (a failure in it).
  RunClosingSteps(door_, ClosingLinesOf(door()));
  EXPECT_FALSE(exists("CLEPSYRA.NET"));
  EXPECT_EQ(lines("DOOR32.SYS")[8], "40");
  EXPECT_EQ(files(), (std::vector<std::string>{"DOOR32.SYS", "x.cfg"}));
}

TEST_F(HandbackTest, CancelledSaveGivesTheTimeBack) {
  writeSbbsDoorSys("25");
  start("x.cfg BOARD=SBBS");
  ASSERT_TRUE(PrepareHandback(door_, -10));
  CancelHandback(door_);
  EXPECT_EQ(MinutesLeft(), 40);
  RunClosingSteps(door_, ClosingLinesOf(door()));
  EXPECT_EQ(lines("DOOR.SYS")[41], "25");
}

// The door may not create files beside the board's, or the board's own file:
// found before the save, so the caller keeps his time and the account is not
// saved.
const char* refusedName = nullptr;  // new files whose path holds this are refused
int refusingOpen(const char* path, int flags, mode_t mode) {
  if ((flags & O_CREAT) != 0 && std::strstr(path, refusedName) != nullptr) {
    errno = EACCES;
    return -1;
  }
  return ::open(path, flags, mode);
}

TEST_F(HandbackTest, ABoardFileThatCannotBeWrittenStopsTheSave) {
  struct Row {
    const char* name;
    const char* board;  // empty: no BOARD=
    const char* refused;
  };
  const Row rows[] = {
      {"no board, no new drop file", "", "DOOR32"},
      {"SBBS, no new drop file", "SBBS", "DOOR32"},
      {"SBBS, no MODUSER.DAT", "SBBS", "MODUSER"},
      {"SBBSJS, no CLEPSYRA.NET", "SBBSJS", "CLEPSYRA"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fresh();
    writeDoor32();
    start(*row.board == '\0' ? "x.cfg" : std::string("x.cfg BOARD=") + row.board);
    {
      dosfile::ScopedFileSyscalls faults{TheDoor().files};
      refusedName = row.refused;
      faults->open = refusingOpen;
      EXPECT_FALSE(PrepareHandback(door_, 5));
    }
    EXPECT_EQ(MinutesLeft(), 40);
    RunClosingSteps(door_, ClosingLinesOf(door()));
    EXPECT_EQ(lines("DOOR32.SYS")[8], "40");
    EXPECT_EQ(files(), (std::vector<std::string>{"DOOR32.SYS", "x.cfg"}));
  }
}

// After the save the drop file cannot be put in place (here a directory has
// taken its name). Where the board reads its minutes from a file of its own
// (MODUSER.DAT, CLEPSYRA.NET), that file is in place first and the save
// stands; where it reads the drop file, the save is taken back.
TEST_F(HandbackTest, ADropFileThatCannotBePutInPlace) {
  struct Row {
    const char* board;
    const char* ownFile;  // "" where the drop file carries the minutes
  };
  for (const Row row :
       {Row{"SBBS", "MODUSER.DAT"}, Row{"SBBSJS", "CLEPSYRA.NET"}, Row{"NONE", ""}}) {
    SCOPED_TRACE(row.board);
    fresh();
    writeDoor32();
    start(std::string(row.board) == "NONE" ? "x.cfg" : std::string("x.cfg BOARD=") + row.board);
    ASSERT_TRUE(PrepareHandback(door_, 5));
    CommitHandback(door_, 5, countingTakeBack());
    std::filesystem::remove(dir_ / "DOOR32.SYS");
    std::filesystem::create_directory(dir_ / "DOOR32.SYS");
    std::filesystem::create_directory(dir_ / "DOOR32.SYS" / "inside");
    const int before = takeBacks_;
    const bool stands = *row.ownFile != '\0';
    RunClosingSteps(door_, ClosingLinesOf(door()));
    EXPECT_EQ(takeBacks_, before + (stands ? 0 : 1));
    if (stands) {
      EXPECT_TRUE(exists(row.ownFile));
    }
    EXPECT_EQ(MinutesLeft(), stands ? 45 : 40);
    RunClosingSteps(
        door_,
        ClosingLinesOf(door()));  // a second pass (another end while closing) does nothing more
    EXPECT_EQ(takeBacks_, before + (stands ? 0 : 1));
    std::filesystem::remove_all(dir_ / "DOOR32.SYS");
    std::filesystem::remove(dir_ / "MODUSER.DAT");
    std::filesystem::remove(dir_ / "CLEPSYRA.NET");
  }
}

// WWIV 5: the caller's record in user.lst is checked before the save and
// changed after it; a record that is not his stops the save, one that is
// gone by then takes the save back, and nothing moves without the save.
class WwivHandbackTest : public HandbackTest {
 protected:
  // WWIV's DOOR.SYS (the local fixture, user 17, then WWIV's lines 32 to 52
  // with DATADIR on line 33) and a user.lst whose record 17 is the caller's.
  void writeWwiv(const char* recordName) {
    writeLocalDoorSys("1");
    std::filesystem::create_directory(dir_ / "data");
    {
      std::ofstream out(dir_ / "DOOR.SYS", std::ios::binary | std::ios::app);
      for (int line = 32; line <= 52; ++line)
        out << (line == 33 ? (dir_ / "data").string() : "L" + std::to_string(line)) << "\n";
    }
    std::string users(18 * 1024, 'x');
    users.replace(17 * 1024, 31,
                  std::string(recordName).append(31 - std::strlen(recordName), '\0'));
    users.replace(17 * 1024 + 872, 4, dropfile::SingleBytes(30));
    std::ofstream(dir_ / "data" / "user.lst", std::ios::binary) << users;
    users_ = users;
    start("x.cfg BOARD=WWIV");
  }
  float extraTime() const {
    return dropfile::SingleValue(bytes("data/user.lst").substr(17 * 1024 + 872, 4));
  }
  std::string users_;
};

TEST_F(WwivHandbackTest, TheSavedChangeReachesTheCallersRecord) {
  writeWwiv("JOHN CALLER");
  ASSERT_TRUE(PrepareHandback(door_, -10));
  EXPECT_EQ(bytes("data/user.lst"), users_) << "nothing written before the save";
  CommitHandback(door_, -10, countingTakeBack());
  RunClosingSteps(door_, ClosingLinesOf(door()));
  EXPECT_EQ(extraTime(), 30 - 600);
  EXPECT_EQ(takeBacks_, 0);
  EXPECT_EQ(lines("DOOR.SYS")[18], " 30 ");
}

TEST_F(WwivHandbackTest, NotTheCallersRecordStopsTheSave) {
  writeWwiv("SOMEONE ELSE");
  EXPECT_FALSE(PrepareHandback(door_, -10));
  EXPECT_EQ(MinutesLeft(), 40);
  RunClosingSteps(door_, ClosingLinesOf(door()));
  EXPECT_EQ(bytes("data/user.lst"), users_);
  EXPECT_EQ(lines("DOOR.SYS")[18], " 40 ");
}

TEST_F(WwivHandbackTest, ARecordGoneAfterTheSaveTakesTheSaveBack) {
  writeWwiv("JOHN CALLER");
  ASSERT_TRUE(PrepareHandback(door_, 5));
  CommitHandback(door_, 5, countingTakeBack());
  const std::string shorter = users_.substr(0, 17 * 1024);
  std::ofstream(dir_ / "data" / "user.lst", std::ios::binary | std::ios::trunc) << shorter;
  RunClosingSteps(door_, ClosingLinesOf(door()));
  EXPECT_EQ(takeBacks_, 1);
  EXPECT_EQ(MinutesLeft(), 40);
  EXPECT_EQ(bytes("data/user.lst"), shorter);
  EXPECT_EQ(lines("DOOR.SYS")[18], "40") << "the board's drop file as it was";
}

TEST_F(WwivHandbackTest, AnUncommittedSaveMovesNothing) {
  writeWwiv("JOHN CALLER");
  ASSERT_TRUE(PrepareHandback(door_, 5));
  RunClosingSteps(door_, ClosingLinesOf(door()));
  EXPECT_EQ(bytes("data/user.lst"), users_);
}

}  // namespace
