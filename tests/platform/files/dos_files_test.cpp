// The file table, text lines, records, forced system-call failures and
// find-first. Faults these catch: a sysop's LF-only settings file read as one
// line, a lost last line, a record read past the end that shifts fields, a
// full disk reported as success, a second close after EINTR, find-first
// answering "missing" for a missing directory (which callers count as there).
#include "platform/files/dos_files.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/files_faults.h"
#include "tests/platform/files/scratch_dir.h"

namespace {

using namespace dosfile;

// Drives a FileTable against real files in a scratch directory, with a fresh pair for each test. A
// test opens files by number, reads, writes or searches through the table, then compares the codes
// returned, the bytes handed back and what is left on disk. Failures that a disk does not give on
// demand come from replacing an entry in the table's own set of system calls, which must happen
// before the call meant to fail. The replacements are plain function pointers, so a fake that has
// to remember something keeps it in a static variable. The pause test at the end needs no table,
// only its own copy of the calls.
class DosFiles : public ::testing::Test {
 protected:
  // Opens path under the lowest free number; fails the test on an error.
  int open(const std::string& name, OpenMode mode, int recordLength = 0, bool shared = false) {
    int number = files.lowestFreeFileNumber();
    // An EXPECT, unlike an ASSERT, is allowed in a function that returns a value; the number
    // therefore comes back even when the open failed.
    EXPECT_EQ(files.openFile(number, dir.path(name), mode, recordLength, shared), FileCode::Ok)
        << name;
    return number;
  }
  ScratchDir dir;
  FileTable files;  // after dir: its files close before the directory goes
};

TEST_F(DosFiles, NumbersAreTheLowestFreeAndRunOutWith67) {
  dir.write("a", "");
  int first = open("a", OpenMode::Input);
  int second = open("a", OpenMode::Input);
  int third = open("a", OpenMode::Input);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(third, 3);
  EXPECT_EQ(files.closeFile(second), FileCode::Ok);
  // Numbers 1 and 3 are still taken, so the gap left by the close is handed out before 4.
  EXPECT_EQ(files.lowestFreeFileNumber(), 2);
  // A closed number is no longer a file, so closing it again is refused instead of passing as a
  // harmless repeat.
  EXPECT_EQ(files.closeFile(second), FileCode::BadFileNumber);
  EXPECT_EQ(files.openFile(first, dir.path("a"), OpenMode::Input, 0, false),
            FileCode::FileAlreadyOpen);
  EXPECT_EQ(files.openFile(kMaxFileNumber + 1, dir.path("a"), OpenMode::Input, 0, false),
            FileCode::BadFileNumber);

  while (files.lowestFreeFileNumber() != 0) open("a", OpenMode::Input);
  // With every number taken, lowestFreeFileNumber gives 0, and openFile answers 0 with
  // TooManyFiles, not BadFileNumber. A caller can pass the result straight on and still learn the
  // real reason.
  EXPECT_EQ(files.openFile(files.lowestFreeFileNumber(), dir.path("a"), OpenMode::Input, 0, false),
            FileCode::TooManyFiles);
}

TEST_F(DosFiles, OpenFailuresCarryTheirCodes) {
  dir.mkdir("Sub");
  EXPECT_EQ(files.openFile(1, dir.path("missing.txt"), OpenMode::Input, 0, false),
            FileCode::FileNotFound);
  // The system reports the same ENOENT for a missing file and a missing directory, so the table
  // has to find out which part of the path is absent to give this code.
  EXPECT_EQ(files.openFile(1, dir.path("nodir/missing.txt"), OpenMode::Input, 0, false),
            FileCode::PathNotFound);
  // A Random open creates a missing file, so here only the absent directory can be at fault.
  EXPECT_EQ(files.openFile(1, dir.path("nodir/new.dat"), OpenMode::Random, 56, false),
            FileCode::PathNotFound);
  EXPECT_EQ(files.openFile(1, dir.path("Sub"), OpenMode::Input, 0, false),
            FileCode::PathFileAccess);
  // All the opens above used number 1. Had a failed one kept it, the next would have answered
  // FileAlreadyOpen.
  EXPECT_FALSE(files.isOpen(1));
}

struct LinesCase {
  const char* label;
  std::string content;
  std::vector<std::string> lines;
};

// Joins the fixture to the rows, so each row is read through its own table from its own directory.
class TextLines : public DosFiles, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(TextLines, ReadAsTheSysopWroteThem) {
  const LinesCase& row = GetParam();
  dir.write("text", row.content);
  int number = open("text", OpenMode::Input);
  std::vector<std::string> got;
  std::string line;
  // atEnd has to turn true before a read fails, also at a Ctrl-Z with bytes behind it: in
  // "one\x1agarbage" it must be true right after "one".
  while (!files.atEnd(number)) {
    // ASSERT leaves the loop at the first failed read; with EXPECT, a read that fails without
    // reaching the end would repeat for ever.
    ASSERT_EQ(files.readLine(number, line), FileCode::Ok);
    got.push_back(line);
  }
  EXPECT_EQ(got, row.lines);
  // Reading on after the last line is an error, not an empty line. The empty file gets here
  // without a single turn of the loop.
  EXPECT_EQ(files.readLine(number, line), FileCode::InputPastEnd);
}

const std::string kLongLine(5000, 'x');  // longer than one read-ahead

// A CR is dropped only before an LF or as the very last byte: "two\r" gives "two", but "a\rb"
// stays whole. In "one\r\n\r\n\nfour\r\n" the second CRLF and the lone LF each end an empty line.
// The escape \x1a takes in every hex digit that follows, so text placed straight after it must not
// begin with 0-9 or a-f; "garbage" begins with g.
INSTANTIATE_TEST_SUITE_P(
    Endings, TextLines,
    ::testing::Values(
        LinesCase{"crlf", "one\r\ntwo\r\n", {"one", "two"}},
        LinesCase{"lf_alone", "one\ntwo\n", {"one", "two"}},
        LinesCase{"last_line_without_end", "one\r\ntwo", {"one", "two"}},
        LinesCase{"last_line_cr_only", "one\r\ntwo\r", {"one", "two"}},
        LinesCase{"empty_lines_kept", "one\r\n\r\n\nfour\r\n", {"one", "", "", "four"}},
        LinesCase{"empty_file", "", {}},
        LinesCase{"ctrl_z_ends_text", "one\r\ntwo\r\n\x1a", {"one", "two"}},
        LinesCase{"ctrl_z_after_last_line", "one\x1agarbage\r\n", {"one"}},
        LinesCase{"line_across_read_ahead", kLongLine + "\r\nend", {kLongLine, "end"}},
        LinesCase{"cr_inside_line_kept", "a\rb\r\n", {"a\rb"}}),
    [](const ::testing::TestParamInfo<LinesCase>& info) { return info.param.label; });

TEST_F(DosFiles, WrittenLinesEndInCrLfAndAppendAdds) {
  int number = open("out.txt", OpenMode::Output);
  EXPECT_EQ(files.writeLine(number, "first"), FileCode::Ok);
  // writeText adds no line end, so the file stops in the middle of a line when it is closed.
  EXPECT_EQ(files.writeText(number, "no end"), FileCode::Ok);
  files.closeFile(number);
  number = open("out.txt", OpenMode::Append);
  // The empty line written after the reopen supplies only CR LF, which completes "no end" and
  // leaves no blank line. This shows that Append starts at the exact last byte.
  EXPECT_EQ(files.writeLine(number, ""), FileCode::Ok);
  EXPECT_EQ(files.writeLine(number, "third"), FileCode::Ok);
  files.closeFile(number);
  EXPECT_EQ(dir.read("out.txt"), "first\r\nno end\r\nthird\r\n");

  number = open("out.txt", OpenMode::Output);  // Output empties the file
  files.closeFile(number);
  EXPECT_EQ(dir.read("out.txt"), "");
}

TEST_F(DosFiles, ModesRefuseTheOtherKindsOfAccess) {
  dir.write("t", "line\r\n");
  int input = open("t", OpenMode::Input);
  int output = open("u", OpenMode::Output);
  // Only "t" exists beforehand; the Output and Random opens create "u" and "r" themselves.
  int random = open("r", OpenMode::Random, 4);
  std::string bytes;
  EXPECT_EQ(files.writeLine(input, "x"), FileCode::BadFileMode);
  EXPECT_EQ(files.getRecord(input, 1, bytes), FileCode::BadFileMode);
  EXPECT_EQ(files.readLine(output, bytes), FileCode::BadFileMode);
  // Random files are read by record only, so even a mode that permits reading refuses readLine.
  EXPECT_EQ(files.readLine(random, bytes), FileCode::BadFileMode);
  EXPECT_EQ(files.lockRecords(input, 1, 1), FileCode::BadFileMode);
  // 77 was never opened. The number is checked before the mode, since without an open file there
  // is no mode to refuse.
  EXPECT_EQ(files.readLine(77, bytes), FileCode::BadFileNumber);
  EXPECT_EQ(files.putRecord(77, 1, "x"), FileCode::BadFileNumber);
}

TEST_F(DosFiles, RecordsSitAtTheirOffsets) {
  int number = open("Clepsyra.dat", OpenMode::Random, 56);
  // 8 letters and 48 spaces fill the 56-byte record exactly, so this write needs no padding.
  std::string header = "DATABASE" + std::string(48, ' ');
  EXPECT_EQ(files.putRecord(number, 1, header), FileCode::Ok);
  // Record n starts at (n - 1) * 56, so this one covers bytes 112 to 167. The 5 letters are
  // followed by 51 NULs, which keeps the file a whole number of records long.
  EXPECT_EQ(files.putRecord(number, 3, "short"), FileCode::Ok);  // padded; record 2 becomes a hole
  long length = 0;
  EXPECT_EQ(files.fileLength(number, length), FileCode::Ok);
  EXPECT_EQ(length, 3 * 56);

  std::string bytes;
  EXPECT_EQ(files.getRecord(number, 1, bytes), FileCode::Ok);
  EXPECT_EQ(bytes, header);
  EXPECT_EQ(files.getRecord(number, 3, bytes), FileCode::Ok);
  EXPECT_EQ(bytes, "short" + std::string(51, '\0'));
  // Bytes 56 to 111 were never written; the file system reads such a gap as zeros.
  EXPECT_EQ(files.getRecord(number, 2, bytes), FileCode::Ok);
  EXPECT_EQ(bytes, std::string(56, '\0'));
  // Past the end: a whole record of NULs, no failure, as BASIC's GET gives.
  EXPECT_EQ(files.getRecord(number, 9, bytes), FileCode::Ok);
  EXPECT_EQ(bytes, std::string(56, '\0'));

  // Records count from 1. Number 0 would give the offset -56, so it is refused before any read or
  // write.
  EXPECT_EQ(files.getRecord(number, 0, bytes), FileCode::BadRecordNumber);
  EXPECT_EQ(files.getRecord(number, -4, bytes), FileCode::BadRecordNumber);
  EXPECT_EQ(files.putRecord(number, 0, header), FileCode::BadRecordNumber);
  // 57 bytes do not fit in 56. Writing them all would change the first byte of record 3, and
  // cutting them would lose data unnoticed, so the whole write is refused.
  EXPECT_EQ(files.putRecord(number, 2, header + "!"), FileCode::FieldOverflow);
  EXPECT_EQ(files.fileLength(number, length), FileCode::Ok);
  EXPECT_EQ(length, 3 * 56);  // the refused writes wrote nothing
}

TEST_F(DosFiles, BinaryBytesAndRemove) {
  int number = open("PCBOARD.SYS", OpenMode::Binary);
  EXPECT_EQ(files.writeBytes(number, 0, "ABCDEF"), FileCode::Ok);
  // Offsets count from 0, unlike record numbers. The two bytes replace "CD" in place and the file
  // becomes "ABcdEF", neither longer nor cut off after them.
  EXPECT_EQ(files.writeBytes(number, 2, "cd"), FileCode::Ok);
  std::string bytes;
  EXPECT_EQ(files.readBytes(number, 1, 4, bytes), FileCode::Ok);
  EXPECT_EQ(bytes, "BcdE");
  // Ten bytes are asked for and two remain. readBytes returns just those with Ok, whereas
  // getRecord fills up with NULs.
  EXPECT_EQ(files.readBytes(number, 4, 10, bytes), FileCode::Ok);  // short at the end
  EXPECT_EQ(bytes, "EF");
  files.closeFile(number);
  // The file was created in capitals; removal has to find it by a name in another case, as DOS
  // would.
  EXPECT_EQ(files.removeFile(dir.path("pcboard.sys")), FileCode::Ok);
  EXPECT_FALSE(dir.exists("PCBOARD.SYS"));
  EXPECT_EQ(files.removeFile(dir.path("pcboard.sys")), FileCode::FileNotFound);
  EXPECT_EQ(files.removeFile(dir.path("nodir/x")), FileCode::PathNotFound);
}

// Forced failures: the door must see the failure code, never a success.
struct FaultCase {
  const char* label;
  // Replaces one system call. Being a plain function pointer, it accepts only lambdas that capture
  // nothing.
  void (*inject)(FileSyscalls&);
  // Runs the scenario on file number 1 of a new table and returns the first code that is not Ok.
  FileCode (*act)(FileTable&, const ScratchDir&);
  FileCode code;
};

// Imitates a failing system call, which returns -1 and leaves its reason in errno. It returns int,
// so fakes for calls that return ssize_t must spell out that type to match the pointer.
int failWith(int error) {
  errno = error;
  return -1;
}

FileCode writeLineToNew(FileTable& files, const ScratchDir& dir) {
  FileCode code = files.openFile(1, dir.path("out"), OpenMode::Output, 0, false);
  // A failed open passes its own code on, which lets the same scenario serve the open faults too.
  // The disk-full row expects the code from writeLine itself, so text may not wait unwritten until
  // the close.
  return code != FileCode::Ok ? code : files.writeLine(1, "text");
}
FileCode putRecordToNew(FileTable& files, const ScratchDir& dir) {
  FileCode code = files.openFile(1, dir.path("rec"), OpenMode::Random, 56, false);
  return code != FileCode::Ok ? code : files.putRecord(1, 1, "x");
}
FileCode readLineOfExisting(FileTable& files, const ScratchDir& dir) {
  // The fault is already in place here, but it sits in the table's calls, so the scratch file is
  // still written normally.
  dir.write("in", "line\r\n");
  FileCode code = files.openFile(1, dir.path("in"), OpenMode::Input, 0, false);
  std::string line;
  return code != FileCode::Ok ? code : files.readLine(1, line);
}
FileCode getRecordOfExisting(FileTable& files, const ScratchDir& dir) {
  dir.write("rec", std::string(56, 'r'));
  FileCode code = files.openFile(1, dir.path("rec"), OpenMode::Random, 56, false);
  std::string bytes;
  return code != FileCode::Ok ? code : files.getRecord(1, 1, bytes);
}

FileCode syncWrittenRecord(FileTable& files, const ScratchDir& dir) {
  // Only fsync is replaced in the rows that use this, so the write succeeds and the code they
  // expect can come from nowhere but syncFile.
  const FileCode code = putRecordToNew(files, dir);
  return code != FileCode::Ok ? code : files.syncFile(1);
}

const FaultCase kFaultCases[] = {
    FaultCase{"write_disk_full",
              [](FileSyscalls& s) {
                s.write = [](int, const void*, size_t) -> ssize_t { return failWith(ENOSPC); };
              },
              writeLineToNew, FileCode::DiskFull},
    FaultCase{"pwrite_disk_full",
              [](FileSyscalls& s) {
                s.pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
                  return failWith(ENOSPC);
                };
              },
              putRecordToNew, FileCode::DiskFull},
    FaultCase{"write_of_nothing_is_disk_full",
              [](FileSyscalls& s) {
                // A write that returns 0 sets no errno, so the code cannot be derived from it. A
                // loop that simply tried the remaining bytes again would never end.
                s.pwrite = [](int, const void*, size_t, off_t) -> ssize_t { return 0; };
              },
              putRecordToNew, FileCode::DiskFull},
    // A disk that loses what it was given reports it only at the sync.
    FaultCase{"sync_io_error", [](FileSyscalls& s) { s.fsync = [](int) { return failWith(EIO); }; },
              syncWrittenRecord, FileCode::DeviceIoError},
    FaultCase{"sync_disk_full",
              [](FileSyscalls& s) { s.fsync = [](int) { return failWith(ENOSPC); }; },
              syncWrittenRecord, FileCode::DiskFull},
    FaultCase{"read_io_error",
              [](FileSyscalls& s) {
                s.read = [](int, void*, size_t) -> ssize_t { return failWith(EIO); };
              },
              readLineOfExisting, FileCode::DeviceIoError},
    FaultCase{"pread_io_error",
              [](FileSyscalls& s) {
                s.pread = [](int, void*, size_t, off_t) -> ssize_t { return failWith(EIO); };
              },
              getRecordOfExisting, FileCode::DeviceIoError},
    FaultCase{
        "open_access_denied",
        [](FileSyscalls& s) { s.open = [](const char*, int, mode_t) { return failWith(EACCES); }; },
        readLineOfExisting, FileCode::PathFileAccess},
    FaultCase{
        "open_out_of_descriptors",
        [](FileSyscalls& s) { s.open = [](const char*, int, mode_t) { return failWith(EMFILE); }; },
        putRecordToNew, FileCode::TooManyFiles},
};

