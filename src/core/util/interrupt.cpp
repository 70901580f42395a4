/*
 * Runs the caller's test on the thread that made the interruption and passes a yes to the others
 * through an atomic flag that stays set.
 */
#include "util/interrupt.h"

#include <utility>

interruption::interruption(std::function<bool()> test,
                           std::chrono::milliseconds interval)
    : test_(std::move(test)),
      interval_(interval),
      caller_(std::this_thread::get_id()),
      next_(std::chrono::steady_clock::now() + interval) {}

bool interruption::requested() {
  if (stop_.load(std::memory_order_relaxed))
    return true;
  // Other threads leave here, so test_ and next_ are used by one thread and need no lock.
  if (std::this_thread::get_id() != caller_)
    return false;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_)
    return false;
  next_ = now + interval_;
  if (test_()) {
    stop_.store(true, std::memory_order_relaxed);
    return true;
  }
  return false;
}

void check_interruption(interruption* stop) {
  if (stop_requested(stop))
    throw stage_interrupted();
}
