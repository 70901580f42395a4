#include "volume/volume_grid.h"

#include <algorithm>
#include <memory>

#include "util/block.h"
#include "util/fail.h"
#include "grid/grid_origins.h"
#include "levels/pyramid.h"
#include "util/wide_sum.h"

namespace {

// The boxes that the origins of one class lay along an axis of extent n:
// box boundaries at first, first + s, ... inside (0, n).
struct axis_class {
  int64_t first;    // the first boundary, n or more when there is none
  uint64_t weight;  // the number of origins the class stands for
  int64_t boxes;
};

struct axis_plan {
  int64_t extent = 0;
  int64_t side = 0;
  std::vector<axis_class> classes;

  int64_t start(const axis_class& c, int64_t j) const {
    return j == 0 ? 0 : c.first + (j - 1) * side;
  }
  int64_t end(const axis_class& c, int64_t j) const {
    return std::min(c.first + j * side, extent);
  }
};

// The box classes of the origins that layout takes along an axis of
// extent n (see grid_origins.h).
axis_plan plan_axis(int64_t n, int64_t s, const grid_layout& layout,
                    int64_t shape_first) {
  const axis_origins origins = origins_of(s, n, layout, shape_first);
  axis_plan plan;
  plan.extent = n;
  plan.side = s;
  for (int64_t k = 0; k < origins.taken(); ++k) {
    const int64_t t = origins.slot_at(k);
    const int64_t first = t == 0 ? s : t;
    const int64_t boxes = first < n ? 2 + (n - 1 - first) / s : 1;
    plan.classes.push_back({first, origins.weight_at(k), boxes});
  }
  return plan;
}

// One box along the axis a reduction runs over: it holds the length
// slices ending with slice last, and its OR goes to out.
struct box_event {
  int64_t last;
  int64_t length;
  uint8_t* out;
};

// The events of the classes [first, last) of plan, their ORs written one
// after the other from out, m cells a box; sorted by their last slice.
std::vector<box_event> events_of(const axis_plan& plan, size_t first,
                                 size_t last, uint8_t* out, int64_t m) {
  std::vector<box_event> events;
  for (size_t c = first; c < last; ++c) {
    const axis_class& k = plan.classes[c];
    for (int64_t j = 0; j < k.boxes; ++j, out += m) {
      const int64_t a = plan.start(k, j), b = plan.end(k, j);
      events.push_back({b - 1, b - a, out});
    }
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const box_event& x, const box_event& y) {
                     return x.last < y.last;
                   });
  return events;
}

// The slices of in (n of m cells, nonzero = occupied) reduced into every
// event's box: out[i] = 1 when one of its slices is nonzero at cell i. A
// cell's age is the number of slices since it last held foreground,
// saturated at cap, which is at least every box's length.
template <class Age>
void reduce_slices(const uint8_t* in, int64_t n, int64_t m,
                   const std::vector<box_event>& events, Age cap, Age* age) {
  std::fill(age, age + m, cap);
  size_t e = 0;
  for (int64_t t = 0; t < n; ++t) {
    const uint8_t* slice = in + t * m;
    for (int64_t i = 0; i < m; ++i) {
      Age a = age[i];
      a += a < cap;
      age[i] = slice[i] ? 0 : a;
    }
    for (; e < events.size() && events[e].last == t; ++e) {
      const Age length = static_cast<Age>(events[e].length);
      uint8_t* out = events[e].out;
      for (int64_t i = 0; i < m; ++i)
        out[i] = age[i] < length;
    }
  }
}

// reduce_slices with ages as narrow as the longest box allows.
class slice_reducer {
 public:
  slice_reducer(int64_t m, int64_t longest)
      : wide_(longest > 65535), longest_(longest) {
    if (wide_)
      age32_ = block<uint32_t>(static_cast<size_t>(m), unfilled);
    else
      age16_ = block<uint16_t>(static_cast<size_t>(m), unfilled);
  }
  void run(const uint8_t* in, int64_t n, int64_t m,
           const std::vector<box_event>& events) {
    if (wide_)
      reduce_slices<uint32_t>(in, n, m, events,
                              static_cast<uint32_t>(longest_), age32_.data());
    else
      reduce_slices<uint16_t>(in, n, m, events,
                              static_cast<uint16_t>(longest_), age16_.data());
  }

