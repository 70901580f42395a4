/*
 * Sizes a stage's thread count, cuts its work into ranges and runs one job per worker. Callers
 * take a count from workers_for, give it to run_workers and pass the same count to share_of inside
 * each job, or the ranges would not cover the work. The mutex guards only the number of running
 * threads.
 */
#include "util/workers.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

int32_t usable_processors() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n >= 1)
      return n;
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n >= 1 ? static_cast<int32_t>(std::min<unsigned>(n, INT32_MAX)) : 1;
}

int32_t workers_for(int32_t workers, int64_t shares, int64_t units) {
  // 1,000,000 units give 3 workers; 200,000 give 0, raised to 1.
  const int64_t worth = std::max<int64_t>(1, units >> 18);
  return static_cast<int32_t>(
      std::max<int64_t>(1, std::min({int64_t{workers}, shares, worth})));
}

void run_workers(int32_t workers, const std::function<void(int32_t)>& job,
                 interruption* stop) {
  std::mutex lock;
  std::condition_variable ended;
  int32_t running = 0;
  auto run_and_tell = [&](int32_t k) {
    job(k);
    std::lock_guard<std::mutex> held(lock);
    --running;
    ended.notify_all();
  };
  std::vector<std::thread> threads;
  std::vector<int32_t> left;
  threads.reserve(workers);
  left.reserve(workers);
  for (int32_t k = 0; k + 1 < workers; ++k) {
    try {
      {
        std::lock_guard<std::mutex> held(lock);
        // Counted before the thread starts, since a quick job could otherwise decrement first; the
        // catch below takes it back.
        ++running;
      }
      threads.emplace_back(run_and_tell, k);
    } catch (const std::system_error&) {
      std::lock_guard<std::mutex> held(lock);
      --running;
      left.push_back(k);
    }
  }
  left.push_back(workers - 1);
  for (int32_t k : left)
    job(k);
  if (stop) {
    std::unique_lock<std::mutex> held(lock);
    while (running > 0) {
      ended.wait_for(held, std::chrono::milliseconds(10));
      // Unlocked while stop is asked, so that ending threads can still report.
      held.unlock();
      stop->requested();
      held.lock();
    }
  }
  for (std::thread& t : threads)
    t.join();
}

std::pair<int64_t, int64_t> share_of(int64_t count, int32_t k,
                                     int32_t workers) {
  const int64_t base = count / workers, extra = count % workers;
  // The first extra workers take one more: 10 among 4 begin at 0, 3, 6 and 8.
  const int64_t begin = k * base + (k < extra ? k : extra);
  return {begin, begin + base + (k < extra ? 1 : 0)};
}
