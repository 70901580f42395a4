#include "grid/grid_count.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <memory>
#include <new>
#include <utility>

#include "util/fail.h"
#include "grid/grid_origins.h"
#include "grid/side_bands.h"
#include "grid/side_chain.h"
#include "util/wide_sum.h"
#include "util/workers.h"

namespace {

// Pieces of [0, count), about as many as asked, handed out in order to
// whichever thread asks next: a thread the machine holds up, or one whose
// pieces hold more runs, takes fewer. Every sum is of integers (and the fewest
// a minimum), so the counts do not depend on who took which.
class piece_queue {
 public:
  piece_queue(int64_t count, int64_t pieces)
      : count_(count),
        piece_(std::max<int64_t>(1, (count + pieces - 1) /
                                        std::max<int64_t>(1, pieces))) {}
  int64_t piece() const { return piece_; }
  // The next piece [*first, *last), or false when none is left.
  bool take(int64_t* first, int64_t* last) {
    const int64_t at = next_.fetch_add(1, std::memory_order_relaxed);
    if (at >= (count_ + piece_ - 1) / piece_)
      return false;
    *first = at * piece_;
    *last = std::min(count_, *first + piece_);
    return true;
  }

 private:
  int64_t count_, piece_;
  std::atomic<int64_t> next_{0};
};

// A side counted by blocks of rows on used threads: the blocks go out in
// pieces, and each thread adds up the bands of the pieces it takes for
// every row offset apart; then the offsets' sums are added up in the
// order of the threads and tallied, the offsets shared among them. Leaves
// early, out unfinished, when stop is requested.
void count_by_blocks(band_rows& bands, int64_t s, const axis_origins& xs,
                     const axis_origins& ys, int32_t used, bool doubling,
                     origin_tally* out, interruption* stop) {
  const int64_t taken = ys.taken(), table = xs.slots + 1;
  const int64_t blocks = band_blocks(bands, s);
  // Each thread's sums mapped on the thread itself where they are large:
  // at the largest sides of this way they are megabytes a thread.
  std::vector<block<int64_t>> diffs(static_cast<size_t>(used));
  std::vector<std::vector<int64_t>> constants(static_cast<size_t>(used));
  std::vector<char> failed(static_cast<size_t>(used), 0);
  const int32_t mappers = taken * table >= (int64_t{1} << 16) ? used : 1;
  run_workers(mappers, [&](int32_t m) {
    for (int32_t k = m; k < used; k += mappers) {
      try {
        diffs[k] = block<int64_t>(static_cast<size_t>(taken * table));
        constants[k].resize(static_cast<size_t>(taken));
      } catch (const std::bad_alloc&) {
        failed[k] = 1;
      }
    }
  });
  if (std::find(failed.begin(), failed.end(), 1) != failed.end())
    throw std::bad_alloc();
  // Four pieces a thread, but doubling, each piece reads the block below
  // its first as it was, kept before any piece starts: no more pieces
  // than keep those copies within an eighth of the table.
  const int64_t n = bands.window(), w = bands.picture().words;
  int64_t wanted = used > 1 ? 4 * int64_t{used} : 1;
  if (doubling)
    wanted = std::max<int64_t>(used, std::min(wanted, blocks / 8));
  piece_queue pieces(blocks, wanted);
  const int64_t piece = pieces.piece();
  const int64_t count = (blocks + piece - 1) / piece;
  block<uint64_t> below;
  if (doubling && count > 1) {
    below = block<uint64_t>(static_cast<size_t>((count - 1) * n * w), unfilled);
    run_workers(used, [&](int32_t k) {
      for (int64_t c = 1 + k; c < count; c += used)
        for (int64_t i = 0; i < n; ++i)
          std::copy(bands.row((c * piece - 1) * n + i),
                    bands.row((c * piece - 1) * n + i) + w,
                    below.data() + ((c - 1) * n + i) * w);
    });
  }
  run_workers(
      used,
      [&](int32_t k) {
        int64_t first, last;
        while (pieces.take(&first, &last) && !stop_requested(stop)) {
          const int64_t c = first / piece;
          add_blocks(bands, s, xs, ys, first, last, diffs[k].data(),
                     constants[k].data(), stop, doubling,
                     c > 0 && doubling ? below.data() + (c - 1) * n * w
                                       : nullptr);
        }
      },
      stop);
  if (stop_requested(stop))
    return;
  std::vector<origin_tally> parts(used);
  run_workers(
      used,
      [&](int32_t k) {
        const auto [first, last] = share_of(taken, k, used);
        for (int64_t j = first; j < last; ++j) {
          int64_t* diff = diffs[0].data() + j * table;
          int64_t constant = constants[0][j];
          for (int32_t o = 1; o < used; ++o) {
            const int64_t* other = diffs[o].data() + j * table;
            for (int64_t i = 0; i < table; ++i)
              diff[i] += other[i];
            constant += constants[o][j];
          }
          tally_offset(bands, s, xs, ys.weight_at(j), constant, diff,
                       &parts[k]);
        }
      },
      stop);
  for (const origin_tally& t : parts)
    out->merge(t);
}

// The sides that a walk of doubling sides takes: from position first of
// the sides ascending (order, repeats skipped) while they are base, 2
// base, 4 base, ..., at most the height, every origin taken on both axes
// and fits(a, true) (the walk's own bound with the sides up to 2^a base
// counted) holds. Sets level to the most doublings of base, at most
// count, that the next side's windows take and fits(level, false) (the
// windows made, not counted) allows, -1 when there is no next side; next
// to the position past the sides taken.
struct doubling_plan {
  std::vector<axis_origins> xs, ys;
  int32_t level = -1;
  size_t next = 0;
};

template <class Fits>
doubling_plan plan_doubling(const foreground_bits& bits,
                            const std::vector<int64_t>& sides,
                            const std::vector<size_t>& order, size_t first,
                            int64_t base, const grid_layout& layout,
                            int64_t x0, int64_t y0, Fits fits) {
  doubling_plan plan;
  size_t j = first;
  for (; j < order.size(); ++j) {
    const int64_t s = sides[order[j]];
    if (j > first && s == sides[order[j - 1]])
      continue;
    const int32_t a = static_cast<int32_t>(plan.xs.size());
    if (a >= 62 || s > bits.height || s != base << a || !fits(a, true))
      break;
    axis_origins xs = origins_of(s, bits.width, layout, x0);
    axis_origins ys = origins_of(s, bits.height, layout, y0);
    if (!xs.every || !ys.every)
      break;
    plan.xs.push_back(std::move(xs));
    plan.ys.push_back(std::move(ys));
  }
  plan.next = j;
  const int32_t count = static_cast<int32_t>(plan.xs.size());
  if (count == 0 || j == order.size())
    return plan;
  const int64_t wanted = std::min(sides[order[j]], bits.height);
  plan.level =
      wanted >= (base << count) && fits(count, false) ? count : count - 1;
  return plan;
}

// Walks the chain on up to workers threads, its rows in pieces handed out
// to whichever thread asks next, each piece long against the rows above
// it that its rings take: at most one thread for every four times those
// rows. Leaves early, the tallies unfinished, when stop is requested.
std::vector<origin_tally> count_chain(band_rows* bands, doubling_plan plan,
                                      int32_t workers, interruption* stop) {
  const int32_t count = static_cast<int32_t>(plan.xs.size());
  const side_chain chain(bands, std::move(plan.xs), std::move(plan.ys),
                         plan.level);
  const int64_t rows = chain.rows(), above = chain.ring_rows() + 2;
  const int64_t words = bands->picture().words;
  const int32_t used =
      workers_for(workers, std::max<int64_t>(1, rows / (4 * above)),
                  rows * words * count);
  std::vector<chain_share> shares(static_cast<size_t>(used));
  std::vector<char> failed(static_cast<size_t>(used), 0);
  run_workers(used, [&](int32_t k) {
    try {
      shares[k] = chain.new_share();
    } catch (const std::bad_alloc&) {
      failed[k] = 1;
    }
  });
  if (std::find(failed.begin(), failed.end(), 1) != failed.end())
    throw std::bad_alloc();
  // Two pieces a thread, so that one slowed does not hold up the rest,
  // but each at least four times the rows above it.
  piece_queue pieces(
      rows, used > 1 ? std::max<int64_t>(
                           used, std::min<int64_t>(2 * int64_t{used},
                                                   rows / (4 * above)))
                     : 1);
  run_workers(
      used,
      [&](int32_t k) {
        int64_t first, last;
        while (pieces.take(&first, &last) && !stop_requested(stop))
          chain.add_rows(first, last, &shares[k], stop);
      },
      stop);
  if (stop_requested(stop))
    return {};
  if (plan.level >= 0)
    bands->take_windows(int64_t{1} << plan.level);
  return chain.tally(&shares);
}

// Counts the sides of plan, 2^from times the table's window on, a class of
// rows at a time (count_classes) on up to workers threads, the classes
// handed out in pieces, with a table of column offsets from diffs for
// each thread. Leaves early, the tallies unfinished, when stop is
// requested.
std::vector<origin_tally> count_by_classes(band_rows* bands, int32_t from,
                                           const doubling_plan& plan,
                                           int32_t workers,
                                           std::vector<block<int64_t>>* diffs,
                                           int64_t slots_most,
                                           interruption* stop) {
  const int32_t count = static_cast<int32_t>(plan.xs.size());
  const int64_t p = bands->window();
  const int32_t level = plan.level >= 0 ? from + plan.level : -1;
  const int32_t used =
      workers_for(workers, p, bands->rows() * bands->picture().words * count);
  while (diffs->size() < static_cast<size_t>(used))
    diffs->emplace_back(static_cast<size_t>(slots_most) + 1);
  std::vector<std::vector<origin_tally>> parts(
      static_cast<size_t>(used), std::vector<origin_tally>(count));
  piece_queue pieces(p, used > 1 ? 8 * used : 1);
  std::vector<std::vector<uint64_t>> rows(static_cast<size_t>(used));
  std::vector<char> failed(static_cast<size_t>(used), 0);
  run_workers(
      used,
      [&](int32_t k) {
        int64_t first, last;
        try {
          while (pieces.take(&first, &last) && !stop_requested(stop))
            count_classes(*bands, from, plan.xs, plan.ys, level, first, last,
                          &rows[k], (*diffs)[k].data(), &parts[k], stop);
        } catch (const std::bad_alloc&) {
          failed[k] = 1;
        }
      },
      stop);
  if (std::find(failed.begin(), failed.end(), 1) != failed.end())
    throw std::bad_alloc();
  std::vector<origin_tally> out(static_cast<size_t>(count));
  if (stop_requested(stop))
    return out;
  for (const std::vector<origin_tally>& part : parts)
    for (int32_t a = 0; a < count; ++a)
      out[a].merge(part[a]);
  if (level >= 0)
    bands->take_windows(p << level);
  return out;
}

// The first foreground column and row: the origin of the shape layout.
void bounding_origin(const foreground_bits& bits, int64_t* x0, int64_t* y0) {
  *x0 = bits.width;
  *y0 = -1;
  for (int64_t y = 0; y < bits.height; ++y) {
    const uint64_t* r = bits.row(y);
    for (int64_t i = 0; i < bits.words && i * 64 < *x0; ++i) {
      if (r[i]) {
        *x0 = std::min(*x0, i * 64 + __builtin_ctzll(r[i]));
        if (*y0 < 0)
          *y0 = y;
        break;
      }
    }
  }
}

}  // namespace

