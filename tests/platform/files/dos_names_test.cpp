// The name resolver and the errno table: the two places where DOS's view of
// files meets Linux's, and where a wrong answer shows up as "file not found"
// for a file the sysop can see, or as the wrong "Program Error #".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files/dos_files.h"
#include "tests/platform/files/scratch_dir.h"

namespace {

using namespace dosfile;

// Rows of names and rows of errno values drive two parameterized suites, with one plain test
// between them for names that carry no directory. The name rows run against real files in a fresh
// scratch directory, and both the question and the expected answer get its root put in front. The
// errno rows touch no files and compare only the number that comes out. The label in each row
// becomes part of the test's name, so it must be unique within its table and hold only letters,
// digits and underscores.
struct ResolveCase {
  const char* label;
  std::string asked;     // relative to the scratch directory
  std::string expected;  // relative to the scratch directory
};

class ResolveDosPath : public ::testing::TestWithParam<ResolveCase> {
 protected:
  // Each row runs as a test of its own, so this tree is built anew for every one of them.
  void SetUp() override {
    dir.write("Clepsyra.shr", "1\r\n");
    dir.write("clpsyr1G", "x");
    dir.mkdir("Sub");
    dir.write("Sub/Lockfile.dat", "");
    // These two names differ only in case, so the directory must be on a case-sensitive file
    // system. 'M' (0x4D) sorts before 'm' (0x6D), which makes Mixed.TXT the first variant for
    // MIXED.txt.
    dir.write("Mixed.TXT", "upper first in byte order");
    dir.write("mixed.txt", "lower");
  }
  ScratchDir dir;
};

TEST_P(ResolveDosPath, FindsTheFileTheSysopMeant) {
  const ResolveCase& row = GetParam();
  // path("") ends in a slash, so the row's name can follow directly. Joining std::strings also
  // carries an embedded NUL through to the resolver.
  EXPECT_EQ(resolveDosPath(realFileSyscalls(), dir.path("") + row.asked),
            dir.path("") + row.expected);
}

// The NUL row passes its length, 12 + 1 + 4 = 17, because a string built from the bare literal
// would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveDosPath,
    ::testing::Values(
        ResolveCase{"exact_name", "Clepsyra.shr", "Clepsyra.shr"},
        ResolveCase{"upper_cased_name", "CLEPSYRA.SHR", "Clepsyra.shr"},
        ResolveCase{"trailing_dot_is_empty_extension", "clpsyr1G.", "clpsyr1G"},
        ResolveCase{"trailing_dot_and_case", "CLPSYR1G.", "clpsyr1G"},
        ResolveCase{"trailing_blanks_and_dot", "clpsyr1g.  ", "clpsyr1G"},
        ResolveCase{"backslashes_and_case_in_directory", "SUB\\LOCKFILE.DAT", "Sub/Lockfile.dat"},
        ResolveCase{"exact_match_beats_case_variant", "mixed.txt", "mixed.txt"},
        ResolveCase{"first_variant_in_byte_order", "MIXED.txt", "Mixed.TXT"},
        ResolveCase{"new_file_keeps_its_name_in_resolved_dir", "sub\\NewFile.Dat",
                    "Sub/NewFile.Dat"},
        ResolveCase{"missing_directory_stays_as_given", "NoDir/File.txt", "NoDir/File.txt"},
        ResolveCase{"name_ends_at_nul", std::string("CLEPSYRA.SHR\0junk", 17), "Clepsyra.shr"}),
    [](const ::testing::TestParamInfo<ResolveCase>& info) { return info.param.label; });

TEST(ResolveDosPathRelative, UpperCasedCommandLineNameFindsLowerCaseFile) {
  ScratchDir dir;
  dir.write("door.cfg", "x");
  char saved[4096];
  // The working directory belongs to the whole process, so it is saved here and put back before
  // any result is checked; a failed check then cannot leave later tests in a removed directory.
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir.root().c_str()), 0);
  std::string resolved = resolveDosPath(realFileSyscalls(), "DOOR.CFG");
  std::string created = resolveDosPath(realFileSyscalls(), "NEW.DAT");
  ASSERT_EQ(chdir(saved), 0);
  // A relative question gets a relative answer, with no directory added.
  EXPECT_EQ(resolved, "door.cfg");
  EXPECT_EQ(created, "NEW.DAT");
}

struct ErrnoCase {
  const char* label;
  int error;
  bool dirMissing;
  int code;
};

class CodeFromErrno : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(CodeFromErrno, GivesTheDoorsFailureCode) {
  const ErrnoCase& row = GetParam();
  EXPECT_EQ(codeNumber(codeFromErrno(row.error, row.dirMissing)), row.code);
}

// The directory flag turns ENOENT from 53 into 76 but leaves EACCES at 75.
INSTANTIATE_TEST_SUITE_P(
    Table, CodeFromErrno,
    ::testing::Values(
        ErrnoCase{"ENOENT", ENOENT, false, 53},
        ErrnoCase{"ENOENT_directory_missing", ENOENT, true, 76},
        ErrnoCase{"ENOTDIR", ENOTDIR, false, 76}, ErrnoCase{"EACCES", EACCES, false, 75},
        ErrnoCase{"EPERM", EPERM, false, 75}, ErrnoCase{"EROFS", EROFS, false, 75},
        ErrnoCase{"EISDIR", EISDIR, false, 75}, ErrnoCase{"ENOSPC", ENOSPC, false, 61},
        ErrnoCase{"EDQUOT", EDQUOT, false, 61}, ErrnoCase{"EIO", EIO, false, 57},
        ErrnoCase{"EMFILE", EMFILE, false, 67}, ErrnoCase{"ENFILE", ENFILE, false, 67},
        ErrnoCase{"ENAMETOOLONG", ENAMETOOLONG, false, 64}, ErrnoCase{"EINVAL", EINVAL, false, 64},
        ErrnoCase{"EBADF", EBADF, false, 52}, ErrnoCase{"EAGAIN_lock_refused", EAGAIN, false, 70},
        ErrnoCase{"dir_flag_only_changes_ENOENT", EACCES, true, 75},
        ErrnoCase{"unlisted_errno_is_io_error", EXDEV, false, 57}),
    [](const ::testing::TestParamInfo<ErrnoCase>& info) { return info.param.label; });

}  // namespace
