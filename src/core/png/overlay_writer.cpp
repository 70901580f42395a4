#include "png/overlay_writer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "levels/overlay.h"
#include "png/png_io.h"

namespace {

// One level on its way to its file.
struct level_job {
  const scale* level = nullptr;
  bool done = false;  // png is final
  encoded_png png;
};

// What the threads share; every field below the lock is read and written
// under it, except cancel, which the encoders poll without it.
struct crew_state {
  const image* in;
  const overlay_settings* settings;
  std::vector<level_job> jobs;
  std::atomic<bool> cancel{false};

  std::mutex lock;
  std::condition_variable changed;
  size_t next_claim = 0;  // the lowest level that no thread has taken
  size_t next_store = 0;  // the level the caller stores next
  size_t window = 1;      // levels taken but not yet stored, at most
  bool stopping = false;
};

// Draws and deflates one level. Throws nothing: memory that cannot be had
// is noted in the result's out_of_memory, and the caller ends the run at
// this level.
encoded_png make_level(crew_state* crew, const level_job* job) {
  try {
    const overlay_settings& s = *crew->settings;
    image_ptr overlay = draw_boxes(crew->in, job->level->mask.get(),
                                   job->level->level, s.box_colour,
                                   s.border_colour);
    return encode_png(overlay.get(), &crew->cancel);
  } catch (const std::bad_alloc&) {
    encoded_png failed;
    failed.out_of_memory = true;
    failed.memory_short = true;
    return failed;
  }
}

// Takes the level next_claim, makes it and hands it over; the lock is held
// on entry and on return.
void take_and_make(crew_state* crew, std::unique_lock<std::mutex>* held) {
  level_job* job = &crew->jobs[crew->next_claim++];
  held->unlock();
  encoded_png png = make_level(crew, job);
  held->lock();
  job->png = std::move(png);
  job->done = true;
  crew->changed.notify_all();
}

// A worker: takes the lowest level not taken while fewer than window
// levels are waiting to be stored, so that memory holds at most window of
// them, and the levels finish in about the order they are stored in.
void work(crew_state* crew) {
  std::unique_lock<std::mutex> held(crew->lock);
  for (;;) {
    crew->changed.wait(held, [crew] {
      return crew->stopping || crew->next_claim >= crew->jobs.size() ||
             crew->next_claim < crew->next_store + crew->window;
    });
    if (crew->stopping || crew->next_claim >= crew->jobs.size())
      return;
    take_and_make(crew, &held);
  }
}

// Stops the workers, cancelling their deflating, and waits for them to end.
void stop_workers(crew_state* crew, std::vector<std::thread>* threads) {
  {
    std::lock_guard<std::mutex> held(crew->lock);
    crew->stopping = true;
  }
  crew->cancel.store(true, std::memory_order_relaxed);
  crew->changed.notify_all();
  for (std::thread& t : *threads)
    t.join();
  threads->clear();
}

// After stop_workers: the levels from first on are to be made again, by
// the calling thread alone, what the workers made of them let go.
void restart_alone(crew_state* crew, size_t first) {
  crew->stopping = false;
  crew->cancel.store(false, std::memory_order_relaxed);
  for (size_t k = first; k < crew->jobs.size(); ++k) {
    crew->jobs[k].done = false;
    crew->jobs[k].png = encoded_png();
  }
  crew->next_claim = first;
  crew->window = 1;
}

// Stops the workers on every way out of write_overlays, so no thread
// outlives it.
class crew_guard {
 public:
  crew_guard(crew_state* crew, std::vector<std::thread>* threads)
      : crew_(crew), threads_(threads) {}
  crew_guard(const crew_guard&) = delete;
  crew_guard& operator=(const crew_guard&) = delete;
  ~crew_guard() { stop_workers(crew_, threads_); }