class ForcedFault : public DosFiles, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ForcedFault, ReportsItsCode) {
  const FaultCase& row = GetParam();
  // Must come before act, which opens the file itself; otherwise the open faults would strike too
  // late.
  row.inject(files.syscalls());
  EXPECT_EQ(row.act(files, dir), row.code);
}

INSTANTIATE_TEST_SUITE_P(Faults, ForcedFault, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return info.param.label;
                         });

TEST_F(DosFiles, AWriteCutShortByAFullDiskLeavesNoPartOfItself) {
  dir.write("rec", std::string(56, 'r'));
  int number = open("rec", OpenMode::Random, 56);
  // The disk takes 8 bytes of the appended record, then is full.
  files.syscalls().pwrite = [](int fd, const void* buffer, size_t count, off_t offset) -> ssize_t {
    // Static because a lambda with a capture would not convert to the function pointer.
    static bool first = true;
    // exchange returns the old value: true on the first call, which goes on to the real write, and
    // false on later ones, which find the disk full.
    if (!std::exchange(first, false)) return failWith(ENOSPC);
    return ::pwrite(fd, buffer, std::min<size_t>(count, 8), offset);
  };
  // Record 2 starts at byte 56. The first pwrite stores 8 of its 56 bytes, making the file 64
  // long, and the next one fails. putRecord must then cut the file back to 56, or a torn record
  // would be left at the end.
  EXPECT_EQ(files.putRecord(number, 2, "appended"), FileCode::DiskFull);
  EXPECT_EQ(dir.read("rec"), std::string(56, 'r'));
  // Here the first pwrite already fails. The file must not grow towards offset 100 either.
  EXPECT_EQ(files.writeBytes(number, 100, "more"), FileCode::DiskFull);
  EXPECT_EQ(dir.read("rec"), std::string(56, 'r'));
}

