// Output speed of the door to a caller on a pseudo-terminal, as a multiple of
// a 115200-baud line, and the processor time a door uses while it waits at a
// prompt. Figures only; nothing here is a pass or fail.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "bench/bench_door.h"
#include "driver/screen/screen.h"
#include "driver/serial/serial.h"
#include "kit/door/door.h"
#include "kit/session/session.h"
#include "kit/terminal/terminal.h"
#include "platform/clock.h"

namespace {

constexpr double kLine115200 = 11520.0;  // characters per second

// A caller on a pseudo-terminal who reads everything the door sends.
class PtyCaller {
 public:
  PtyCaller() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    LineBacking backing;
    backing.kind = line::Kind::Device;
    backing.devicePath = ptsname(master_);
    ComSetBacking(1, backing);
    opened_ = ComOpen(1, 19200, 0, 1, 8) == ComStatus::Ok;
    reader_ = std::thread([this] {
      char buf[4096];
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
          ssize_t n = ::read(master_, buf, sizeof buf);
          if (n > 0) received += static_cast<std::size_t>(n);
        }
      }
    });
  }
  ~PtyCaller() {
    ComClose(1);
    stop_ = true;
    reader_.join();
    ::close(master_);
  }
  bool ok() const { return opened_; }
  std::atomic<std::size_t> received{0};

 private:
  int master_ = -1;
  bool opened_ = false;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// The benchmark's door, made afresh for each benchmark.
void setUpDoor(bool remote) {
  FreshBenchmarkDoor();
  WinDefine(1, 0, 1, 1, 23, 80);
  WinAnsi(1);
  WinDefine(2, 0, 24, 1, 25, 80);
  door().baudRate = remote ? 19200 : 1;
  door().comPort = 1;
  door().ansiGraphics = Graphics::Ansi;
  for (int c = 1; c <= 255; ++c) door().allKeys += static_cast<char>(c);
  door().allowedKeys = door().allKeys;
  door().userName = "JOHN SMITH";
  door().sessionEndMinute = static_cast<float>((CurrentMinute(theClock()) + 120) % 1440);
}

void BM_EmitTextToPtyCaller(benchmark::State& state) {
  setUpDoor(true);
  PtyCaller caller;
  if (!caller.ok()) {
    state.SkipWithError("could not open the pseudo-terminal line");
    return;
  }
  std::string line = "@X0EThe quick brown fox @X0Bjumps over @USER@ the lazy dog. 0123456789";
  std::string text;
  while (text.size() < 1000) text += line;
  std::size_t chars = 0;
  for (auto _ : state) {
    EmitText(text);
    NewLines(1);
    chars += text.size();
  }
  state.counters["chars_per_s"] =
      benchmark::Counter(static_cast<double>(chars), benchmark::Counter::kIsRate);
  state.counters["x_115200_baud"] =
      benchmark::Counter(static_cast<double>(chars) / kLine115200, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmitTextToPtyCaller)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Processor time of the whole process (the driver's service thread included)
// or of the calling thread alone (the door's own key loop).
double cpuSeconds(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

// A door at a prompt with nobody typing until the inactivity limit (10 s) ends it.
void BM_IdleAtPromptCpu(benchmark::State& state) {
  setUpDoor(true);
  PtyCaller caller;
  if (!caller.ok()) {
    state.SkipWithError("could not open the pseudo-terminal line");
    return;
  }
  door().keyTimeout = 10;
  double cpu = 0, loopCpu = 0, wall = 0;
  for (auto _ : state) {
    double cpuBefore = cpuSeconds();
    double loopBefore = cpuSeconds(RUSAGE_THREAD);
    double wallBefore = theClock().monotonicSeconds();
    try {
      DoorInput("Your choice? ", 0, -1, 14);
    } catch (const DoorExit&) {
    }
    cpu += cpuSeconds() - cpuBefore;
    loopCpu += cpuSeconds(RUSAGE_THREAD) - loopBefore;
    wall += theClock().monotonicSeconds() - wallBefore;
  }
  state.counters["cpu_s"] = cpu;
  state.counters["wall_s"] = wall;
  state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0;
  state.counters["key_loop_cpu_s"] = loopCpu;
}
BENCHMARK(BM_IdleAtPromptCpu)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
