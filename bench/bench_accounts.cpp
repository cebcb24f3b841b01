// The lookup of a caller at the start of a session, in the worst case: his
// account is the last of a full file of 32,767 records. Reported beside one
// plain sequential read of the same file, and as a ratio to it
// ("x_sequential_read"), so the figure does not depend on the disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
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

namespace {

namespace fs = std::filesystem;

const std::string kLastCaller = "Caller 32767";

// A scratch directory holding a full account file; the benchmarks run in it.
class FullAccountFile {
 public:
  FullAccountFile() {
    dir_ = fs::temp_directory_path() / ("clepsyra-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    saved_ = fs::current_path();
    fs::current_path(dir_);
    AccountRecord header = NewHeaderRecord("01-15-2027", "12:00:00");
    header.count = kMaxRecordCount;
    std::string bytes = EncodeAccountRecord(header);
    for (long n = 2; n <= kMaxRecordCount; ++n)
      bytes += EncodeAccountRecord(
          {"Caller " + std::to_string(n), "01-14-2027", "09:00:00", 10, 5, 1, 2});
    std::ofstream(std::string(kAccountFileName), std::ios::binary) << bytes;
  }
  ~FullAccountFile() {
    fs::current_path(saved_);
    fs::remove_all(dir_);
  }

 private:
  fs::path dir_, saved_;
};

FullAccountFile& accountFile() {
  static FullAccountFile file;
  return file;
}

// One read of the whole file from start to end in 64 KiB blocks.
std::size_t readSequentially() {
  const int fd = ::open(std::string(kAccountFileName).c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  static char buffer[65536];
  std::size_t total = 0;
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
    total += static_cast<std::size_t>(got);
  ::close(fd);
  return total;
}

double secondsOfSequentialRead() {
  constexpr int kRounds = 50;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(readSequentially());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRounds;
}

void lookUp(bool shared) {
  door().networkMode = shared;
  FailureHandler failures([](std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::abort();
  });
  AccountFile file = CallAccountFile(TheDoor(), theClock());
  file.lockingOn = shared;
  OpenAccountFile(file, kLastCaller, failures);
  if (file.accountNumber != kMaxRecordCount) std::abort();
  CloseAccountFile(file, failures);
}

void BM_SequentialRead(benchmark::State& state) {
  accountFile();
  for (auto _ : state) benchmark::DoNotOptimize(readSequentially());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMaxRecordCount *
                          kRecordLength);
}
BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond);

// Arg 1: several nodes (shared open, header lock, lock tests on the reads);
// arg 0: a single node.
void BM_LookupOfLastRecord(benchmark::State& state) {
  accountFile();
  const bool shared = state.range(0) == 1;
  const double baseline = secondsOfSequentialRead();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    lookUp(shared);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["x_sequential_read"] = total / static_cast<double>(state.iterations()) / baseline;
}
BENCHMARK(BM_LookupOfLastRecord)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksInADoor(argc, argv);
}
