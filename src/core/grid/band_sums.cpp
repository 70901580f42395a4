/*
 * Counts occupied boxes at every column offset: add_band makes each run a span of boundary
 * positions, and add_span tallies the span by residue modulo s.
 */
#include "grid/band_sums.h"

void offset_sums::add_span(int64_t low, int64_t high) {
  if (high < low)
    return;
  const int64_t s = static_cast<int64_t>(side->s);
  const int64_t length = high - low + 1;
  const int64_t full =
      static_cast<int64_t>(side->quotient(static_cast<uint64_t>(length)));
  // With s = 4 and the span 3 to 8, full is 1 and rest 2; the rest covers slots 3 and 0, so it
  // wraps, and offsets 0 to 3 gain 2, 1, 1, 2.
  const int64_t rest = length - full * s;
  constant += full;
  if (rest == 0)
    return;
  // With s >= width, low >= 1 and high <= width - 1: the span never
  // wraps and stays within the slots 1 .. width - 1.
  const int64_t start =
      low - s * static_cast<int64_t>(
                    side->quotient(static_cast<uint64_t>(low)));
  const int64_t end = start + rest;
  mark(start, 1);
  if (end <= s) {
    mark(end, -1);
  } else {
    constant += 1;
    mark(end - s, -1);
  }
}

void offset_sums::add_band(const uint64_t* a, const uint64_t* b,
                           int64_t words) {
  const int64_t s = static_cast<int64_t>(side->s);
  int64_t previous_end = 0;
  bool any_before = false;
  auto run = [&](int64_t first, int64_t last) {
    // A gap of s or more has a boundary at every offset, so the first pixel adds one box; a
    // shorter gap has at most one, so its positions join the span.
    if (!any_before || first - previous_end >= s) {
      constant += 1;
      add_span(first + 1, last);
    } else {
      add_span(previous_end + 1, last);
    }
    previous_end = last;
    any_before = true;
  };
  for_each_run(a, b, words, ~uint64_t{0}, run);
}