 private:
  bool wide_;
  int64_t longest_;
  block<uint16_t> age16_;
  block<uint32_t> age32_;
};

uint64_t cells_of(const axis_plan& plan, size_t first, size_t last) {
  uint64_t boxes = 0;
  for (size_t c = first; c < last; ++c)
    boxes += plan.classes[c].boxes;
  return boxes;
}

// The record of side s from the tally over its origins.
side_count finish(int64_t side, const origin_tally& t) {
  side_count out;
  out.side = side;
  finish_tally(t, &out);
  return out;
}

// The first column, row and plane holding foreground: the origin of the
// shape layout; 0, 0, 0 when there is none.
void bounding_origin(const byte_volume& v, int64_t origin[3]) {
  int64_t x0 = v.width, y0 = v.height, z0 = v.depth;
  for (int64_t z = 0; z < v.depth; ++z)
    for (int64_t y = 0; y < v.height; ++y) {
      const uint8_t* row = v.bytes + (z * v.height + y) * v.width;
      int64_t x = 0;
      while (x < v.width && !row[x])
        ++x;
      if (x == v.width)
        continue;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      z0 = std::min(z0, z);
    }
  if (x0 == v.width)
    x0 = y0 = z0 = 0;
  origin[0] = x0;
  origin[1] = y0;
  origin[2] = z0;
}

// The boxes of every class of an axis, flat: box k of class c is
// [start[k], last[k]] for k in [first[c], first[c + 1]).
struct axis_boxes {
  std::vector<int64_t> start, last;
  std::vector<size_t> first;
};

axis_boxes boxes_of(const axis_plan& plan) {
  axis_boxes b;
  for (const axis_class& c : plan.classes) {
    b.first.push_back(b.start.size());
    for (int64_t j = 0; j < c.boxes; ++j) {
      b.start.push_back(plan.start(c, j));
      b.last.push_back(plan.end(c, j) - 1);
    }
  }
  b.first.push_back(b.start.size());
  return b;
}

// The rows of y (count rows of width cells) counted into counts[c] for
// every class c of the column boxes xb.
void count_rows(const uint8_t* y, int64_t count, int64_t width,
                const axis_boxes& xb, int64_t* last_seen, int64_t* counts) {
  const size_t classes = xb.first.size() - 1;
  const int64_t* start = xb.start.data();
  const int64_t* last = xb.last.data();
  for (int64_t r = 0; r < count; ++r, y += width) {
    int64_t seen = -1;
    for (int64_t x = 0; x < width; ++x) {
      seen = y[x] ? x : seen;
      last_seen[x] = seen;
    }
    for (size_t c = 0; c < classes; ++c) {
      int64_t occupied = 0;
      for (size_t k = xb.first[c]; k < xb.first[c + 1]; ++k)
        occupied += last_seen[last[k]] >= start[k];
      counts[c] += occupied;
    }
  }
}

