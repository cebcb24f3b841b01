// The system services: OpenFile's mode letters, sharing and missing-file
// report, find-first's disk transfer area, the attribute helper and the
// multitasker answers. Faults these catch: a missing settings file opened
// anyway (or reported as a run-time error), a lower-case mode letter that
// opens or creates a file, sharing used on a single-node door, a blink
// colour that loses its blink bit.
#include "sys/sys.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files/dos_files.h"
#include "tests/platform/files/scratch_dir.h"

namespace {

int reports = 0;
void countReport() {
  ++reports;
}

class OpenFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reports = 0;
    sys.SetMissingFileReporter(countReport);
  }
  // OpenFile of a door that does not run in network mode.
  OpenedFile open(std::string_view name, std::string_view mode, int share, int recordLength) {
    return sys.OpenFile(name, mode, share, recordLength, false);
  }
  ScratchDir dir;
  dosfile::FileTable files;  // after dir: its files close before the directory goes
  SystemServices sys{files};
};

TEST_F(OpenFileTest, MissingInputFileIsReportedAndOpensNothing) {
  const OpenedFile opened = open(dir.path("Clepsyra.shr"), "I", 0, 0);
  EXPECT_EQ(opened.number, -1);
  EXPECT_EQ(opened.code,
            dosfile::FileCode::Ok);  // not a run-time error: the first read then fails with 52
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(files.lowestFreeFileNumber(), 1);
  std::string line;
  EXPECT_EQ(files.readLine(-1, line), dosfile::FileCode::BadFileNumber);
  EXPECT_FALSE(dir.exists("Clepsyra.shr"));
}

TEST_F(OpenFileTest, InputOnAPathWithMissingDirectoryIsARunTimeError) {
  // Find-first says 3 there, which counts as present; the open then fails.
  const auto [number, code] = open(dir.path("nodir/Clepsyra.shr"), "I", 0, 0);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(code, dosfile::FileCode::PathNotFound);
  EXPECT_EQ(reports, 0);
  EXPECT_FALSE(files.isOpen(number));
}

TEST_F(OpenFileTest, InputReadsAnExistingFileInAnyCase) {
  dir.write("Clepsyra.shr", "2 nodes\r\n");
  const auto [number, code] = open(dir.path("CLEPSYRA.SHR"), "I", 0, 0);
  ASSERT_EQ(code, dosfile::FileCode::Ok);
  std::string line;
  EXPECT_EQ(files.readLine(number, line), dosfile::FileCode::Ok);
  EXPECT_EQ(line, "2 nodes");
}

struct CreateCase {
  const char* label;
  const char* mode;
  bool opens;
};