TEST_F(DosFiles, CloseIsNeverRetriedAfterAnInterrupt) {
  dir.write("f", "");
  int number = open("f", OpenMode::Input);
  static int closeCalls;
  // The static outlives the test, so a repeated run in the same process has to start again from
  // zero.
  closeCalls = 0;
  files.syscalls().close = [](int fd) {
    ++closeCalls;
    ::close(fd);  // Linux has released the descriptor even when close reports EINTR
    return failWith(EINTR);
  };
  // EINTR counts as closed. A second close could hit a descriptor that has meanwhile been given to
  // another open.
  EXPECT_EQ(files.closeFile(number), FileCode::Ok);
  EXPECT_EQ(closeCalls, 1);
  EXPECT_FALSE(files.isOpen(number));
}

TEST_F(DosFiles, CloseReportsAnIoError) {
  dir.write("f", "");
  int number = open("f", OpenMode::Input);
  files.syscalls().close = [](int fd) {
    ::close(fd);
    return failWith(EIO);
  };
  EXPECT_EQ(files.closeFile(number), FileCode::DeviceIoError);
  EXPECT_FALSE(files.isOpen(number));  // the number is free again all the same
}

// Find-first: the answers the presence test builds on.
class FindFirst : public DosFiles {
 protected:
  void SetUp() override {
    // The length of 300 is what the size check of the find data expects.
    dir.write("Clepsyra.shr", std::string(300, 's'));
    dir.write("Lockfile.dat", "");
    // The leading dot alone makes the entry hidden; no attribute is stored for it.
    dir.write(".hidden", "");
    dir.mkdir("Sub");
  }
};

