#include "grid/grid_origins.h"

#include <algorithm>
#include <cmath>

namespace {

int64_t fold(int64_t t, int64_t e) { return t >= e ? 0 : t; }

// The slot within a window starting at start of the boundaries that fall
// at the positions congruent to t (mod s) of the whole axis.
int64_t slot_of(int64_t t, int64_t s, int64_t e, int64_t start) {
  const int64_t r = ((t - start) % s + s) % s;
  return fold(r, e);
}

}  // namespace

axis_origins origins_of(int64_t s, int64_t e, const grid_layout& layout,
                        int64_t shape_first) {
  return origins_within(s, e, layout, shape_first, 0);
}

axis_origins origins_within(int64_t s, int64_t e, const grid_layout& layout,
                            int64_t shape_first, int64_t start) {
  axis_origins o;
  o.slots = std::min(s, e);
  std::vector<int64_t> taken;  // with repeats, in any order
  switch (layout.kind) {
    case grid_kind::corner:
      taken.push_back(slot_of(0, s, e, start % s));
      break;
    case grid_kind::shape:
      taken.push_back(slot_of(shape_first % s, s, e, start % s));
      break;
    case grid_kind::lattice:
      if (layout.lattice < s) {
        // a < K < s <= max_grid_side: a * s fits 64 bits. The origins
        // floor(a*s/K) are distinct, since s / K > 1.
        for (int64_t a = 0; a < layout.lattice; ++a) {
          const int64_t u = a * s / layout.lattice;
          taken.push_back(slot_of((s - u) % s, s, e, start % s));
        }
        break;
      }
      [[fallthrough]];
    case grid_kind::all:
      o.every = true;
      o.first = static_cast<uint64_t>(s >= e ? s - e + 1 : 1);
      o.total = o.first + static_cast<uint64_t>(o.slots - 1);
      return o;
  }
  std::sort(taken.begin(), taken.end());
  for (size_t k = 0; k < taken.size(); ++k) {
    if (k == 0 || taken[k] != taken[k - 1]) {
      o.slot.push_back(taken[k]);
      o.weight.push_back(0);
    }
    o.weight.back() += 1;
    o.total += 1;
  }
  if (o.taken() == o.slots && o.weight[0] >= 1) {
    // Every slot taken, each past slot 0 once (the origins are distinct
    // below e): the same as every.
    bool once = true;
    for (int64_t k = 1; k < o.slots; ++k)
      once = once && o.weight[k] == 1;
    if (once) {
      o.every = true;
      o.first = o.weight[0];
      o.slot.clear();
      o.weight.clear();
    }
  }
  return o;
}

void origin_tally::add(int64_t count, wide_sum w) {
  fewest = std::min(fewest, count);
  const wide_sum cw = static_cast<wide_sum>(count) * w;
  sum += cw;
  squares += cw * static_cast<uint64_t>(count);
  weight += w;
}

void origin_tally::merge(const origin_tally& o) {
  fewest = std::min(fewest, o.fewest);
  sum += o.sum;
  squares += o.squares;
  weight += o.weight;
}

void finish_tally(const origin_tally& t, side_count* out) {
  out->count = t.fewest;
  const long double n = static_cast<long double>(t.weight);
  out->mean = static_cast<double>(static_cast<long double>(t.sum) / n);
  wide_sum a, b;
  long double spread;
  if (!__builtin_mul_overflow(t.weight, t.squares, &a) &&
      !__builtin_mul_overflow(t.sum, t.sum, &b)) {
    spread = std::sqrt(static_cast<long double>(a - b)) / n;
  } else {
    const long double mean = static_cast<long double>(t.sum) / n;
    const long double v = static_cast<long double>(t.squares) / n - mean * mean;
    spread = v > 0 ? std::sqrt(v) : 0;
  }
  out->sd = static_cast<double>(spread);
}
