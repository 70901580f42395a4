#include "objects/object_counts.h"

#include <algorithm>
#include <climits>
#include <exception>

#include "grid/grid_origins.h"
#include "grid/side_bands.h"
#include "objects/object_elements.h"
#include "util/block.h"
#include "util/fail.h"
#include "util/workers.h"
#include "volume/volume_grid.h"

namespace {

// One thread's working tables, grown to the largest box it meets.
struct object_scratch {
  block<uint64_t> bits;
  band_rows bands;
  block<int64_t> diff;
  block<uint8_t> bytes;
  element_scratch elements;

  template <class T>
  static void reserve(block<T>* b, size_t n) {
    if (b->size() < n)
      *b = block<T>(n);
  }
};

int64_t extent(const object_extent& o, int a) {
  return o.last[a] - o.first[a] + 1;
}

// The slots of an axis of extent e that a side of e or more takes at
// every position: slot 0 alone (which stands for s - e + 1 origins) or
// the others (one origin each).
axis_origins slots_of(int64_t e, bool zero) {
  axis_origins o;
  o.slots = e;
  for (int64_t t = zero ? 0 : 1; t < (zero ? 1 : e); ++t) {
    o.slot.push_back(t);
    o.weight.push_back(1);
    o.total += 1;
  }
  return o;
}

// The tallies of every position for the sides no smaller than the box,
// by the class of the origin on each axis: [x in slot 0][y in slot 0].
// A box boundary then falls inside the box at most once an axis, where
// the slot says, so the count at each slot does not depend on the side;
// only slot 0's weight, s - e + 1, does.
struct wide_sides {
  bool known = false;
  origin_tally part[2][2];

  origin_tally at(int64_t s, int64_t w, int64_t h) const {
    origin_tally t;
    const wide_sum wx = static_cast<wide_sum>(s - w + 1);
    const wide_sum wy = static_cast<wide_sum>(s - h + 1);
    for (int x = 0; x < 2; ++x)
      for (int y = 0; y < 2; ++y) {
        const origin_tally& p = part[x][y];
        if (p.weight == 0)
          continue;
        const wide_sum f = (x ? wx : 1) * (y ? wy : 1);
        t.fewest = std::min(t.fewest, p.fewest);
        t.sum += p.sum * f;
        t.squares += p.squares * f;
        t.weight += p.weight * f;
      }
    return t;
  }
};

// The counts of object k of a picture.
void count_in_picture(const object_set& set, size_t k,
                      const std::vector<int64_t>& sides,
                      const grid_layout& layout, object_scratch* scratch,
                      side_count* out, interruption* stop) {
  const object_extent& o = set.objects[k];
  const int64_t w = extent(o, 0), h = extent(o, 1);
  const int64_t words = w / 64 + (w % 64 != 0);
  const size_t cells = static_cast<size_t>(words * h);
  object_scratch::reserve(&scratch->bits, cells);
  uint64_t* bits = scratch->bits.data();
  object_bits(set, k, bits, words, &scratch->elements);
  wide_sides wide;
  if (!sides.empty())
    scratch->bands.start({bits, w, h, words},
                         *std::max_element(sides.begin(), sides.end()));
  for (size_t j = 0; j < sides.size() && !stop_requested(stop); ++j) {
    const int64_t s = sides[j];
    out[j].side = s;
    if (s == 1) {
      // Every origin lays the same boxes, one a pixel.
      origin_tally t;
      t.add(o.pixels, 1);
      finish_tally(t, &out[j]);
      continue;
    }
    const bool every = layout.kind == grid_kind::all ||
                       (layout.kind == grid_kind::lattice && layout.lattice >= s);
    if (every && wide.known && s >= w && s >= h) {
      finish_tally(wide.at(s, w, h), &out[j]);
      continue;
    }
    scratch->bands.widen(s, 1, stop);
    object_scratch::reserve(&scratch->diff,
                            static_cast<size_t>(std::min(s, w)) + 1);
    if (every && s >= w && s >= h) {
      for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y) {
          const axis_origins xs = slots_of(w, x);
          const axis_origins ys = slots_of(h, y);
          count_offsets(scratch->bands, s, xs, ys, 0, ys.taken(),
                        scratch->diff.data(), &wide.part[x][y], stop);
        }
      wide.known = true;
      finish_tally(wide.at(s, w, h), &out[j]);
      continue;
    }
    const axis_origins xs =
        origins_within(s, w, layout, o.first[0], o.first[0]);
    const axis_origins ys =
        origins_within(s, h, layout, o.first[1], o.first[1]);
    origin_tally t;
    count_offsets(scratch->bands, s, xs, ys, 0, ys.taken(),
                  scratch->diff.data(), &t, stop);
    finish_tally(t, &out[j]);
  }
}

