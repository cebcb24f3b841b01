#include "platform/files/stall_watch.h"

#include <poll.h>

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds kLookEvery{100};

}  // namespace

std::string_view stallReasonText(StallReason reason) {
  switch (reason) {
    case StallReason::CallOver:
      return "the caller hung up or the door was told to end";
    case StallReason::TimeUp:
      return "the caller's time ran out";
    case StallReason::Stalled:
      break;
  }
  return "the file system did not answer";
}

StallWatch::StallWatch(Hooks hooks, double graceSeconds, double stallSeconds)
    : hooks_(hooks), grace_(graceSeconds), stall_(stallSeconds), thread_([this] { run(); }) {}

StallWatch::~StallWatch() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

StallWatch::Step::Step(StallWatch* watch, double callerSecondsLeft) : watch_(watch) {
  if (watch_ != nullptr) watch_->begin(callerSecondsLeft);
}

StallWatch::Step::~Step() {
  if (watch_ != nullptr) watch_->end();
}

void StallWatch::begin(double callerSecondsLeft) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (depth_++ > 0) return;  // the outer step's start and limit stand
    began_ = std::chrono::steady_clock::now();
    timeUp_ = began_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(std::max(0.0, callerSecondsLeft)));
  }
  wake_.notify_all();
}

void StallWatch::end() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (depth_ > 0) --depth_;
}

void StallWatch::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (depth_ == 0) {
      wake_.wait(lock, [this] { return stopping_ || depth_ > 0; });
      continue;
    }
    // A relative pause, not a timed wait on the condition: the timed wait
    // takes an absolute time of the monotonic clock, which a clock set for
    // a test (libfaketime) moves where the kernel's never comes.
    lock.unlock();
    ::poll(nullptr, 0, static_cast<int>(kLookEvery.count()));
    lock.lock();
    if (stopping_ || depth_ == 0) continue;
    const Moment now = std::chrono::steady_clock::now();
    const std::chrono::duration<double> ran = now - began_;
    bool leave = false;
    StallReason reason = StallReason::Stalled;
    if (ran >= grace_) {
      if (hooks_.callOver != nullptr && hooks_.callOver(hooks_.context)) {
        leave = true;
        reason = StallReason::CallOver;
      } else if (now >= timeUp_) {
        leave = true;
        reason = StallReason::TimeUp;
      }
    }
    if (!leave && ran >= stall_) leave = true;
    if (!leave) continue;
    // The step's end waits while the hook runs: the door's thread stays
    // where it is while the process ends.
    if (hooks_.leave != nullptr) hooks_.leave(hooks_.context, reason, ran.count());
    depth_ = 0;
  }
}