struct FindCase {
  const char* label;
  const char* name;
  // The kinds of entry the search may return beside plain files: the rows use 0x10 to ask for
  // directories, 0x02 for hidden entries, and 0x3f, which contains both bits.
  int attribute;
  int result;
  const char* found;  // name found, when result is 0
};

class FindFirstCases : public FindFirst, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindFirstCases, AnswersAsDos) {
  const FindCase& row = GetParam();
  FindData data;
  EXPECT_EQ(codeNumber(files.findFirst(dir.path(row.name), row.attribute, data)), row.result);
  // found is null in the rows that fail, and a string must not be compared with a null pointer.
  if (row.result == codeNumber(FindResult::Found)) {
    EXPECT_EQ(data.name, row.found);
  }
}

// A plain name that is absent gives 2, a pattern that matches nothing gives 18, and a missing
// directory gives 3 for both. An entry left out by its attribute answers 2, just as if it were
// absent. The name found is spelt as on disk, so asking for "SUB" returns "Sub".
INSTANTIATE_TEST_SUITE_P(
    Results, FindFirstCases,
    ::testing::Values(FindCase{"exact_file", "Clepsyra.shr", 0x3f, 0, "Clepsyra.shr"},
                      FindCase{"file_in_other_case", "CLEPSYRA.SHR", 0x3f, 0, "Clepsyra.shr"},
                      FindCase{"missing_file", "Nothing.dat", 0x3f, 2, nullptr},
                      FindCase{"missing_directory", "NoDir/Lockfile.dat", 0x3f, 3, nullptr},
                      FindCase{"file_used_as_directory", "Lockfile.dat/x", 0x3f, 3, nullptr},
                      FindCase{"pattern_without_match", "*.xyz", 0x3f, 18, nullptr},
                      FindCase{"pattern_in_missing_directory", "NoDir/*.*", 0x3f, 3, nullptr},
                      FindCase{"star_pattern_any_case", "CLEP*.S?R", 0x3f, 0, "Clepsyra.shr"},
                      FindCase{"directory_asked_for", "SUB", 0x10, 0, "Sub"},
                      FindCase{"directory_not_asked_for", "Sub", 0x00, 2, nullptr},
                      FindCase{"hidden_not_asked_for", ".hidden", 0x00, 2, nullptr},
                      FindCase{"hidden_asked_for", ".hidden", 0x02, 0, ".hidden"}),
    [](const ::testing::TestParamInfo<FindCase>& info) { return info.param.label; });