// The counts of object k of a volume.
void count_in_volume(const object_set& set, size_t k,
                     const std::vector<int64_t>& sides,
                     const grid_layout& layout, object_scratch* scratch,
                     side_count* out, interruption* stop) {
  const object_extent& o = set.objects[k];
  const int64_t w = extent(o, 0), h = extent(o, 1), d = extent(o, 2);
  const size_t cells = static_cast<size_t>(w * h * d);
  object_scratch::reserve(&scratch->bytes, cells);
  uint8_t* bytes = scratch->bytes.data();
  object_bytes(set, k, bytes, &scratch->elements);
  const byte_volume box{bytes, w, h, d};
  const std::vector<side_count> counts =
      count_volume_window(box, o.first, sides, layout, 0, stop);
  std::copy(counts.begin(), counts.end(), out);
}

}  // namespace

std::vector<side_count> count_objects(const object_set& set,
                                      const std::vector<int64_t>& sides,
                                      const grid_layout& layout,
                                      int32_t workers, interruption* stop) {
  return count_object_range(set, 0, set.objects.size(), sides, layout,
                            workers, stop);
}

std::vector<side_count> count_object_range(const object_set& set,
                                           size_t first, size_t last,
                                           const std::vector<int64_t>& sides,
                                           const grid_layout& layout,
                                           int32_t workers,
                                           interruption* stop) {
  GRIDMERE_ASSERT(workers >= 1);
  GRIDMERE_ASSERT(first <= last && last <= set.objects.size());
  for (int64_t s : sides)
    GRIDMERE_ASSERT(1 <= s && s <= max_grid_side);
  const int64_t n = static_cast<int64_t>(last - first);
  std::vector<side_count> out(static_cast<size_t>(n) * sides.size());
  // The boxes' cells at every side, saturated: only a guide to how many
  // threads are worth starting.
  int64_t work = 0;
  for (size_t i = first; i < last; ++i) {
    const object_extent& o = set.objects[i];
    const int64_t cells = extent(o, 0) * extent(o, 1) * extent(o, 2);
    if (__builtin_add_overflow(work, cells, &work))
      work = INT64_MAX;
  }
  if (__builtin_mul_overflow(work, static_cast<int64_t>(sides.size()), &work))
    work = INT64_MAX;
  const int32_t used = workers_for(workers, n, work);
  std::vector<std::exception_ptr> failed(used);
  run_workers(
      used,
      [&](int32_t k) {
        try {
          object_scratch scratch;
          const auto [begin, end] = share_of(n, k, used);
          for (int64_t i = begin; i < end && !stop_requested(stop); ++i) {
            side_count* row = out.data() + i * sides.size();
            const size_t object = first + static_cast<size_t>(i);
            if (set.depth == 1)
              count_in_picture(set, object, sides, layout, &scratch, row,
                               stop);
            else
              count_in_volume(set, object, sides, layout, &scratch, row,
                              stop);
          }
        } catch (...) {
          failed[k] = std::current_exception();
        }
      },
      stop);
  for (const std::exception_ptr& e : failed)
    if (e)
      std::rethrow_exception(e);
  check_interruption(stop);
  return out;
}
