// A batch measured on several threads and written in its own order: the
// results are the same, byte for byte, whatever the number of threads,
// and the memory held is bounded by the items in flight, not by the batch.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// One item of a batch as its source gives it: the name to measure, or the
// reason it cannot be (a name no file can have).
struct batch_item {
  std::string name;
  std::string refusal;  // "" for a name to measure
  int64_t index = 0;    // its place in the batch, from 0 (run_in_order's)
};

// What measuring an item gives: the text of its rows, and the message of
// its error ("" when it was measured).
struct batch_result {
  std::string text;
  std::string error;
};

// Takes items from next (false: no more) and measures each on one of
// workers threads (at least 1), then hands every result to emit in the
// order next gave the items, one at a time. next and emit are called under
// one lock, so they need not be safe to call from several threads at once;
// measure runs outside it and must not throw. Items are taken only while
// fewer than 2 * workers results are measured or waiting: a slow item
// holds back at most that many results behind it.
void run_in_order(int32_t workers,
                  const std::function<bool(batch_item*)>& next,
                  const std::function<batch_result(const batch_item&)>& measure,
                  const std::function<void(const batch_result&)>& emit);
