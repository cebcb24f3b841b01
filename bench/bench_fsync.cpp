// What the flushes to disk cost one call: the board's drop file replaced
// whole (the new file and its directory flushed) and the save of an account
// (whatever the save flushes). Each is measured with its flushes and with
// fsync taken out through the file services' table, so the difference is
// the flushes' own cost on the disk the door's directory is on: the
// benchmark works in a scratch directory under the current one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/account_file.h"
#include "app/call_account_file.h"
#include "bench/bench_door.h"
#include "kit/door/door.h"
#include "kit/record/door_session.h"
#include "platform/files/dos_files.h"
#include "platform/files/files_faults.h"
#include "platform/files/intent_files.h"

namespace {

namespace fs = std::filesystem;

// A DOOR.SYS of the size boards write.
const std::string kDropFile = [] {
  std::string bytes;
  for (int line = 1; line <= 52; ++line) bytes += "line " + std::to_string(line) + "\r\n";
  return bytes;
}();

class ScratchDirectory {
 public:
  ScratchDirectory() {
    saved_ = fs::current_path();
    dir_ = saved_ / ("clepsyra-fsync-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    fs::current_path(dir_);
    std::ofstream("DOOR.SYS", std::ios::binary) << kDropFile;
    std::string accounts = EncodeAccountRecord(NewHeaderRecord("01-15-2027", "12:00:00"));
    AccountRecord header = DecodeAccountRecord(accounts);
    header.count = 9;
    accounts = EncodeAccountRecord(header);
    for (int n = 2; n <= 9; ++n)
      accounts += EncodeAccountRecord(
          {"Caller " + std::to_string(n), "01-14-2027", "09:00:00", 10, 5, 1, 2});
    std::ofstream(std::string(kAccountFileName), std::ios::binary) << accounts;
  }
  ~ScratchDirectory() {
    fs::current_path(saved_);
    fs::remove_all(dir_);
  }

 private:
  fs::path dir_, saved_;
};

ScratchDirectory& scratch() {
  static ScratchDirectory directory;
  return directory;
}

// Takes fsync out for the life of the object when `flush` is false.
class Flushes {
 public:
  explicit Flushes(bool flush) {
    if (!flush) table_->fsync = [](int) { return 0; };
  }

 private:
  dosfile::ScopedFileSyscalls table_{TheDoor().files};
};

void BM_DropFileReplacement(benchmark::State& state) {
  scratch();
  Flushes flushes(state.range(0) != 0);
  for (auto _ : state) {
    dosfile::FileReplacement replacement{dosfile::doorSyscalls()};
    bool renameFailed = false;
    if (replacement.prepare("DOOR.SYS", kDropFile) != dosfile::FileCode::Ok ||
        replacement.commit(renameFailed) != dosfile::FileCode::Ok)
      std::abort();
  }
}
BENCHMARK(BM_DropFileReplacement)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A caller of a node with locking on opens the file, finds his account and
// saves it changed.
void BM_AccountSave(benchmark::State& state) {
  scratch();
  Flushes flushes(state.range(0) != 0);
  door().networkMode = true;
  FailureHandler failures([](std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::abort();
  });
  float balance = 10;
  for (auto _ : state) {
    AccountFile file = CallAccountFile(TheDoor(), theClock());
    file.lockingOn = true;
    OpenAccountFile(file, "Caller 5", failures);
    AccountRecord account = file.record;
    // A deposit of 10 and a withdrawal of 10 in turn.
    const bool deposit = balance == 10;
    account.count = balance = deposit ? 20 : 10;
    const CallChange change = deposit ? CallChange{10, 0} : CallChange{0, 10};
    if (SaveAccount(file, account, change, failures) != SaveOutcome::Written) std::abort();
    CloseAccountFile(file, failures);
  }
}
BENCHMARK(BM_AccountSave)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the call's transaction adds to its close: the intent file made whole
// and held, the save's line added to it, and the intent gone again once the
// board's files are in place (the fsyncs of the file and of its directory).
void BM_CallIntent(benchmark::State& state) {
  scratch();
  Flushes flushes(state.range(0) != 0);
  const std::string here = dosfile::AbsolutePath(".");
  for (auto _ : state) {
    dosfile::IntentFile intent{dosfile::doorSyscalls()};
    if (intent.create(here, "Clepsyra.", ".txn", "clepsyra intent\nnode=1\nstem=x\n") !=
            dosfile::FileCode::Ok ||
        intent.append("save=a\tb\trecord=2\n") != dosfile::FileCode::Ok ||
        intent.finish() != dosfile::FileCode::Ok)
      std::abort();
  }
}
BENCHMARK(BM_CallIntent)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksInADoor(argc, argv);
}
