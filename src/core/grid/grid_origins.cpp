#include "grid/grid_origins.h"

#include <algorithm>
#include <cmath>

namespace {

int64_t fold(int64_t t, int64_t e) { return t >= e ? 0 : t; }

}  // namespace

axis_origins origins_of(int64_t s, int64_t e, const grid_layout& layout,
                        int64_t shape_first) {
  axis_origins o;
  o.slots = std::min(s, e);
  std::vector<uint64_t> taken(o.slots, 0);
  switch (layout.kind) {
    case grid_kind::corner:
      taken[0] = 1;
      break;
    case grid_kind::shape:
      taken[fold(shape_first % s, e)] = 1;
      break;
    case grid_kind::lattice:
      if (layout.lattice < s) {
        // a < K < s <= max_grid_side: a * s fits 64 bits. The origins
        // floor(a*s/K) are distinct, since s / K > 1.
        for (int64_t a = 0; a < layout.lattice; ++a) {
          const int64_t u = a * s / layout.lattice;
          taken[fold((s - u) % s, e)] += 1;
        }
        break;
      }
      [[fallthrough]];
    case grid_kind::all:
      for (int64_t t = 0; t < o.slots; ++t)
        taken[t] = 1;
      taken[0] = static_cast<uint64_t>(s >= e ? s - e + 1 : 1);
      break;
  }
  for (int64_t t = 0; t < o.slots; ++t) {
    if (!taken[t])
      continue;
    o.slot.push_back(t);
    o.weight.push_back(taken[t]);
    o.total += taken[t];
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