std::vector<side_count> count_sides(const foreground_bits& bits,
                                    const std::vector<int64_t>& sides,
                                    const grid_layout& layout,
                                    int32_t workers, interruption* stop,
                                    uint64_t row_words) {
  GRIDMERE_ASSERT(workers >= 1);
  std::vector<side_count> out(sides.size());
  for (size_t k = 0; k < sides.size(); ++k) {
    GRIDMERE_ASSERT(1 <= sides[k] && sides[k] <= max_grid_side);
    out[k].side = sides[k];
  }
  if (sides.empty() || !any_foreground(bits))
    return out;
  GRIDMERE_ASSERT(layout.kind != grid_kind::lattice || layout.lattice >= 1);
  int64_t x0 = 0, y0 = 0;
  if (layout.kind == grid_kind::shape)
    bounding_origin(bits, &x0, &y0);

  // The sides ascending, so that the windows of rows only widen; a side
  // given twice is counted once.
  std::vector<size_t> order(sides.size());
  for (size_t k = 0; k < order.size(); ++k)
    order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return sides[a] < sides[b]; });
  const wide_sum budget = row_words ? row_words : wide_sum{1} << 20;
  // A thread's working rows within a processor's own cache (1 MiB) when
  // other processors fill the shared one: the chain's rings within 2^16
  // words (512 KiB) and its sums of every side within 2^17; a class's
  // windows within 2^17 words.
  const wide_sum chain_budget = std::min(budget, wide_sum{1} << 17);
  const wide_sum rings_budget = std::min(budget, wide_sum{1} << 16);
  const wide_sum rows_budget = std::min(budget, wide_sum{1} << 17);
  auto chain_fits = [&](int32_t a, bool counted) {
    const int64_t s = int64_t{1} << a;
    const wide_sum rings = a <= 1 ? 0
                                  : static_cast<wide_sum>(s - 2) *
                                        static_cast<wide_sum>(bits.words);
    wide_sum words = 0;
    for (int64_t t = 1; counted && t <= s; t *= 2)
      words += static_cast<wide_sum>(t) *
               static_cast<wide_sum>(std::min(t, bits.width) + 1);
    return rings <= rings_budget && words <= chain_budget;
  };
  doubling_plan plan = plan_doubling(bits, sides, order, 0, 1, layout, x0, y0,
                                     chain_fits);
  const int64_t chained = static_cast<int64_t>(plan.xs.size());
  band_rows bands;
  bands.start({bits.bits.data(), bits.width, bits.height, bits.words},
              sides[order.back()], workers, chained == 0);
  // The sides walked so far, base, 2 base, ...: their tallies.
  int64_t walked_base = 1;
  std::vector<origin_tally> walked;
  auto walked_side = [&](int64_t s) {
    if (walked.empty() || s % walked_base != 0)
      return -1;
    const int64_t q = s / walked_base;
    const int32_t a = __builtin_ctzll(static_cast<uint64_t>(q));
    return (q & (q - 1)) == 0 && a < static_cast<int32_t>(walked.size()) ? a
                                                                         : -1;
  };
  if (chained > 0) {
    walked = count_chain(&bands, std::move(plan), workers, stop);
    check_interruption(stop);
  }
  // A table of offsets for each worker that a side puts to work, taken
  // when a side first needs it: a wide picture of few rows splits into
  // few shares, and tables for threads that would get none cost the
  // picture's width each.
  const int64_t slots_most = std::min(sides[order.back()], bits.width);
  std::vector<block<int64_t>> diffs;

  for (size_t j = 0; j < order.size(); ++j) {
    check_interruption(stop);
    const size_t k = order[j];
    const int64_t s = sides[k];
    if (j > 0 && sides[order[j - 1]] == s) {
      out[k] = out[order[j - 1]];
      continue;
    }
    if (const int32_t a = walked_side(s); a >= 0) {
      finish_tally(walked[a], &out[k]);
      continue;
    }
    // Doubling sides from the table's window p on (s = 2^from p), two or
    // more, a class of rows at a time: the table read once, not once a
    // side.
    const int64_t p = bands.window();
    if (s <= bits.height && s % p == 0 && ((s / p) & (s / p - 1)) == 0) {
      const int32_t from = __builtin_ctzll(static_cast<uint64_t>(s / p));
      const int64_t most = (bits.height + p - 2) / p + 1;
      auto classes_fit = [&](int32_t a, bool) {
        return from + a < 62 &&
               static_cast<wide_sum>(most + (int64_t{1} << (from + a))) *
                       static_cast<wide_sum>(bits.words) <=
                   rows_budget;
      };
      doubling_plan classes = plan_doubling(bits, sides, order, j, s, layout,
                                            x0, y0, classes_fit);
      if (classes.xs.size() >= 2) {
        walked = count_by_classes(&bands, from, classes, workers, &diffs,
                                  slots_most, stop);
        walked_base = s;
        check_interruption(stop);
        finish_tally(walked[0], &out[k]);
        continue;
      }
    }
    bands.widen(s, workers, stop);
    check_interruption(stop);
    const axis_origins xs = origins_of(s, bits.width, layout, x0);
    const axis_origins ys = origins_of(s, bits.height, layout, y0);
    // Windows of twice the rows, which the next side needs, made while
    // these are read when they are this side's own.
    const int64_t n = std::min(s, bits.height);
    const bool doubling =
        ys.every && n == bands.window() && 2 * n <= bits.height &&
        j + 1 < order.size() &&
        std::min(sides[order[j + 1]], bits.height) >= 2 * n;
    if (doubling)
      bands.begin_doubling(workers);
    const int64_t taken = ys.taken();
    const int64_t work = bands.rows() * bits.words;
    origin_tally all;

    // By blocks of rows where few row offsets would leave threads idle
    // and every thread's sums of all of them stay within the budget; by
    // row offsets, a table of the column offsets a thread, otherwise.
    const int32_t by_offsets = workers_for(workers, taken, work);
    const wide_sum share_words =
        static_cast<wide_sum>(taken) * static_cast<wide_sum>(xs.slots + 1);
    int32_t by_blocks = workers_for(workers, band_blocks(bands, s), work);
    while (by_blocks > 1 && share_words * by_blocks > budget)
      --by_blocks;
    if (share_words <= budget && by_blocks >= by_offsets) {
      count_by_blocks(bands, s, xs, ys, by_blocks, doubling, &all, stop);
      check_interruption(stop);
      if (doubling)
        bands.end_doubling();
      finish_tally(all, &out[k]);
      continue;
    }

    while (diffs.size() < static_cast<size_t>(by_offsets))
      diffs.emplace_back(static_cast<size_t>(slots_most) + 1);
    std::vector<origin_tally> parts(by_offsets);
    piece_queue pieces(taken, by_offsets > 1 ? 8 * by_offsets : 1);
    run_workers(
        by_offsets,
        [&](int32_t w) {
          int64_t first, last;
          while (pieces.take(&first, &last) && !stop_requested(stop))
            count_offsets(bands, s, xs, ys, first, last, diffs[w].data(),
                          &parts[w], stop, doubling);
        },
        stop);
    check_interruption(stop);
    if (doubling)
      bands.end_doubling();
    for (const origin_tally& t : parts)
      all.merge(t);
    finish_tally(all, &out[k]);
  }
  return out;
}
