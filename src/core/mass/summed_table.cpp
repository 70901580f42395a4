#include "mass/summed_table.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "util/wide_sum.h"
#include "util/workers.h"

namespace {

size_t checked_product(int64_t a, int64_t b, int64_t c) {
  size_t ab = 0, abc = 0;
  if (a < 0 || b < 0 || c < 0 ||
      __builtin_mul_overflow(static_cast<size_t>(a), static_cast<size_t>(b),
                             &ab) ||
      __builtin_mul_overflow(ab, static_cast<size_t>(c), &abc))
    throw std::bad_alloc();
  return abc;
}

// Fills t's table, of entries of E, and its bits and histogram.
template <class T, class E>
void fill(const T* masses, size_t pixels, size_t entries, int32_t workers,
          summed_table* table, block<E>* sums) {
  summed_table& t = *table;
  const int64_t width = t.width, height = t.height, depth = t.depth;
  const bool volume = t.volume;
  *sums = block<E>(entries, unfilled);
  t.words_a_row = (width + 63) / 64;
  t.weighing = block<uint64_t>(
      checked_product(t.words_a_row, height, depth));
  const int64_t row = width + 1;
  const int64_t plane = (height + 1) * row;
  E* s = sums->data();
  if (volume)
    std::fill(s, s + plane, 0);
  // A picture's rows are summed in bands, one a worker, each band as if
  // it began the picture; the sums above a band are then added to it.
  const int32_t bands =
      volume ? 1 : workers_for(workers, height, static_cast<int64_t>(pixels));
  run_workers(bands, [&](int32_t k) {
    const auto [first, last] = share_of(height, k, bands);
    for (int64_t z = 0; z < depth; ++z) {
      E* out = volume ? s + (z + 1) * plane : s;
      const E* before = volume ? s + z * plane : nullptr;
      const T* in = masses + z * width * height;
      if (first == 0)
        std::fill(out, out + row, 0);
      for (int64_t y = first; y < last; ++y) {
        E* o = out + (y + 1) * row;
        const E* up = o - row;
        const T* m = in + y * width;
        E run = 0;
        uint64_t* bits = t.weighing.data() + (z * height + y) * t.words_a_row;
        for (int64_t x0 = 0; x0 < width; x0 += 64) {
          // A word is made in a register, then stored once.
          const int64_t n = std::min<int64_t>(64, width - x0);
          uint64_t word = 0;
          for (int64_t j = 0; j < n; ++j) {
            const T v = m[x0 + j];
            word |= static_cast<uint64_t>(v != 0) << j;
          }
          bits[x0 >> 6] = word;
        }
        o[0] = 0;
        if (before) {
          const E* b = before + (y + 1) * row;
          for (int64_t x = 0; x < width; ++x) {
            run += m[x];
            o[x + 1] = run + up[x + 1] + b[x + 1] - b[x + 1 - row];
          }
        } else if (y == first) {
          for (int64_t x = 0; x < width; ++x) {
            run += m[x];
            o[x + 1] = run;
          }
        } else {
          for (int64_t x = 0; x < width; ++x) {
            run += m[x];
            o[x + 1] = run + up[x + 1];
          }
        }
      }
    }
  });
  if (bands > 1) {
    // carry[k]: the sums of every row above band k, by column.
    std::vector<std::vector<E>> carry(bands);
    carry[0].assign(row, 0);
    for (int32_t k = 1; k < bands; ++k) {
      const int64_t above = share_of(height, k, bands).first;
      const E* last_row = s + above * row;
      carry[k].resize(row);
      for (int64_t x = 0; x < row; ++x)
        carry[k][x] = carry[k - 1][x] + last_row[x];
    }
    run_workers(bands, [&](int32_t k) {
      const auto [first, last] = share_of(height, k, bands);
      const E* c = carry[k].data();
      if (k == 0)
        return;
      for (int64_t y = first; y < last; ++y) {
        E* o = s + (y + 1) * row;
        for (int64_t x = 0; x < row; ++x)
          o[x] += c[x];
      }
    });
  }
}


// One pass: each plane's entries are the running sum along its row plus
// the entry above, plus the same entry of the plane before in a volume.
// The largest sample times the pixels bounds the total before any sum is
// made, so a sum that could wrap is refused before it wraps.
template <class T>
summed_table build(const T* masses, int64_t width, int64_t height,
                   int64_t depth, bool volume, int32_t workers) {
  if (width < 1 || height < 1 || depth < 1 || (!volume && depth != 1))
    throw std::bad_alloc();
  const size_t pixels = checked_product(width, height, depth);
  const size_t entries =
      checked_product(width + 1, height + 1, volume ? depth + 1 : 1);
  // The total in rows, whose sums cannot wrap 64 bits, and the heaviest
  // pixel: one quick pass that tells the width of the table.
  wide_sum total = 0;
  T top = 0;
  for (size_t at = 0; at < pixels; at += static_cast<size_t>(width)) {
    uint64_t sum = 0;
    for (int64_t x = 0; x < width; ++x) {
      sum += masses[at + x];
      top = std::max(top, masses[at + x]);
    }
    total += sum;
  }
  if (total > std::numeric_limits<uint64_t>::max())
    throw std::overflow_error("the masses sum past 64 bits");
  summed_table t;
  t.heaviest = top;
  t.width = width;
  t.height = height;
  t.depth = depth;
  t.volume = volume;
  t.narrow = total <= std::numeric_limits<uint32_t>::max();
  if (t.narrow)
    fill<T, uint32_t>(masses, pixels, entries, workers, &t, &t.narrow_sums);
  else
    fill<T, uint64_t>(masses, pixels, entries, workers, &t, &t.wide_sums);
  t.total = t.at(width, height, depth);
  return t;
}

}  // namespace

uint64_t summed_table::box(int64_t x, int64_t y, int64_t z, int64_t s) const {
  const int64_t x0 = std::clamp<int64_t>(x, 0, width);
  const int64_t y0 = std::clamp<int64_t>(y, 0, height);
  const int64_t x1 = std::clamp<int64_t>(x + s, 0, width);
  const int64_t y1 = std::clamp<int64_t>(y + s, 0, height);
  const auto plane = [&](int64_t k) {
    return at(x1, y1, k) - at(x0, y1, k) - at(x1, y0, k) + at(x0, y0, k);
  };
  if (!volume)
    return plane(0);
  return plane(std::clamp<int64_t>(z + s, 0, depth)) -
         plane(std::clamp<int64_t>(z, 0, depth));
}

summed_table sum_masses(const uint8_t* masses, int64_t width, int64_t height,
                        int64_t depth, bool volume, int32_t workers) {
  return build(masses, width, height, depth, volume, workers);
}

summed_table sum_masses(const uint16_t* masses, int64_t width, int64_t height,
                        int64_t depth, bool volume, int32_t workers) {
  return build(masses, width, height, depth, volume, workers);
}

summed_table sum_masses(const uint32_t* masses, int64_t width, int64_t height,
                        int64_t depth, bool volume, int32_t workers) {
  return build(masses, width, height, depth, volume, workers);
}
