#include "tiles/tile_counts.h"

#include <algorithm>
#include <utility>

#include "grid/grid_origins.h"
#include "grid/band_sums.h"
#include "grid/lacunarity.h"
#include "grid/side_bands.h"
#include "util/block.h"
#include "util/fail.h"
#include "util/workers.h"

namespace {

// A tile's geometry in the axes of its region's bits.
tile_geometry in_bits_axes(const tile_geometry& g, bool turned) {
  if (!turned)
    return g;
  return {g.height, g.width, g.y, g.x, g.tile_height, g.tile_width};
}

// (a - b) mod s, in 0 .. s - 1.
int64_t offset_mod(int64_t a, int64_t b, int64_t s) {
  const int64_t r = (a - b) % s;
  return r < 0 ? r + s : r;
}

// Everything one side reads: the region cut to the side's halo, and the
// windows of rows its bands are (side_bands.h), n = min(s, the region's
// height) rows from each row, from the table of p rows that bands holds.
struct side_region {
  int64_t side;
  int64_t width;      // the region's columns and rows that side s reads
  int64_t height;
  int64_t words;      // words a row that hold those columns
  uint64_t last_mask; // the bits of the last word within width
  int64_t own_width;  // the tile's columns and rows: boxes starting there
  int64_t own_height; //   are the tile's
  bool left_edge;     // the tile starts at the picture's left column, so
  bool top_edge;      //   the box cut by it is the tile's; likewise the top
  const band_rows* bands;
  int64_t n;          // the rows of a window
  int64_t d;          // n - p
  int64_t held;       // the table's rows
};

// The counts of one row position at every column offset t of the
// region (boundaries at the columns congruent to t mod s), for t in
// 0 .. slots - 1, slots = min(s, width): constant + diff[0] + ... +
// diff[t].
struct offset_counts {
  const side_region* r;
  int64_t slots;
  int64_t* diff;  // slots + 1 entries
  int64_t constant = 0;

  // One more at every offset t, with multiplicity, for each z in
  // [low, high] with z = t (mod s).
  void add_span(int64_t low, int64_t high, int64_t by) {
    if (high < low)
      return;
    const int64_t s = r->side;
    const int64_t length = high - low + 1;
    const int64_t full = length / s, rest = length - full * s;
    constant += full * by;
    if (rest == 0)
      return;
    const int64_t start = low % s, end = start + rest;
    diff[start] += by;
    if (end <= slots) {
      diff[end] -= by;
    } else {
      // Only with slots = s: the span wraps past the last offset.
      constant += by;
      diff[end - s] -= by;
    }
  }

  // The occupied boxes the tile owns in the band whose rows' OR is
  // a | b. Every occupied box of the region is counted at its first
  // occupied pixel (a boundary lies between the run before and it); then
  // the box that the left edge of a tile inside the picture cuts is taken
  // off where it holds the first set pixel f (the offsets past f), and so
  // is the box that starts in the halo, at z in [own_width, g] for the
  // last set pixel g (one z an offset, the halo being under s pixels).
  void add_band(const uint64_t* a, const uint64_t* b) {
    const int64_t s = r->side;
    int64_t previous_end = 0, first_set = -1;
    auto run = [&](int64_t first, int64_t last) {
      if (first_set < 0 || first - previous_end >= s) {
        constant += 1;
        add_span(first + 1, last, 1);
      } else {
        add_span(previous_end + 1, last, 1);
      }
      if (first_set < 0)
        first_set = first;
      previous_end = last;
    };
    for_each_run(a, b, r->words, r->last_mask, run);
    if (first_set < 0)
      return;
    if (!r->left_edge && first_set + 1 < slots) {
      diff[first_set + 1] -= 1;
      diff[slots] += 1;
    }
    if (r->own_width <= previous_end)
      add_span(r->own_width, previous_end, -1);
  }

  // The band of rows [low, high): the window from low, or for the band
  // [0, high) cut by the picture's top, from high - n; in the table, the
  // OR of its rows w and w - d, either missing past the table's ends.
  void add_rows(int64_t low, int64_t high) {
    const int64_t w = low == 0 ? high - 1 : low + r->n - 1;
    const uint64_t* a = w < r->held ? r->bands->row(w) : nullptr;
    const uint64_t* b = w >= r->d ? r->bands->row(w - r->d) : nullptr;
    add_band(a ? a : b, b ? b : a);
  }

