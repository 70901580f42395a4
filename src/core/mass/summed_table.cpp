#include "mass/summed_table.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

namespace {

__extension__ typedef unsigned __int128 wide;

size_t checked_product(int64_t a, int64_t b, int64_t c) {
  size_t ab = 0, abc = 0;
  if (a < 0 || b < 0 || c < 0 ||
      __builtin_mul_overflow(static_cast<size_t>(a), static_cast<size_t>(b),
                             &ab) ||
      __builtin_mul_overflow(ab, static_cast<size_t>(c), &abc))
    throw std::bad_alloc();
  return abc;
}

// One pass: each plane's entries are the running sum along its row plus
// the entry above, plus the same entry of the plane before in a volume.
// The largest sample times the pixels bounds the total before any sum is
// made, so a sum that could wrap is refused before it wraps.
template <class T>
summed_table build(const T* masses, int64_t width, int64_t height,
                   int64_t depth, bool volume) {
  if (width < 1 || height < 1 || depth < 1 || (!volume && depth != 1))
    throw std::bad_alloc();
  const size_t pixels = checked_product(width, height, depth);
  const size_t entries =
      checked_product(width + 1, height + 1, volume ? depth + 1 : 1);
  const wide bound = static_cast<wide>(pixels) * std::numeric_limits<T>::max();
  if (bound > std::numeric_limits<uint64_t>::max()) {
    wide total = 0;
    for (size_t k = 0; k < pixels; ++k)
      total += masses[k];
    if (total > std::numeric_limits<uint64_t>::max())
      throw std::overflow_error("the masses sum past 64 bits");
  }
  summed_table t;
  t.width = width;
  t.height = height;
  t.depth = depth;
  t.volume = volume;
  t.sums = block<uint64_t>(entries);
  const int64_t row = width + 1;
  const int64_t plane = (height + 1) * row;
  uint64_t* s = t.sums.data();
  for (int64_t z = 0; z < depth; ++z) {
    uint64_t* out = volume ? s + (z + 1) * plane : s;
    const uint64_t* before = volume ? s + z * plane : nullptr;
    const T* in = masses + z * width * height;
    for (int64_t y = 0; y < height; ++y) {
      uint64_t* o = out + (y + 1) * row;
      const uint64_t* up = o - row;
      const T* m = in + y * width;
      uint64_t run = 0;
      T heaviest = 0;
      for (int64_t x = 0; x < width; ++x)
        heaviest = std::max(heaviest, m[x]);
      t.heaviest = std::max<uint64_t>(t.heaviest, heaviest);
      if (before) {
        const uint64_t* b = before + (y + 1) * row;
        for (int64_t x = 0; x < width; ++x) {
          run += m[x];
          o[x + 1] = run + up[x + 1] + b[x + 1] - b[x + 1 - row];
        }
      } else {
        for (int64_t x = 0; x < width; ++x) {
          run += m[x];
          o[x + 1] = run + up[x + 1];
        }
      }
    }
  }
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
                        int64_t depth, bool volume) {
  return build(masses, width, height, depth, volume);
}

summed_table sum_masses(const uint16_t* masses, int64_t width, int64_t height,
                        int64_t depth, bool volume) {
  return build(masses, width, height, depth, volume);
}

summed_table sum_masses(const uint32_t* masses, int64_t width, int64_t height,
                        int64_t depth, bool volume) {
  return build(masses, width, height, depth, volume);
}