// The tally of one side s >= 2 over the origins of the three plans.
origin_tally count_side(const byte_volume& v, const axis_plan& px,
                 const axis_plan& py, const axis_plan& pz,
                 uint64_t group_bytes, interruption* stop) {
  const int64_t w = v.width, h = v.height, d = v.depth, plane = w * h;
  const size_t nx = px.classes.size(), ny = py.classes.size();

  // The rows of every y class for one plane box, and their events.
  const uint64_t y_cells = cells_of(py, 0, ny) * static_cast<uint64_t>(w);
  block<uint8_t> y_boxes(y_cells, unfilled);
  const std::vector<box_event> y_events =
      events_of(py, 0, ny, y_boxes.data(), w);
  slice_reducer y_reducer(w, std::min(py.side, h));
  block<int64_t> last_seen(static_cast<size_t>(w), unfilled);
  const axis_boxes x_boxes = boxes_of(px);
  std::vector<int64_t> counts(ny * nx);

  // The planes' reduction for as many z classes at once as the budget
  // holds, one pass over the volume each group.
  const uint64_t budget =
      group_bytes ? group_bytes
                  : std::max<uint64_t>(static_cast<uint64_t>(plane) * d / 4,
                                       uint64_t{16} << 20);
  std::unique_ptr<slice_reducer> z_reducer;
  if (d > 1)
    z_reducer = std::make_unique<slice_reducer>(plane, std::min(pz.side, d));
  origin_tally t;
  for (size_t first = 0; first < pz.classes.size();) {
    check_interruption(stop);
    size_t last = first + 1;
    while (last < pz.classes.size() &&
           cells_of(pz, first, last + 1) * plane <= budget)
      ++last;
    block<uint8_t> z_boxes;
    const uint8_t* reduced = v.bytes;  // depth 1: the plane is its own box
    if (d > 1) {
      z_boxes = block<uint8_t>(cells_of(pz, first, last) * plane, unfilled);
      z_reducer->run(v.bytes, d, plane,
                     events_of(pz, first, last, z_boxes.data(), plane));
      reduced = z_boxes.data();
    }
    for (size_t c = first; c < last; ++c) {
      const axis_class& kz = pz.classes[c];
      std::fill(counts.begin(), counts.end(), 0);
      for (int64_t k = 0; k < kz.boxes; ++k, reduced += plane) {
        y_reducer.run(reduced, h, w, y_events);
        const uint8_t* rows = y_boxes.data();
        for (size_t yc = 0; yc < ny; ++yc) {
          const int64_t boxes = py.classes[yc].boxes;
          count_rows(rows, boxes, w, x_boxes, last_seen.data(),
                     &counts[yc * nx]);
          rows += boxes * w;
        }
      }
      for (size_t yc = 0; yc < ny; ++yc)
        for (size_t xc = 0; xc < nx; ++xc) {
          const wide_sum weight = static_cast<wide_sum>(kz.weight) *
                              py.classes[yc].weight * px.classes[xc].weight;
          t.add(counts[yc * nx + xc], weight);
        }
    }
    first = last;
  }
  return t;
}

}  // namespace

std::vector<side_count> count_volume_sides(const byte_volume& volume,
                                           const std::vector<int64_t>& sides,
                                           const grid_layout& layout,
                                           uint64_t group_bytes,
                                           interruption* stop) {
  GRIDMERE_ASSERT(volume.width >= 1 && volume.height >= 1 && volume.depth >= 1);
  GRIDMERE_ASSERT(layout.lattice >= 1);
  int64_t origin[3] = {0, 0, 0};
  if (layout.kind == grid_kind::shape)
    bounding_origin(volume, origin);
  const int64_t cells = volume.width * volume.height * volume.depth;
  std::vector<side_count> out;
  int64_t nonzero = -1;
  for (int64_t s : sides) {
    check_interruption(stop);
    GRIDMERE_ASSERT(s >= 1 && s <= max_grid_side);
    if (s == 1) {
      // Every origin lays the same boxes, one a cell.
      if (nonzero < 0)
        nonzero = count_nonzero(volume.bytes, cells);
      origin_tally t;
      t.add(nonzero, 1);
      out.push_back(finish(s, t));
      continue;
    }
    const axis_plan px = plan_axis(volume.width, s, layout, origin[0]);
    const axis_plan py = plan_axis(volume.height, s, layout, origin[1]);
    const axis_plan pz = plan_axis(volume.depth, s, layout, origin[2]);
    out.push_back(finish(s, count_side(volume, px, py, pz, group_bytes, stop)));
  }
  return out;
}
