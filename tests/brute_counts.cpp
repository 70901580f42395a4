/*
 * Counts boxes and sums window masses of a mask pixel by pixel, where a pixel of 0 is foreground.
 * brute_all and brute_lattice choose grid origins, over_origins has boxes_at count the boxes at
 * each one, and origin_stats reduces the counts to a minimum, mean and deviation. Separately,
 * brute_lacunarity works from the sums of brute_gliding_sums.
 */
#include "brute_counts.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

#include "util/wide_sum.h"

// Rounds down for negative a too, where plain division rounds towards zero: -1 over 4 gives -1,
// not 0. b must be positive.
int64_t floor_div(int64_t a, int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Needs x0 and y0 no greater than side, or the first pixel's index falls below 0. Width 5, side 2
// and x0 = -1 give floor(5 / 2) + 2 = 4 columns.
int64_t boxes_at(const image* mask, int64_t side, int64_t x0, int64_t y0) {
  const int64_t across = floor_div(mask->width - 1 - x0, side) + 2;
  const int64_t down = floor_div(mask->height - 1 - y0, side) + 2;
  std::vector<bool> held(across * down);
  int64_t boxes = 0;
  for (int64_t y = 0; y < mask->height; ++y)
    for (int64_t x = 0; x < mask->width; ++x) {
      if (mask->pixels[y * mask->width + x] != 0)
        continue;
      // Box columns and rows from -1 (the box before the picture's first
      // pixel), shifted by one to index from 0.
      const int64_t i = floor_div(x - x0, side) + 1;
      const int64_t j = floor_div(y - y0, side) + 1;
      if (!held[j * across + i]) {
        held[j * across + i] = true;
        ++boxes;
      }
    }
  return boxes;
}

// Needs at least one count, since the mean and deviation divide by their number.
side_count origin_stats(int64_t s, const std::vector<int64_t>& counts) {
  // Squares of counts of up to 2^62 boxes, summed over up to 2^62 origins.
  side_count c;
  c.side = s;
  c.count = INT64_MAX;
  wide_sum sum = 0, squares = 0;
  for (int64_t n : counts) {
    c.count = std::min(c.count, n);
    sum += n;
    squares += static_cast<wide_sum>(n) * n;
  }
  const long double n = static_cast<long double>(counts.size());
  c.mean = static_cast<double>(static_cast<long double>(sum) / n);
  // This is n squared times the variance, kept in whole numbers until the root. Counts 3 and 5
  // give 34 * 2 - 8 * 8 = 4, so the deviation is 2 / 2 = 1.
  const wide_sum spread = squares * counts.size() - sum * sum;
  c.sd = static_cast<double>(std::sqrt(static_cast<long double>(spread)) / n);
  return c;
}

side_count over_origins(
    const image* mask, int64_t s,
    const std::vector<std::pair<int64_t, int64_t>>& origins) {
  std::vector<int64_t> counts;
  for (auto [x0, y0] : origins)
    counts.push_back(boxes_at(mask, s, x0, y0));
  return origin_stats(s, counts);
}

side_count brute_all(const image* mask, int64_t s) {
  std::vector<std::pair<int64_t, int64_t>> origins;
  for (int64_t v = 0; v < s; ++v)
    for (int64_t u = 0; u < s; ++u)
      origins.push_back({-u, -v});
  return over_origins(mask, s, origins);
}

// The set drops offsets that coincide when k exceeds s, so no origin weighs twice: s = 2 and k = 3
// give 0, 0, 1, hence two offsets.
side_count brute_lattice(const image* mask, int64_t s, int64_t k) {
  std::set<int64_t> us;
  for (int64_t a = 0; a < k; ++a)
    us.insert(a * s / k);
  std::vector<std::pair<int64_t, int64_t>> origins;
  for (int64_t v : us)
    for (int64_t u : us)
      origins.push_back({-u, -v});
  return over_origins(mask, s, origins);
}

// Takes only windows wholly inside the picture, so a side beyond either dimension leaves both sums
// as they start.
gliding_sums brute_gliding_sums(const image* mask, int64_t s) {
  const int64_t w = mask->width, h = mask->height;
  gliding_sums out;
  for (int64_t y0 = 0; y0 + s <= h; ++y0)
    for (int64_t x0 = 0; x0 + s <= w; ++x0) {
      int64_t m = 0;
      for (int64_t y = y0; y < y0 + s; ++y)
        for (int64_t x = x0; x < x0 + s; ++x)
          m += mask->pixels[y * w + x] == 0;
      out.sum += m;
      out.squares += static_cast<wide_sum>(m) * m;
    }
  return out;
}

// Mean square of the window masses over their squared mean: masses 1 and 3 give 2 * 10 / 16 =
// 1.25. It is NaN when no window fits or none holds foreground.
double brute_lacunarity(const image* mask, int64_t s) {
  const int64_t w = mask->width, h = mask->height;
  if (s > w || s > h)
    return NAN;
  const gliding_sums g = brute_gliding_sums(mask, s);
  if (g.sum == 0)
    return NAN;
  const long double n = static_cast<long double>((w - s + 1) * (h - s + 1));
  const long double total = static_cast<long double>(g.sum);
  return static_cast<double>(n * static_cast<long double>(g.squares) /
                             (total * total));
}
