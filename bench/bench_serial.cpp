// The serial driver over a pseudo-terminal pair: bulk throughput through
// ComSend and ComRead as a multiple of a 115200-baud line (11,520 characters
// a second), and the CPU an open, idle port costs (the service thread's
// 55 ms watchdog tick). Figures are reported, never asserted.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "bench/bench_door.h"
#include "driver/serial/serial.h"
#include "kit/door/door.h"

namespace {

constexpr double kLineChars = 11520.0;  // 115200 baud, 10 bits a character

// Holds the master end of the pair while the driver opens the other end as port 1. `ok` is true
// only when every step succeeded, so a benchmark tests it before using the port. Each run of a
// benchmark function makes its own.
struct PtyPort {
  int master = -1;
  bool ok = false;
  PtyPort() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    LineBacking backing;
    backing.devicePath = ptsname(master);
    ok = ComSetBacking(1, backing) == ComStatus::Ok && ComOpen(1, -1152, 0, 1, 8) == ComStatus::Ok;
  }
  ~PtyPort() {
    // The driver lets go of the line before the master end is closed under it.
    ComShutdown();
    if (master >= 0) close(master);
  }
};

// User plus system time of all threads, so the driver's service thread is counted with the calling
// one.
double cpuSeconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(use.ru_utime) + seconds(use.ru_stime);
}

void BM_SendThroughput(benchmark::State& state) {
  PtyPort port;
  if (!port.ok) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  std::atomic<bool> done{false};
  // Plays the remote caller: it drains the master end so that output keeps moving. The 20 ms poll
  // limit lets it notice `done` when nothing arrives.
  std::thread caller([&] {
    char buf[8192];
    while (!done.load()) {
      pollfd p{port.master, POLLIN, 0};
      if (poll(&p, 1, 20) > 0 && read(port.master, buf, sizeof buf) <= 0) break;
    }
  });
  const std::string piece(1024, 'x');
  const std::int64_t perIteration = 256 * 1024;
  for (auto _ : state) {
    for (std::int64_t queued = 0; queued < perIteration;) {
      // Only an accepted piece counts; a refused one is offered again after a wait. An iteration
      // therefore ends its queueing after 256 accepted pieces of 1024.
      if (ComSend(1, piece) == ComStatus::Ok) {
        queued += static_cast<std::int64_t>(piece.size());
      } else {
        ComWaitChange(0.1);
      }
    }
    // Queued is not yet sent: waiting for `pending` to reach 0 puts the draining of the queue
    // inside the measured time.
    for (;;) {
      int sent = 0, pending = 0;
      ComOutStatus(1, sent, pending);
      if (pending == 0) break;
      ComWaitChange(0.1);
    }
  }
  // Set before the join, or the thread would go on polling; joined before `port`, whose descriptor
  // it uses, is destroyed.
  done.store(true);
  caller.join();
  state.SetBytesProcessed(state.iterations() * perIteration);
  // The rate divides by real time: 1,152,000 characters in 10 s are 115,200 a second, which reads
  // as 10.
  state.counters["lines_of_115200"] =
      benchmark::Counter(static_cast<double>(state.iterations() * perIteration) / kLineChars,
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SendThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReceiveThroughput(benchmark::State& state) {
  PtyPort port;
  if (!port.ok) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  const std::int64_t perIteration = 256 * 1024;
  const std::string piece(4096, 'y');
  // The caller never has more in flight than the ring takes, so nothing is
  // dropped and every byte is counted.
  for (auto _ : state) {
    std::mutex lock;
    std::condition_variable taken;
    std::int64_t got = 0;
    std::thread caller([&] {
      for (std::int64_t written = 0; written < perIteration;) {
        {
          std::unique_lock<std::mutex> hold(lock);
          // `got` is shared, hence the lock. Passing at the limit and writing 4096 more leaves at
          // most kRingSize - 4096 in flight.
          taken.wait(hold, [&] { return written - got <= kRingSize - 2 * 4096; });
        }
        ssize_t n = write(port.master, piece.data(), piece.size());
        if (n <= 0) break;
        // A short write adds just what was taken; the piece is all one character, so restarting at
        // its beginning changes nothing.
        written += n;
      }
    });
    ComStatus status = ComStatus::Ok;
    for (;;) {
      std::string bytes = ComRead(1, 1024, status);
      if (bytes.empty()) {
        ComWaitChange(0.1);
        continue;
      }
      std::lock_guard<std::mutex> hold(lock);
      got += static_cast<std::int64_t>(bytes.size());
      taken.notify_one();
      // Leaving the loop also releases the lock, which the writer may still need before it can be
      // joined.
      if (got >= perIteration) break;
    }
    caller.join();
  }
  state.SetBytesProcessed(state.iterations() * perIteration);
  state.counters["lines_of_115200"] =
      benchmark::Counter(static_cast<double>(state.iterations() * perIteration) / kLineChars,
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReceiveThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// An open port nobody uses, for three seconds: the CPU share of the whole
// process (the service thread ticking, the caller blocked in ComWaitChange).
void BM_IdleOpenPortCpu(benchmark::State& state) {
  PtyPort port;
  if (!port.ok) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    double cpuStart = cpuSeconds();
    auto start = std::chrono::steady_clock::now();
    auto end = start + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) ComWaitChange(0.5);
    // Measured afresh because the last wait can run past the three seconds.
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += cpuSeconds() - cpuStart;
  }
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  // Ten times the percentage: 0.03 s of CPU in 3 s gives 1 percent and 10 ms per second.
  state.counters["cpu_ms_per_s"] = 1000.0 * cpu / wall;
}
BENCHMARK(BM_IdleOpenPortCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksInADoor(argc, argv);
}