TEST_F(FindFirst, FillsTheFindDataAsDos) {
  // Find data holds local time, so the zone is fixed to make the expected hour the same on every
  // machine. tzset makes the C library take up the change.
  setenv("TZ", "UTC", 1);
  tzset();
  // 2027-01-15 12:34:56 UTC
  struct timeval times[2] = {{1800016496, 0}, {1800016496, 0}};
  ASSERT_EQ(utimes(dir.path("Clepsyra.shr").c_str(), times), 0);
  FindData data;
  ASSERT_EQ(files.findFirst(dir.path("clepsyra.shr"), 0x3f, data), FindResult::Found);
  unsetenv("TZ");
  tzset();
  // A plain file with no special property carries the archive bit, not 0.
  EXPECT_EQ(data.attribute, kAttrArchive);
  EXPECT_EQ(data.size, 300u);
  // Hours start at bit 11 and minutes at bit 5, and seconds are stored in steps of two: 24576 +
  // 1088 + 28 = 25692. An odd second would lose its last unit.
  EXPECT_EQ(data.time, (12 << 11) | (34 << 5) | (56 / 2));
  // Years count from 1980 and start at bit 9, the month at bit 5: 24064 + 32 + 15 = 24111.
  EXPECT_EQ(data.date, ((2027 - 1980) << 9) | (1 << 5) | 15);

  ASSERT_EQ(files.findFirst(dir.path("Sub"), 0x10, data), FindResult::Found);
  EXPECT_EQ(data.attribute, kAttrDirectory);
}