  // Every band the tile owns when row boundaries fall at the rows
  // congruent to t (mod s), t = s standing for none in the region.
  void add_bands(int64_t t) {
    const int64_t s = r->side;
    if (t >= r->height) {
      if (r->top_edge)
        add_rows(0, r->height);
      return;
    }
    if (t > 0 && r->top_edge)
      add_rows(0, t);
    for (int64_t z = t; z < r->height && z < r->own_height; z += s)
      add_rows(z, std::min(z + s, r->height));
  }
};

// The counts of side s at the positions xs by ys of the whole picture (in
// the bits' axes), row by row into out (ys.taken() * xs.taken()).
void count_positions(const foreground_bits& bits, band_rows& bands,
                     const tile_geometry& g, int64_t s, const axis_origins& xs,
                     const axis_origins& ys, int32_t workers, int64_t* out,
                     interruption* stop) {
  side_region r;
  r.side = s;
  r.width = std::min(bits.width, g.tile_width + s - 1);
  r.height = std::min(bits.height, g.tile_height + s - 1);
  r.words = (r.width + 63) / 64;
  r.last_mask = r.width % 64 ? (uint64_t{1} << (r.width % 64)) - 1 : ~uint64_t{0};
  r.own_width = g.tile_width;
  r.own_height = g.tile_height;
  r.left_edge = g.x == 0;
  r.top_edge = g.y == 0;
  bands.widen(s, workers, stop);
  check_interruption(stop);
  r.bands = &bands;
  r.n = std::min(s, bits.height);
  r.d = r.n - bands.window();
  r.held = bands.rows();
  const int64_t slots = std::min(s, r.width);
  const int64_t rows = ys.taken(), columns = xs.taken();
  const int32_t used = workers_for(workers, rows,
                                   rows * (r.height / s + 1) * r.words);
  // Where each column position reads its count in a row's offsets, the
  // same for every row: its offset, or with no boundary in the region the
  // one box, the tile's (offset 0's) only when the picture's left edge cuts
  // it, else the entry past the offsets, which stays 0.
  block<int64_t> read_at(static_cast<size_t>(columns), unfilled);
  for (int64_t i = 0; i < columns; ++i) {
    const int64_t u = offset_mod(xs.slot_at(i), g.x, s);
    read_at.data()[i] = u < slots ? u : (r.left_edge ? 0 : slots + 1);
  }
  std::vector<block<int64_t>> diffs;
  for (int32_t k = 0; k < used; ++k)
    diffs.emplace_back(static_cast<size_t>(slots) + 2);
  run_workers(
      used,
      [&](int32_t w) {
        const auto [first, last] = share_of(rows, w, used);
        int64_t* diff = diffs[w].data();
        for (int64_t j = first; j < last; ++j) {
          if (stop_requested(stop))
            return;
          const int64_t t = offset_mod(ys.slot_at(j), g.y, s);
          offset_counts c{&r, slots, diff};
          c.add_bands(t >= r.height ? s : t);
          int64_t running = c.constant;
          for (int64_t k = 0; k < slots; ++k) {
            running += diff[k];
            diff[k] = running;
          }
          int64_t* row = out + j * columns;
          const int64_t* at = read_at.data();
          for (int64_t i = 0; i < columns; ++i)
            row[i] = diff[at[i]];
          std::fill(diff, diff + slots + 1, 0);
        }
      },
      stop);
  check_interruption(stop);
}

// The bits of region's first width columns and height rows, not turned.
foreground_bits crop(const foreground_bits& bits, int64_t width,
                     int64_t height) {
  foreground_bits out;
  out.width = width;
  out.height = height;
  out.words = (width + 63) / 64;
  out.bits = block<uint64_t>(static_cast<size_t>(out.words) *
                             static_cast<size_t>(height));
  const uint64_t last_mask =
      width % 64 ? (uint64_t{1} << (width % 64)) - 1 : ~uint64_t{0};
  for (int64_t y = 0; y < height; ++y) {
    uint64_t* to = out.bits.data() + y * out.words;
    std::copy(bits.row(y), bits.row(y) + out.words, to);
    to[out.words - 1] &= last_mask;
  }
  return out;
}

}  // namespace

std::string geometry_refusal(const tile_geometry& g) {
  if (g.width < 1 || g.height < 1 || g.width > max_grid_side ||
      g.height > max_grid_side)
    return "the picture's size is not 1 to 2147483647 a side";
  if (g.tile_width < 1 || g.tile_height < 1)
    return "the tile is empty";
  if (g.x < 0 || g.y < 0 || g.x > g.width - g.tile_width ||
      g.y > g.height - g.tile_height)
    return "the tile reaches outside the picture";
  return "";
}