class OpenFileModes : public OpenFileTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(OpenFileModes, CreateOnlyWithTheFiveLetters) {
  const CreateCase& row = GetParam();
  const auto [number, code] = open(dir.path("Clepsyra.dat"), row.mode, 0, 56);
  EXPECT_EQ(number, 1);  // the number comes back even when nothing was opened
  EXPECT_EQ(code, dosfile::FileCode::Ok);
  EXPECT_EQ(files.isOpen(number), row.opens);
  EXPECT_EQ(dir.exists("Clepsyra.dat"), row.opens);
  EXPECT_EQ(reports, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Letters, OpenFileModes,
    ::testing::Values(CreateCase{"output", "O", true}, CreateCase{"append", "A", true},
                      CreateCase{"random", "R", true}, CreateCase{"binary", "B", true},
                      CreateCase{"lower_case_random", "r", false},
                      CreateCase{"lower_case_output", "o", false},
                      CreateCase{"two_letters", "RB", false}, CreateCase{"empty", "", false}),
    [](const ::testing::TestParamInfo<CreateCase>& info) { return info.param.label; });

TEST_F(OpenFileTest, RandomUsesItsRecordLength) {
  const auto [number, code] = open(dir.path("Clepsyra.dat"), "R", 0, 56);
  ASSERT_EQ(code, dosfile::FileCode::Ok);
  EXPECT_EQ(files.putRecord(number, 2, "x"), dosfile::FileCode::Ok);
  EXPECT_EQ(dir.read("Clepsyra.dat").size(), 112u);
}

// Sharing is used only when asked for and the door runs in network mode; it
// shows in whether another node's lock stops a read.
TEST_F(OpenFileTest, SharingNeedsShareOneAndNetworkMode) {
  dir.write("Clepsyra.dat", std::string(112, 'a'));
  const int holder = open(dir.path("Clepsyra.dat"), "R", 0, 56).number;
  ASSERT_EQ(files.lockRecords(holder, 2, 2), dosfile::FileCode::Ok);
  sys.SetShareRetry(0, 0);

  struct Row {
    const char* label;
    float networkMode;
    int share;
    dosfile::FileCode readCode;
  };
  for (const Row& row : {Row{"share_1_network_0", 0, 1, dosfile::FileCode::Ok},
                         Row{"share_0_network_1", 1, 0, dosfile::FileCode::Ok},
                         Row{"share_1_network_1", 1, 1, dosfile::FileCode::PermissionDenied}}) {
    SCOPED_TRACE(row.label);
    const auto [number, code] =
        sys.OpenFile(dir.path("Clepsyra.dat"), "R", row.share, 56, row.networkMode == 1);
    ASSERT_EQ(code, dosfile::FileCode::Ok);
    std::string bytes;
    EXPECT_EQ(files.getRecord(number, 2, bytes), row.readCode);
    files.closeFile(number);
  }
}

TEST_F(OpenFileTest, AFullTableGives67) {
  dir.write("f", "");
  while (files.lowestFreeFileNumber() != 0) ASSERT_GT(open(dir.path("f"), "I", 0, 0).number, 0);
  const OpenedFile full = open(dir.path("f"), "I", 0, 0);
  EXPECT_EQ(full.number, 0);
  EXPECT_EQ(full.code, dosfile::FileCode::TooManyFiles);
}

TEST(FindFirstService, AnswersAndFillsTheTransferArea) {
  ScratchDir dir;
  dosfile::FileTable files;
  SystemServices sys(files);
  dir.write("Lockfile.dat", std::string(70000, 'x'));
  dosfile::FindData data;
  // Callers append a NUL to the name, as DOS wants it.
  EXPECT_EQ(dosfile::codeNumber(sys.FindFirst(dir.path("LOCKFILE.DAT") + '\0', 63, data)), 0);
  EXPECT_EQ(dosfile::codeNumber(sys.FindFirst(dir.path("missing.dat") + '\0', 63, data)), 2);
  EXPECT_EQ(dosfile::codeNumber(sys.FindFirst(dir.path("nodir/missing.dat") + '\0', 63, data)), 3);
  EXPECT_EQ(dosfile::codeNumber(sys.FindFirst(dir.path("*.none"), 63, data)), 18);

  std::string dta(45, ' ');
  int result = -1;
  sys.FindFirst(dir.path("lockfile.dat") + '\0', 63, dta, result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(dta.size(), 45u);
  EXPECT_EQ(static_cast<unsigned char>(dta[0x15]), dosfile::kAttrArchive);
  auto byte = [&](std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(dta[i]));
  };
  EXPECT_EQ(byte(0x1a) | byte(0x1b) << 8 | byte(0x1c) << 16 | byte(0x1d) << 24, 70000u);
  EXPECT_EQ(std::string(dta.c_str() + 0x1e), "Lockfile.dat");

  std::string untouched(45, ' ');
  sys.FindFirst(dir.path("missing.dat"), 63, untouched, result);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(untouched, std::string(45, ' '));
}

TEST(MakeAttrHelper, ForegroundBackgroundAndBlink) {
  struct Row {
    int fg, bg, attribute;
  };
  for (const Row& row : {Row{14, 1, 0x1e}, Row{30, 1, 0x9e}, Row{7, 0, 0x07}, Row{16, 0, 0x80},
                         Row{15, 7, 0x7f}, Row{31, 7, 0xff}}) {
    SCOPED_TRACE(std::to_string(row.fg) + " on " + std::to_string(row.bg));
    EXPECT_EQ(MakeAttr(row.fg, row.bg), row.attribute);
  }
}

TEST(SharingAndMultitasker, LinuxAnswers) {
  int flag = 0;
  ShareInstalled(flag);
  EXPECT_EQ(flag, -1);
  EXPECT_EQ(DvVersion(), 0);
  int major = 9, minor = 9;
  EXPECT_EQ(DvVideoSegment(major, minor), 0);
  EXPECT_EQ(major, 0);
  EXPECT_EQ(minor, 0);
}

}  // namespace