// The presence test of start-up and OpenFile: only "no such file" and "no
// more files" count as missing, so a directory, a hidden entry and a name
// whose directory is missing are there.
TEST_F(FindFirst, PresenceCountsEveryEntryAndAMissingDirectory) {
  struct Row {
    std::string name;
    bool present;
  };
  // The explicit lengths 13 and 12 keep the NUL at the end of the name, which a plain literal
  // would drop. Such a name must get the same answer as the one without it.
  for (const Row& row : {Row{"CLEPSYRA.SHR", true}, Row{"Sub", true}, Row{".hidden", true},
                         Row{"NoDir/Lockfile.dat", true}, Row{"Nothing.dat", false},
                         Row{"*.xyz", false}, Row{std::string("lockfile.dat\0", 13), true},
                         Row{std::string("Nothing.dat\0", 12), false}}) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(files.entryPresent(dir.path(row.name)), row.present);
  }
}

// The pauses of the file services: a signal that cuts one short resumes it
// for the rest, unless the waiter must look at once (an end signal).
TEST(Pauses, ASignalResumesTheRestUnlessTheWaiterStops) {
  static std::vector<long> asked;
  // A copy, so the fake sleep below stays within this test.
  FileSyscalls sys = realFileSyscalls();
  sys.nanosleep = [](const struct timespec* wanted, struct timespec* left) {
    asked.push_back(wanted->tv_sec * 1000 + wanted->tv_nsec / 1000000);
    // The request has just been added, so a size of 1 means the first sleep, which is interrupted;
    // the later ones run to their end.
    if (asked.size() > 1) return 0;
    *left = {0, 2000000};  // 2 ms were left when the signal came
    errno = EINTR;
    return -1;
  };
  struct Row {
    const char* label;
    // A null pointer means that nobody asks to stop, so the pause is always resumed.
    bool (*stop)();
    std::vector<long> expected;
  };
  for (const Row& row :
       {Row{"resumed", nullptr, {1005, 2}}, Row{"waiter_goes_on", [] { return false; }, {1005, 2}},
        Row{"waiter_stops", [] { return true; }, {1005}}}) {
    SCOPED_TRACE(row.label);
    // Also arms the fake again: with the list empty, the first sleep of this row is interrupted.
    asked.clear();
    // 1005 ms is more than a second, so it must be split into 1 s and 5000000 ns; nanosleep
    // rejects a nanosecond part of a full second or more. After the signal only the 2 ms left are
    // asked for, not 1005 again, and nothing at all if stop returns true.
    pauseMilliseconds(sys, 1005, row.stop);
    EXPECT_EQ(asked, row.expected);
  }
}

}  // namespace
