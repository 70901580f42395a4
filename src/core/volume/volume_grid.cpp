#include "volume/volume_grid.h"

#include <algorithm>
#include <memory>

#include "util/block.h"
#include "grid/foreground_bits.h"
#include "util/fail.h"
#include "grid/grid_origins.h"
#include "levels/pyramid.h"
#include "util/wide_sum.h"
#include "util/workers.h"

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
                    int64_t shape_first, int64_t start) {
  const axis_origins origins =
      origins_within(s, n, layout, shape_first, start);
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
// event's box at the cells [first, last): out[i] = 1 when one of its
// slices is nonzero at cell i. A cell's age is the number of slices since
// it last held foreground, saturated at cap, which is at least every box's
// length. Cells apart are reduced apart, so threads may share the cells.
template <class Age>
void reduce_slices(const uint8_t* in, int64_t n, int64_t m, int64_t first,
                   int64_t last, const std::vector<box_event>& events,
                   Age cap, Age* age) {
  std::fill(age + first, age + last, cap);
  size_t e = 0;
  for (int64_t t = 0; t < n; ++t) {
    const uint8_t* slice = in + t * m;
    for (int64_t i = first; i < last; ++i) {
      Age a = age[i];
      a += a < cap;
      age[i] = slice[i] ? 0 : a;
    }
    for (; e < events.size() && events[e].last == t; ++e) {
      const Age length = static_cast<Age>(events[e].length);
      uint8_t* out = events[e].out;
      for (int64_t i = first; i < last; ++i)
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
  // reduce_slices of the cells [first, last) of m.
  void run(const uint8_t* in, int64_t n, int64_t m,
           const std::vector<box_event>& events, int64_t first,
           int64_t last) {
    if (wide_)
      reduce_slices<uint32_t>(in, n, m, first, last, events,
                              static_cast<uint32_t>(longest_), age32_.data());
    else
      reduce_slices<uint16_t>(in, n, m, first, last, events,
                              static_cast<uint16_t>(longest_), age16_.data());
  }
  void run(const uint8_t* in, int64_t n, int64_t m,
           const std::vector<box_event>& events) {
    run(in, n, m, events, 0, m);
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

// What one thread holds to count the rows and columns of plane boxes: the
// rows of every y class for one plane box, and its counts per class pair.
struct plane_counter {
  block<uint8_t> y_boxes;
  std::vector<box_event> y_events;
  slice_reducer y_reducer;
  block<int64_t> last_seen;
  std::vector<int64_t> counts;

  plane_counter(const byte_volume& v, const axis_plan& px,
                const axis_plan& py)
      : y_boxes(cells_of(py, 0, py.classes.size()) *
                    static_cast<uint64_t>(v.width),
                unfilled),
        y_events(events_of(py, 0, py.classes.size(), y_boxes.data(),
                           v.width)),
        y_reducer(v.width, std::min(py.side, v.height)),
        last_seen(static_cast<size_t>(v.width), unfilled),
        counts(py.classes.size() * px.classes.size()) {}

  // The tally of the z class kz whose plane boxes lie one after the other
  // from reduced, into *t.
  void count_class(const byte_volume& v, const axis_plan& px,
                   const axis_plan& py, const axis_boxes& x_boxes,
                   const axis_class& kz, const uint8_t* reduced,
                   origin_tally* t) {
    const int64_t w = v.width, h = v.height, plane = w * h;
    const size_t nx = px.classes.size(), ny = py.classes.size();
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
        t->add(counts[yc * nx + xc], weight);
      }
  }
};

// The tally of one side s >= 2 over the origins of the three plans, the
// planes' cells and then the z classes shared among up to workers
// threads; the tally is exact, so the same on any number of them.
origin_tally count_side(const byte_volume& v, const axis_plan& px,
                        const axis_plan& py, const axis_plan& pz,
                        uint64_t group_bytes, int32_t workers,
                        interruption* stop) {
  const int64_t w = v.width, h = v.height, d = v.depth, plane = w * h;
  const axis_boxes x_boxes = boxes_of(px);
  // A thread's tables, taken when a group first puts it to work.
  std::vector<std::unique_ptr<plane_counter>> counters;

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
      const uint64_t cells = cells_of(pz, first, last);
      z_boxes = block<uint8_t>(cells * plane, unfilled);
      const std::vector<box_event> events =
          events_of(pz, first, last, z_boxes.data(), plane);
      const int32_t used =
          workers_for(workers, plane, d * plane + cells * plane);
      run_workers(
          used,
          [&](int32_t k) {
            const auto [a, b] = share_of(plane, k, used);
            z_reducer->run(v.bytes, d, plane, events, a, b);
          },
          stop);
      check_interruption(stop);
      reduced = z_boxes.data();
    }
    // Each class's plane boxes, one after the other from reduced.
    std::vector<const uint8_t*> starts;
    for (size_t c = first; c < last; ++c) {
      starts.push_back(reduced);
      reduced += pz.classes[c].boxes * plane;
    }
    const int64_t classes = static_cast<int64_t>(last - first);
    const int32_t used = workers_for(
        workers, classes,
        static_cast<int64_t>(cells_of(pz, first, last)) * plane *
            static_cast<int64_t>(py.classes.size() + px.classes.size()));
    while (counters.size() < static_cast<size_t>(used))
      counters.push_back(std::make_unique<plane_counter>(v, px, py));
    std::vector<origin_tally> parts(used);
    run_workers(
        used,
        [&](int32_t k) {
          const auto [a, b] = share_of(classes, k, used);
          for (int64_t c = a; c < b && !stop_requested(stop); ++c)
            counters[k]->count_class(v, px, py, x_boxes,
                                     pz.classes[first + c], starts[c],
                                     &parts[k]);
        },
        stop);
    check_interruption(stop);
    for (const origin_tally& part : parts)
      t.merge(part);
    first = last;
  }
  return t;
}

// The volume's rows as bits, or the rows of a coarser grid of one origin:
// planes of rows of width / 64 words (rounded up), each row the OR of the
// cells of a box of planes and a box of rows at full width. With side 1
// the volume itself; otherwise slice j of an axis is the box of the grid
// of that side whose first boundary is first (position 0 when first is
// the extent or more).
struct volume_bits {
  int64_t words = 0;
  int64_t planes = 0, rows = 0;  // a plane's rows
  int64_t side = 1;
  int64_t first[2] = {1, 1};  // the boundaries' starts along y and z
  block<uint64_t> bits;

  const uint64_t* row(int64_t z, int64_t y) const {
    return bits.data() + (z * rows + y) * words;
  }
  // The slice of an axis (0: y, 1: z) holding position x.
  int64_t slice(int axis, int64_t x) const {
    if (side == 1)
      return x;
    return x < first[axis] ? 0 : 1 + (x - first[axis]) / side;
  }
  // True when every box of plan along the axis is a run of whole slices.
  bool tiles(int axis, const axis_plan& plan) const {
    if (side == 1)
      return true;
    const int64_t f = plan.classes[0].first;
    if (f >= plan.extent)
      return true;
    return plan.side % side == 0 && f >= first[axis] &&
           (f - first[axis]) % side == 0;
  }
};

// The nonzero cells of v, counted by rows on up to workers threads: one
// thread reads a large volume's bytes at a fraction of the memory's speed.
int64_t nonzero_cells(const byte_volume& v, int32_t workers,
                      interruption* stop) {
  const int64_t rows = v.height * v.depth;
  const int32_t used = workers_for(workers, rows, rows * v.width);
  std::vector<int64_t> counts(used);
  run_workers(
      used,
      [&](int32_t k) {
        const auto [a, b] = share_of(rows, k, used);
        for (int64_t y = a; y < b && !stop_requested(stop); ++y)
          counts[k] += count_nonzero(v.bytes + y * v.width, v.width);
      },
      stop);
  check_interruption(stop);
  int64_t count = 0;
  for (int64_t c : counts)
    count += c;
  return count;
}

volume_bits pack_volume(const byte_volume& v, int32_t workers,
                        interruption* stop) {
  volume_bits out;
  out.words = v.width / 64 + (v.width % 64 != 0);
  out.planes = v.depth;
  out.rows = v.height;
  const int64_t rows = v.height * v.depth;
  out.bits = block<uint64_t>(static_cast<size_t>(out.words * rows), unfilled);
  const int32_t used = workers_for(workers, rows, rows * v.width / 8);
  run_workers(
      used,
      [&](int32_t k) {
        const auto [a, b] = share_of(rows, k, used);
        for (int64_t y = a; y < b && !stop_requested(stop); ++y)
          pack_nonzero_row(v.bytes + y * v.width, v.width,
                           out.bits.data() + y * out.words);
      },
      stop);
  check_interruption(stop);
  return out;
}

// The boxes of one class along a row of bits, as masks a word: a box's
// piece of a word is a field of bits ending at a bit of last; joins marks
// a word whose first field carries on a box from the word before, goes_on
// a word whose field at bit 63 carries on into the next.
struct row_fields {
  std::vector<uint64_t> last;
  std::vector<uint64_t> rest;  // the bits of the fields but their last
  std::vector<uint8_t> joins, goes_on;
};

row_fields fields_of(const axis_plan& plan, int64_t words) {
  row_fields f;
  f.last.assign(words, 0);
  f.joins.assign(words, 0);
  f.goes_on.assign(words, 0);
  const axis_class& c = plan.classes[0];
  for (int64_t j = 0; j < c.boxes; ++j) {
    const int64_t a = plan.start(c, j), b = plan.end(c, j) - 1;
    for (int64_t i = a / 64; i <= b / 64; ++i) {
      f.last[i] |= uint64_t{1} << (std::min(b, i * 64 + 63) % 64);
      if (a < i * 64)
        f.joins[i] = 1;
      if (b > i * 64 + 63)
        f.goes_on[i] = 1;
    }
  }
  f.rest.resize(words);
  for (int64_t i = 0; i < words; ++i) {
    const int64_t used = std::min<int64_t>(64, plan.extent - i * 64);
    const uint64_t inside = used == 64 ? ~uint64_t{0}
                                       : (uint64_t{1} << used) - 1;
    f.rest[i] = ~f.last[i] & inside;
  }
  return f;
}

// The boxes of f that a row of bits meets. Within a word, a field holds a
// bit when adding its other bits' all-ones to them carries into its last
// bit, or its last bit is set.
int64_t boxes_met(const uint64_t* row, const row_fields& f, int64_t words) {
  int64_t count = 0;
  bool open = false;  // the box carried on from word to word holds a bit
  for (int64_t i = 0; i < words; ++i) {
    const uint64_t v = row[i];
    uint64_t met = (((v & f.rest[i]) + f.rest[i]) | v) & f.last[i];
    if (f.joins[i]) {
      const uint64_t first = f.last[i] & (~f.last[i] + 1);
      open = open || (met & first);
      met &= ~first;
      if (first == f.last[i] && f.goes_on[i])
        continue;
      count += open;
      open = false;
    }
    if (f.goes_on[i]) {
      const uint64_t top = uint64_t{1} << 63;
      open = (met & top) != 0;
      met &= ~top;
    }
    count += __builtin_popcountll(met);
  }
  return count + open;
}

// The count of one side's grid when every axis takes a single class of
// origins (corner, shape, or a side past the extents): each box of planes
// and rows ORed from the slices of from (which must tile them) into one
// row of bits, whose column boxes are then found a word at a time. Every
// row of from is read once; the pairs of plane and row boxes are shared
// among up to workers threads. The ORed rows are kept as the next
// coarser grid's slices in *to.
int64_t count_one_grid(const volume_bits& from, const axis_plan& px,
                       const axis_plan& py, const axis_plan& pz,
                       int32_t workers, volume_bits* to,
                       interruption* stop) {
  const int64_t words = from.words;
  const row_fields f = fields_of(px, words);
  const axis_class& cy = py.classes[0];
  const axis_class& cz = pz.classes[0];
  const int64_t units = cy.boxes * cz.boxes;
  to->words = words;
  to->planes = cz.boxes;
  to->rows = cy.boxes;
  to->side = py.side;
  to->first[0] = cy.first;
  to->first[1] = cz.first;
  to->bits = block<uint64_t>(static_cast<size_t>(units * words), unfilled);
  const int32_t used =
      workers_for(workers, units, words * from.rows * from.planes);
  std::vector<int64_t> counts(used);
  run_workers(
      used,
      [&](int32_t k) {
        const auto [first, last] = share_of(units, k, used);
        for (int64_t u = first; u < last && !stop_requested(stop); ++u) {
          const int64_t jz = u / cy.boxes, jy = u % cy.boxes;
          uint64_t* r = to->bits.data() + u * words;
          std::fill(r, r + words, 0);
          const int64_t z1 = from.slice(1, pz.end(cz, jz) - 1);
          const int64_t y1 = from.slice(0, py.end(cy, jy) - 1);
          for (int64_t z = from.slice(1, pz.start(cz, jz)); z <= z1; ++z)
            for (int64_t y = from.slice(0, py.start(cy, jy)); y <= y1; ++y) {
              const uint64_t* src = from.row(z, y);
              for (int64_t i = 0; i < words; ++i)
                r[i] |= src[i];
            }
          counts[k] += boxes_met(r, f, words);
        }
      },
      stop);
  check_interruption(stop);
  int64_t count = 0;
  for (int64_t c : counts)
    count += c;
  return count;
}

}  // namespace

std::vector<side_count> count_volume_sides(const byte_volume& volume,
                                           const std::vector<int64_t>& sides,
                                           const grid_layout& layout,
                                           uint64_t group_bytes,
                                           interruption* stop,
                                           int32_t workers) {
  const int64_t start[3] = {0, 0, 0};
  return count_volume_window(volume, start, sides, layout, group_bytes, stop,
                             workers);
}

std::vector<side_count> count_volume_window(const byte_volume& volume,
                                            const int64_t start[3],
                                            const std::vector<int64_t>& sides,
                                            const grid_layout& layout,
                                            uint64_t group_bytes,
                                            interruption* stop,
                                            int32_t workers) {
  GRIDMERE_ASSERT(volume.width >= 1 && volume.height >= 1 && volume.depth >= 1);
  GRIDMERE_ASSERT(layout.lattice >= 1);
  GRIDMERE_ASSERT(workers >= 1);
  int64_t origin[3] = {0, 0, 0};
  if (layout.kind == grid_kind::shape)
    bounding_origin(volume, origin);
  for (int a = 0; a < 3; ++a)
    origin[a] += start[a];
  std::vector<side_count> out;
  int64_t nonzero = -1;
  // For the sides of one origin an axis: the volume as bits, packed when
  // first needed, and the slices of the last such grid, from which a
  // grid whose boxes they tile is counted at a fraction of the reading.
  volume_bits bits, coarse;
  for (int64_t s : sides) {
    check_interruption(stop);
    GRIDMERE_ASSERT(s >= 1 && s <= max_grid_side);
    if (s == 1) {
      // Every origin lays the same boxes, one a cell.
      if (nonzero < 0)
        nonzero = nonzero_cells(volume, workers, stop);
      origin_tally t;
      t.add(nonzero, 1);
      out.push_back(finish(s, t));
      continue;
    }
    const axis_plan px =
        plan_axis(volume.width, s, layout, origin[0], start[0]);
    const axis_plan py =
        plan_axis(volume.height, s, layout, origin[1], start[1]);
    const axis_plan pz =
        plan_axis(volume.depth, s, layout, origin[2], start[2]);
    if (px.classes.size() == 1 && py.classes.size() == 1 &&
        pz.classes.size() == 1) {
      if (!bits.words)
        bits = pack_volume(volume, workers, stop);
      const bool tiled =
          coarse.words && coarse.tiles(0, py) && coarse.tiles(1, pz);
      volume_bits next;
      const int64_t count = count_one_grid(tiled ? coarse : bits, px, py, pz,
                                           workers, &next, stop);
      coarse = std::move(next);
      origin_tally t;
      t.add(count,
            static_cast<wide_sum>(px.classes[0].weight) *
                py.classes[0].weight * pz.classes[0].weight);
      out.push_back(finish(s, t));
      continue;
    }
    out.push_back(finish(
        s, count_side(volume, px, py, pz, group_bytes, workers, stop)));
  }
  return out;
}
