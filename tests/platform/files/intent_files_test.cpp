// Intent files: held by their maker, claimed by a finder only once the maker
// is gone. Faults these catch: a finder that settles a call still ending (a
// lock that is not held, or held by the wrong open), an intent that outlives
// its finishing, a half-made intent file that stays for ever after its
// maker died, one removed under a maker that still makes it.
#include "platform/files/intent_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/files/dos_files.h"
#include "tests/platform/files/scratch_dir.h"

namespace {

using namespace dosfile;

TEST(IntentFiles, AFinderClaimsOnlyWhatItsMakerLeftAndNothingFinished) {
  ScratchDir dir;
  const FileSyscalls& sys = realFileSyscalls();
  std::string path;
  {
    IntentFile maker(sys);
    ASSERT_EQ(maker.create(dir.root(), "Intent.", ".txn", "first\n"), FileCode::Ok);
    path = maker.path();
    EXPECT_EQ(IntentFilesIn(sys, dir.root(), "Intent.", ".txn").size(), 1u);
    ASSERT_EQ(maker.append("second\n"), FileCode::Ok);
    IntentFile finder(sys);
    EXPECT_EQ(finder.claim(path), FileCode::PermissionDenied) << "its maker still holds it";
  }  // the maker goes without finishing it, as a killed process does
  IntentFile finder(sys);
  ASSERT_EQ(finder.claim(path), FileCode::Ok);
  std::string bytes;
  ASSERT_EQ(finder.read(bytes), FileCode::Ok);
  EXPECT_EQ(bytes, "first\nsecond\n");
  ASSERT_EQ(finder.finish(), FileCode::Ok);
  EXPECT_TRUE(IntentFilesIn(sys, dir.root(), "Intent.", ".txn").empty());
  EXPECT_EQ(finder.claim(path), FileCode::FileNotFound);
}

TEST(IntentFiles, AProcessThatDiesLetsGoOfItsIntent) {
  ScratchDir dir;
  const FileSyscalls& sys = realFileSyscalls();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    IntentFile maker(realFileSyscalls());
    const bool made = maker.create(dir.root(), "Intent.", ".txn", "x\n") == FileCode::Ok;
    char byte = made ? 1 : 0;
    (void)!::write(ready[1], &byte, 1);
    ::pause();  // killed here
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1);
  const std::vector<std::string> names = IntentFilesIn(sys, dir.root(), "Intent.", ".txn");
  ASSERT_EQ(names.size(), 1u);
  IntentFile finder(sys);
  EXPECT_EQ(finder.claim(dir.path(names[0])), FileCode::PermissionDenied);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(finder.claim(dir.path(names[0])), FileCode::Ok);
  finder.finish();
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(IntentFiles, AHalfMadeIntentGoesOnlyOnceItsMakerIsGone) {
  ScratchDir dir;
  const FileSyscalls& sys = realFileSyscalls();
  // One being made (held by its maker's open) and one a dead maker left.
  dir.write(".Intent.1.making", "clepsyra");
  dir.write(".Intent.2.making", "clepsyra");
  const int held = ::open(dir.path(".Intent.1.making").c_str(), O_RDWR);
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &region), 0);
  RemoveAbandonedIntents(sys, dir.root(), "Intent.");
  EXPECT_TRUE(dir.exists(".Intent.1.making"));
  EXPECT_FALSE(dir.exists(".Intent.2.making"));
  ::close(held);
}

}  // namespace
