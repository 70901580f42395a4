/*
 * A sequence number taken under the lock fixes each item's turn; finished results wait in a map
 * under that number until the worker that fills the gap emits the run that follows it.
 */
#include "batch_run.h"

#include <condition_variable>
#include <map>
#include <mutex>

#include "util/workers.h"

void run_in_order(int32_t workers,
                  const std::function<bool(batch_item*)>& next,
                  const std::function<batch_result(const batch_item&)>& measure,
                  const std::function<void(const batch_result&)>& emit) {
  const int64_t window = 2 * static_cast<int64_t>(workers);
  std::mutex lock;
  std::condition_variable room;
  int64_t taken = 0, emitted = 0;
  bool exhausted = false;
  std::map<int64_t, batch_result> waiting;
  run_workers(workers, [&](int32_t) {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      // With 4 workers the window is 8: while item 0 is still being measured, items 1 to 7 may be
      // taken, but item 8 waits until emitted reaches 1.
      room.wait(held, [&] { return exhausted || taken < emitted + window; });
      batch_item item;
      if (exhausted || !next(&item)) {
        exhausted = true;
        room.notify_all();
        return;
      }
      const int64_t seq = taken++;
      item.index = seq;
      held.unlock();
      batch_result result = measure(item);
      held.lock();
      waiting.emplace(seq, std::move(result));
      for (auto at = waiting.find(emitted); at != waiting.end();
           at = waiting.find(emitted)) {
        emit(at->second);
        waiting.erase(at);
        ++emitted;
      }
      room.notify_all();
    }
  });
}
