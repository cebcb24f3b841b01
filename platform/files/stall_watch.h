// A file operation on a directory that other machines share can stop for a
// minute and more when the server or the network goes away: the system call
// does not return until the client gives the connection up. The door's own
// limits (a hang-up, the caller's time, the end signals) are looked at
// between operations, so none of them would hold meanwhile.
//
// A StallWatch is a thread that watches the steps that do such I/O. While a
// Step is in progress it looks every tenth of a second: once the step has
// run graceSeconds and the call is over (a hang-up or an end signal, as the
// callOver hook says) or the caller's time is up, or once it has run
// stallSeconds whatever happens, it calls the leave hook, which ends the
// process at once without going back to the step: the call leaves without a
// save, and the board's files are not written, so no minute moves. A step
// that returns in time is never disturbed.
//
// The hooks run on the watch's thread while the door's thread is inside the
// step (the step's end waits for a running hook), so they may read what the
// door does not change during a step; leave must restore the line and the
// terminal itself (the crash restorers) and exit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

enum class StallReason { CallOver, TimeUp, Stalled };

std::string_view stallReasonText(StallReason reason);

class StallWatch {
 public:
  struct Hooks {
    bool (*callOver)(void* context) = nullptr;
    // Production's never returns; a test's may, and the step is then no
    // longer watched.
    void (*leave)(void* context, StallReason reason, double seconds) = nullptr;
    void* context = nullptr;
  };

  StallWatch(Hooks hooks, double graceSeconds, double stallSeconds);
  ~StallWatch();
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  // One watched step, from its making to its end. callerSecondsLeft is how
  // long the caller's time lasts from now. A null watch watches nothing.
  class Step {
   public:
    Step(StallWatch* watch, double callerSecondsLeft);
    ~Step();
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

   private:
    StallWatch* watch_;
  };

 private:
  using Moment = std::chrono::steady_clock::time_point;
  void begin(double callerSecondsLeft);
  void end();
  void run();

  Hooks hooks_;
  std::chrono::duration<double> grace_;
  std::chrono::duration<double> stall_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;  // all under mutex_
  int depth_ = 0;          // steps in progress (a step may hold another)
  Moment began_;
  Moment timeUp_;
  std::thread thread_;  // last: started when everything it uses is made
};
