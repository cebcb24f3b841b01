// pathStatus tells a missing name from one it cannot look at: the sysop's
// tools treat only the first as "not there" (a missing journal is no
// journal yet; an unreadable one is an error).
#include "platform/files/file_status.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/files/file_table.h"
#include "tests/platform/files/scratch_dir.h"

namespace {

TEST(FileStatusTest, TellsEachKindOfPath) {
  ScratchDir dir;
  const dosfile::FileTable files;
  dir.write("Clepsyra.dat", "x");
  dir.mkdir("door");
  struct Case {
    const char* name;
    std::string path;
    dosfile::PathKind kind;
    bool exists;
  };
  const Case cases[] = {
      {"file", dir.path("Clepsyra.dat"), dosfile::PathKind::Entry, true},
      {"directory", dir.path("door"), dosfile::PathKind::Directory, true},
      {"missing", dir.path("Clepsyra.log"), dosfile::PathKind::Missing, false},
      {"under a file", dir.path("Clepsyra.dat/Clepsyra.log"), dosfile::PathKind::Unknown, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const dosfile::PathStatus status = dosfile::pathStatus(files.syscalls(), c.path);
    EXPECT_EQ(status.kind, c.kind);
    EXPECT_EQ(status.exists(), c.exists);
    EXPECT_EQ(status.error != 0,
              c.kind == dosfile::PathKind::Missing || c.kind == dosfile::PathKind::Unknown);
  }
}

TEST(FileStatusTest, AFailedLookIsNotAMissingFile) {
  ScratchDir dir;
  dir.write("Clepsyra.log", "x");
  dosfile::FileTable files;
  files.syscalls().stat = [](const char*, struct stat*) {
    errno = EACCES;
    return -1;
  };
  const dosfile::PathStatus status =
      dosfile::pathStatus(files.syscalls(), dir.path("Clepsyra.log"));
  EXPECT_EQ(status.kind, dosfile::PathKind::Unknown);
  EXPECT_EQ(status.error, EACCES);
  EXPECT_FALSE(status.exists());
}

}  // namespace
