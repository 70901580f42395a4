// Stopping a long stage early at its caller's request, as Ctrl-C stops a
// call of the Python module: the caller's test, run now and then on the
// thread that called the stage, says whether to stop; once it has said so,
// every thread of the stage sees it at its next check, leaves its share,
// and the stage throws stage_interrupted from the calling thread. A stage
// that is not stopped computes exactly what it would without the checks.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <thread>

// What a stopped stage throws; its results are lost.
struct stage_interrupted : std::exception {
  const char* what() const noexcept override { return "stage interrupted"; }
};

class interruption {
 public:
  // test runs on the thread that makes the interruption, the one that
  // calls the stage, at most every interval; true means stop.
  explicit interruption(
      std::function<bool()> test,
      std::chrono::milliseconds interval = std::chrono::milliseconds(20));
  interruption(const interruption&) = delete;
  interruption& operator=(const interruption&) = delete;

  // True once the test has said stop. Any thread may ask; on the calling
  // thread the asking runs the test when its interval has passed.
  bool requested();

 private:
  std::function<bool()> test_;
  std::chrono::milliseconds interval_;
  std::thread::id caller_;
  std::chrono::steady_clock::time_point next_;  // the caller's alone
  std::atomic<bool> stop_{false};
};

// Whether stop (which may be null: never) has been requested.
inline bool stop_requested(interruption* stop) {
  return stop && stop->requested();
}

// Throws stage_interrupted when stop_requested(stop).
void check_interruption(interruption* stop);