 private:
  crew_state* crew_;
  std::vector<std::thread>* threads_;
};

uint64_t saturated_product(uint64_t a, uint64_t b) {
  uint64_t p;
  return __builtin_mul_overflow(a, b, &p) ? UINT64_MAX : p;
}

uint64_t saturated_sum(uint64_t a, uint64_t b) {
  uint64_t s;
  return __builtin_add_overflow(a, b, &s) ? UINT64_MAX : s;
}

}  // namespace

overlay_result write_overlays(const image* in, const scale* list,
                              const overlay_settings& settings) {
  GRIDMERE_ASSERT(settings.threads >= 1);
  crew_state crew;
  crew.in = in;
  crew.settings = &settings;
  for (const scale* s = list; s; s = s->next.get()) {
    crew.jobs.emplace_back();
    crew.jobs.back().level = s;
  }

  // The workers draw and deflate; this thread only stores, which takes
  // little beside deflating, so it does not count as one of them.
  std::vector<std::thread> threads;
  crew_guard guard(&crew, &threads);
  const size_t workers =
      std::min(static_cast<size_t>(settings.threads), crew.jobs.size());
  {
    std::lock_guard<std::mutex> held(crew.lock);
    try {
      threads.reserve(workers);
      while (threads.size() < workers)
        threads.emplace_back(work, &crew);
    } catch (const std::exception&) {
      // The system starts no more threads: the ones running do the work.
    }
    crew.window = std::max<size_t>(threads.size(), 1);
  }

  overlay_result result;
  for (size_t k = 0; k < crew.jobs.size(); ++k) {
    level_job& job = crew.jobs[k];
    encoded_png png;
    {
      std::unique_lock<std::mutex> held(crew.lock);
      // Without a worker (the system started none, or memory ran short)
      // this thread makes each level itself, as a run without threads
      // would.
      if (threads.empty())
        take_and_make(&crew, &held);
      crew.changed.wait(held, [&job] { return job.done; });
      if (job.png.memory_short && threads.size() > 1) {
        // Memory ran short with other levels under way beside this one:
        // they are let go, and this level and the rest are made one at a
        // time, so that the run ends as a run on one thread ends.
        held.unlock();
        stop_workers(&crew, &threads);
        held.lock();
        restart_alone(&crew, k);
        take_and_make(&crew, &held);
      }
      if (job.png.out_of_memory)
        throw std::bad_alloc();
      png = std::move(job.png);
    }
    const std::string file = output_filename(settings.prefix, job.level->level);
    if (store_png(png, file.c_str()) != 0) {
      result.written = false;
      result.failed = file;
      return result;
    }
    png = encoded_png();  // released before another level is taken on
    {
      std::lock_guard<std::mutex> held(crew.lock);
      crew.next_store = k + 1;
    }
    crew.changed.notify_all();
  }
  return result;
}

uint64_t overlay_thread_bytes(int64_t width, int64_t height) {
  const uint64_t w = width > 0 ? static_cast<uint64_t>(width) : 0;
  const uint64_t h = height > 0 ? static_cast<uint64_t>(height) : 0;
  const uint64_t overlay = saturated_product(saturated_product(w, h), 3);
  // The deflated bytes: the rows with their filter bytes, and the chunks'
  // framing of 12 bytes every 8 KiB.
  const uint64_t deflated = saturated_sum(saturated_sum(overlay, h), overlay / 512);
  return saturated_sum(saturated_sum(overlay, deflated), uint64_t{8} << 20);
}

int32_t overlay_threads(int32_t wanted, int32_t levels, int64_t width,
                        int64_t height, uint64_t available) {
  const uint64_t fit = available / 4 / overlay_thread_bytes(width, height);
  int64_t n = std::min<int64_t>(wanted, levels);
  n = std::min<int64_t>(n, static_cast<int64_t>(std::min<uint64_t>(fit, INT32_MAX)));
  return n < 1 ? 1 : static_cast<int32_t>(n);
}

