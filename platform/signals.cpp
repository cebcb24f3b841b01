#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include "platform/clock.h"

namespace signals {
namespace {

std::atomic<bool> endFlag{false};
int pipeFds[2] = {-1, -1};
// What the crash handler reaches. A slot is written whole before the count
// that makes it visible; a removed slot is emptied first, so the handler
// never calls a restorer with an object that is going away.
struct RestorerSlot {
  std::atomic<Restorer> restorer{nullptr};
  std::atomic<void*> object{nullptr};
};
RestorerSlot restorers[8];
std::atomic<int> restorerCount{0};

void onEnd(int) {
  int saved = errno;
  endFlag.store(true);
  if (pipeFds[1] >= 0) {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(pipeFds[1], &c, 1);
  }
  errno = saved;
}

void onCrash(int sig) {
  int n = restorerCount.load();
  for (int i = n - 1; i >= 0; --i) {
    const Restorer restorer = restorers[i].restorer.load();
    if (restorer != nullptr) restorer(restorers[i].object.load());
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

void install() {
  static bool done = false;
  if (done) return;
  done = true;
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0)
    addWakeFd(pipeFds[0], [] {
      char buf[16];
      while (::read(pipeFds[0], buf, sizeof buf) > 0) {
      }
    });
  struct sigaction sa {};
  sa.sa_handler = onEnd;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGHUP, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  // A file-size limit makes the write that passes it fail (EFBIG, a full
  // disk to the door) instead of killing the door before it has given the
  // caller back to the board.
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction crash {};
  crash.sa_handler = onCrash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &crash, nullptr);
}

bool endRequested() {
  return endFlag.load();
}

void clearEndRequest() {
  endFlag.store(false);
  char buf[16];
  if (pipeFds[0] >= 0)
    while (::read(pipeFds[0], buf, sizeof buf) > 0) {
    }
}

void requestEnd() {
  onEnd(0);
}

void addCrashRestorer(Restorer restorer, void* object) {
  const int n = restorerCount.load();
  for (int i = 0; i < n; ++i) {
    if (restorers[i].restorer.load() == nullptr) {
      restorers[i].object.store(object);
      restorers[i].restorer.store(restorer);
      return;
    }
  }
  if (n < 8) {
    restorers[n].object.store(object);
    restorers[n].restorer.store(restorer);
    restorerCount.store(n + 1);
  }
}

void removeCrashRestorer(Restorer restorer, void* object) {
  const int n = restorerCount.load();
  for (int i = 0; i < n; ++i) {
    if (restorers[i].restorer.load() == restorer && restorers[i].object.load() == object) {
      restorers[i].restorer.store(nullptr);
      restorers[i].object.store(nullptr);
    }
  }
}

int endRequestFd() {
  return pipeFds[0];
}

}  // namespace signals