int64_t region_width(const tile_geometry& g, int64_t halo) {
  return std::min(g.tile_width + halo, g.width - g.x);
}

int64_t region_height(const tile_geometry& g, int64_t halo) {
  return std::min(g.tile_height + halo, g.height - g.y);
}

std::string request_refusal(const partial_request& r) {
  if (r.sides.empty())
    return "no sides to count";
  for (size_t k = 0; k < r.sides.size(); ++k)
    if (r.sides[k] < 1 || r.sides[k] > max_grid_side ||
        (k > 0 && r.sides[k] <= r.sides[k - 1]))
      return "the sides are not ascending, each once, 1 to 2147483647";
  if (r.layout.kind == grid_kind::shape)
    return "the shape grid cannot be counted in tiles: its origin is the "
           "whole picture's first foreground pixel";
  if (r.layout.kind == grid_kind::lattice &&
      (r.layout.lattice < 1 || r.layout.lattice > max_tile_positions))
    return "a lattice of tiles' counts is 1 to 65536 a side";
  if (r.positions_most < 1 || r.positions_most > max_tile_positions)
    return "the positions of tiles' counts are 1 to 65536 an axis";
  return "";
}

grid_layout side_layout(const partial_request& r, int64_t s, int64_t width,
                        int64_t height) {
  const grid_layout bounded{grid_kind::lattice, r.positions_most};
  if (r.layout.kind == grid_kind::corner)
    return r.layout;
  // Counted without building the lists: every origin of the slots taken
  // below min(s, extent), a lattice of K its K origins at most.
  const int64_t extent = std::max(width, height);
  int64_t most = std::min(s, extent);
  if (r.layout.kind == grid_kind::lattice)
    most = std::min(most, r.layout.lattice);
  return most > r.positions_most ? bounded : r.layout;
}

tile_partial count_tile(const foreground_bits& region, const tile_geometry& g,
                        const partial_request& r, int32_t workers,
                        interruption* stop) {
  GRIDMERE_ASSERT(geometry_refusal(g).empty() && request_refusal(r).empty());
  const int64_t halo = r.sides.back() - 1;
  const int64_t rw = region_width(g, halo), rh = region_height(g, halo);
  GRIDMERE_ASSERT(region.turned ? region.width == rh && region.height == rw
                                : region.width == rw && region.height == rh);
  const tile_geometry b = in_bits_axes(g, region.turned);
  band_rows bands;
  bands.start({region.bits.data(), region.width, region.height, region.words},
              r.sides.back(), workers);
  tile_partial out;
  out.geometry = g;
  out.request = r;
  for (const int64_t s : r.sides) {
    check_interruption(stop);
    side_partial p;
    p.side = s;
    p.layout = side_layout(r, s, g.width, g.height);
    const axis_origins xs = origins_of(s, b.width, p.layout, 0);
    const axis_origins ys = origins_of(s, b.height, p.layout, 0);
    const size_t n = static_cast<size_t>(xs.taken()) *
                     static_cast<size_t>(ys.taken());
    std::vector<int64_t> counts(n);
    count_positions(region, bands, b, s, xs, ys, workers, counts.data(), stop);
    if (region.turned) {
      // Counted with the bits' columns along the picture's rows.
      p.columns = ys.taken();
      p.rows = xs.taken();
      p.counts.resize(n);
      for (int64_t j = 0; j < ys.taken(); ++j)
        for (int64_t i = 0; i < xs.taken(); ++i)
          p.counts[i * p.columns + j] = counts[j * xs.taken() + i];
    } else {
      p.columns = xs.taken();
      p.rows = ys.taken();
      p.counts = std::move(counts);
    }
    if (r.lacunarity) {
      const int64_t cw = std::min(region.width, b.tile_width + s - 1);
      const int64_t ch = std::min(region.height, b.tile_height + s - 1);
      if (s <= cw && s <= ch) {
        const foreground_bits part = crop(region, cw, ch);
        const gliding_sums sums = lacunarity_sums(part, s, workers, stop);
        p.gliding_sum = sums.sum;
        p.gliding_squares = sums.squares;
      }
    }
    out.sides.push_back(std::move(p));
  }
  return out;
}
