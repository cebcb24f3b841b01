#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>

#include "platform/clock.h"

namespace signals {
namespace {

constexpr int kMostRestorers = 8;

// A crash restorer's slot. A slot is written whole before the count that
// makes it visible; a removed slot is emptied first, so the handler never
// calls a restorer with an object that is going away.
struct RestorerSlot {
  std::atomic<Restorer> restorer{nullptr};
  std::atomic<void*> object{nullptr};
};

// The platform's only process-wide state: what the signal handlers reach.
// A handler is given nothing but the signal's number, so what it sets, writes
// or calls has to be found without an object; everything else the door keeps
// belongs to an object that its owner creates and passes down (the kit's
// pointer to the running door being the one other exception). Handlers, like
// the signals themselves, are the process's, hence the flags of what has been
// installed live here too.
struct HandlerState {
  std::atomic<bool> endFlag{false};        // set by SIGHUP and SIGTERM
  std::atomic<int> pipeRead{-1};           // the self-pipe that wakes idle waits
  std::atomic<int> pipeWrite{-1};          // written by the end handler
  RestorerSlot restorers[kMostRestorers];  // run by the crash handler, newest first
  std::atomic<int> restorerCount{0};
  std::atomic<unsigned> resizes{0};  // SIGWINCH since watchResizes()
  bool handlersInstalled = false;    // main program only
  bool resizeWatched = false;        // main program only
};
HandlerState handlerState;

void onEnd(int) {
  const int saved = errno;
  handlerState.endFlag.store(true);
  const int fd = handlerState.pipeWrite.load();
  if (fd >= 0) {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &c, 1);
  }
  errno = saved;
}

void runRestorers() {
  const int n = handlerState.restorerCount.load();
  for (int i = n - 1; i >= 0; --i) {
    const Restorer restorer = handlerState.restorers[i].restorer.load();
    if (restorer != nullptr) restorer(handlerState.restorers[i].object.load());
  }
}

void onCrash(int sig) {
  runRestorers();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void onResize(int) {
  handlerState.resizes.fetch_add(1);
}

void drainPipe() {
  const int fd = handlerState.pipeRead.load();
  if (fd < 0) return;
  char buf[16];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

void installHandlers() {
  if (handlerState.handlersInstalled) return;
  handlerState.handlersInstalled = true;
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    handlerState.pipeRead.store(fds[0]);
    handlerState.pipeWrite.store(fds[1]);
  }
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

}  // namespace

void install(WakeRegistry& wakes) {
  installHandlers();
  const int fd = handlerState.pipeRead.load();
  if (fd >= 0) wakes.addWakeFd(fd, drainPipe);
}

bool endRequested() {
  return handlerState.endFlag.load();
}

void clearEndRequest() {
  handlerState.endFlag.store(false);
  drainPipe();
}

void requestEnd() {
  onEnd(0);
}

void restoreAndExit(const char* line, int code) {
  runRestorers();
  if (line != nullptr) {
    std::string text(line);
    text += '\n';
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
  }
  ::_exit(code);
}

void addCrashRestorer(Restorer restorer, void* object) {
  const int n = handlerState.restorerCount.load();
  for (int i = 0; i < n; ++i) {
    RestorerSlot& slot = handlerState.restorers[i];
    if (slot.restorer.load() == nullptr) {
      slot.object.store(object);
      slot.restorer.store(restorer);
      return;
    }
  }
  if (n < kMostRestorers) {
    handlerState.restorers[n].object.store(object);
    handlerState.restorers[n].restorer.store(restorer);
    handlerState.restorerCount.store(n + 1);
  }
}

void removeCrashRestorer(Restorer restorer, void* object) {
  const int n = handlerState.restorerCount.load();
  for (int i = 0; i < n; ++i) {
    RestorerSlot& slot = handlerState.restorers[i];
    if (slot.restorer.load() == restorer && slot.object.load() == object) {
      slot.restorer.store(nullptr);
      slot.object.store(nullptr);
    }
  }
}

int endRequestFd() {
  return handlerState.pipeRead.load();
}

void watchResizes() {
  if (handlerState.resizeWatched) return;
  handlerState.resizeWatched = true;
  struct sigaction resize {};
  resize.sa_handler = onResize;
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &resize, nullptr);
}

unsigned resizeCount() {
  return handlerState.resizes.load();
}

}  // namespace signals
