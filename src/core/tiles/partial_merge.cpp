/*
 * Adds up the partials of one picture's tiles and makes the picture's table from the sum. add
 * takes the first partial as the reference and refuses, before changing anything, a later one that
 * differs in picture or request, overlaps a tile or would overflow. finish requires the tiles'
 * areas to add up to the picture, then weighs the summed counts; combined gives the sum back as
 * one larger partial when the tiles fill a rectangle. sums_, tiles_ and area_ carry the state
 * between calls.
 */
#include "tiles/partial_merge.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "grid/grid_origins.h"
#include "grid/lacunarity.h"
#include "grid/side_table.h"
#include "tiles/partial_format.h"
#include "tiles/tile_masses.h"

namespace {

std::string size_text(int64_t w, int64_t h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

std::string tile_text(const tile_geometry& g) {
  return size_text(g.tile_width, g.tile_height) + " at " +
         std::to_string(g.x) + "," + std::to_string(g.y);
}

// The lattice number is compared only when both are lattices; for the other kinds it has no say.
bool same_layout(const grid_layout& a, const grid_layout& b) {
  return a.kind == b.kind && (a.kind != grid_kind::lattice || a.lattice == b.lattice);
}

std::string weights_text(tile_weights w) {
  switch (w) {
    case tile_weights::binary: return "with the histograms of binary masses";
    case tile_weights::grey: return "with the histograms of grey masses";
    case tile_weights::none: break;
  }
  return "without the masses' histograms";
}

// Whether the histograms of a and b added stay below 2^64 in each side's
// total mass and below 2^62 in any mass's boxes.
bool masses_fit(const std::vector<side_masses>& a,
                const std::vector<side_masses>& b) {
  // Pairs the sides by index, which holds because add has already found both requests to have the
  // same sides and the same weights.
  for (size_t k = 0; k < a.size(); ++k) {
    // Widened before adding: in 64 bits two large totals would wrap to a small number and pass.
    if (static_cast<wide_sum>(a[k].total()) + b[k].total() > UINT64_MAX)
      return false;
    // The boxes of a mass at most both sides' boxes together.
    if (static_cast<wide_sum>(a[k].occupied()) + b[k].occupied() >=
        wide_sum{1} << 62)
      return false;
  }
  return true;
}

bool overlap(const tile_geometry& a, const tile_geometry& b) {
  // The ranges are half open, so tiles that only touch do not overlap: with a at x 0, 10 wide, and
  // b at x 10, the test 10 < 0 + 10 fails.
  return a.x < b.x + b.tile_width && b.x < a.x + a.tile_width &&
         a.y < b.y + b.tile_height && b.y < a.y + a.tile_height;
}

}  // namespace

std::string partial_merge::add(tile_partial p, const std::string& name) {
  const tile_geometry& g = p.geometry;
  if (tiles_.empty()) {
    tiles_.push_back({g, name});
    area_ = static_cast<wide_sum>(g.tile_width) * static_cast<uint64_t>(g.tile_height);
    // From here on sums_.geometry holds the picture's size but still the first tile's place;
    // tiles_ has the places of all of them.
    sums_ = std::move(p);
    return "";
  }
  // Refers into tiles_, whose elements may move at the push_back below, so it must not be used
  // after that.
  const std::string& first = tiles_[0].name;
  const tile_geometry& w = sums_.geometry;
  const partial_request& q = sums_.request;
  if (g.width != w.width || g.height != w.height)
    return name + ": a partial of a " + size_text(g.width, g.height) +
           " picture, " + first + " of a " + size_text(w.width, w.height) +
           " one";
  if (p.request.sides != q.sides)
    return name + ": other sides than " + first + "'s";
  if (!same_layout(p.request.layout, q.layout))
    return name + ": the grid " + layout_text(p.request.layout) + ", " +
           first + " the grid " + layout_text(q.layout);
  if (p.request.positions_most != q.positions_most)
    return name + ": at most " + std::to_string(p.request.positions_most) +
           " positions a side, " + first + " at most " +
           std::to_string(q.positions_most);
  if (p.request.lacunarity != q.lacunarity)
    return name + ": " + (p.request.lacunarity ? "with" : "without") +
           " the lacunarity's sums, " + first +
           (q.lacunarity ? " with them" : " without them");
  if (p.request.masses != q.masses)
    return name + ": " + weights_text(p.request.masses) + ", " + first + " " +
           weights_text(q.masses);
  for (const placed& t : tiles_)
    if (overlap(t.geometry, g))
      return name + ": its tile " + tile_text(g) + " overlaps " + t.name +
             "'s, " + tile_text(t.geometry);
  // Same picture and request: the same layouts and numbers of positions
  // (read_partial and count_tile hold them to the request). Counted
  // tiles' sums stay below the picture's boxes; a file's need not.
  for (size_t k = 0; k < p.sides.size(); ++k) {
    const side_partial& from = p.sides[k];
    const side_partial& to = sums_.sides[k];
    // Compared by subtraction because the sum itself could overflow; with counts of at least 0 the
    // difference cannot. The pass covers all the sides before the first addition, so a refusal
    // leaves the sums as they were.
    for (size_t i = 0; i < to.counts.size(); ++i)
      if (from.counts[i] > INT64_MAX - to.counts[i])
        return name + ": counts larger than the picture holds";
  }
  if (!masses_fit(sums_.masses, p.masses))
    return name + ": the masses sum past 64 bits";
  for (size_t k = 0; k < p.sides.size(); ++k) {
    side_partial& to = sums_.sides[k];
    const side_partial& from = p.sides[k];
    for (size_t i = 0; i < to.counts.size(); ++i)
      to.counts[i] += from.counts[i];
    to.gliding_sum += from.gliding_sum;
    to.gliding_squares += from.gliding_squares;
  }
  merge_masses(&sums_.masses, p.masses);
  tiles_.push_back({g, name});
  area_ += static_cast<wide_sum>(g.tile_width) * static_cast<uint64_t>(g.tile_height);
  return "";
}

std::string partial_merge::finish(merged_counts* out) const {
  if (tiles_.empty())
    return "no partials to merge";
  const tile_geometry& w = sums_.geometry;
  const wide_sum whole = static_cast<wide_sum>(w.width) * static_cast<uint64_t>(w.height);
  if (area_ != whole) {
    // No two overlap and each lies within the picture: the pixels left
    // over are in no tile.
    const wide_sum missing = whole - area_;
    return "tiles missing: " +
           std::to_string(static_cast<unsigned long long>(missing)) +
           " pixels of the " + size_text(w.width, w.height) +
           " picture are in no partial";
  }
  // Every side's boxes of the whole picture hold its every pixel once.
  for (const side_masses& s : sums_.masses)
    if (s.total() != sums_.masses[0].total())
      return "the masses of side " + std::to_string(s.side) +
             " do not add up to side " +
             std::to_string(sums_.masses[0].side) + "'s";
  // Filled apart, so *out is untouched when a check above refuses.
  merged_counts m;
  m.request = sums_.request;
  m.masses = sums_.masses;
  for (const side_partial& s : sums_.sides) {
    const axis_origins xs = origins_of(s.side, w.width, s.layout, 0);
    const axis_origins ys = origins_of(s.side, w.height, s.layout, 0);
    origin_tally tally;
    // Counts lie row by row, so position i across and j down is at j * columns + i. Its weight is
    // the product of its weights on the two axes: 3 across and 2 down enter the tally as 6.
    for (int64_t j = 0; j < s.rows; ++j)
      for (int64_t i = 0; i < s.columns; ++i)
        tally.add(s.counts[j * s.columns + i],
                  static_cast<wide_sum>(xs.weight_at(i)) * ys.weight_at(j));
    side_count c;
    c.side = s.side;
    finish_tally(tally, &c);
    m.counts.push_back(c);
    // NaN keeps the place of a side longer than either edge of the picture, where no whole box
    // fits, so that the list stays parallel to the counts. Otherwise the box glides over every
    // origin: side 10 on a picture 100 wide and 80 high has 71 rows of 91.
    if (m.request.lacunarity)
      m.lacunarity.push_back(
          s.side > w.width || s.side > w.height
              ? std::nan("")
              : lacunarity_ratio(s.gliding_sum, s.gliding_squares,
                                 {w.height - s.side + 1, w.width - s.side + 1}));
    // Sides that took another layout than the one asked for; merged_table_text names them above
    // the table.
    if (!same_layout(s.layout, m.request.layout))
      m.bounded.push_back(s.side);
  }
  *out = std::move(m);
  return "";
}

std::string partial_merge::combined(tile_partial* out) const {
  if (tiles_.empty())
    return "no partials to merge";
  // The extremes make the first tile set the box. Tiles of 10x10 at 0,0 and 10,10 give a box of
  // 400 pixels against an area of 200, and are refused.
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = 0, y1 = 0;
  for (const placed& t : tiles_) {
    const tile_geometry& g = t.geometry;
    x0 = std::min(x0, g.x);
    y0 = std::min(y0, g.y);
    x1 = std::max(x1, g.x + g.tile_width);
    y1 = std::max(y1, g.y + g.tile_height);
  }
  // No two overlap: they cover their bounding box when their areas add up
  // to its own.
  if (static_cast<wide_sum>(x1 - x0) * static_cast<uint64_t>(y1 - y0) != area_)
    return "the tiles do not make a rectangle: " +
           size_text(x1 - x0, y1 - y0) + " at " + std::to_string(x0) + "," +
           std::to_string(y0) + " holds pixels of no partial";
  *out = sums_;
  // Replaces the first tile's place by the box. The picture's size stays, so the result can be
  // merged with further tiles.
  out->geometry.x = x0;
  out->geometry.y = y0;
  out->geometry.tile_width = x1 - x0;
  out->geometry.tile_height = y1 - y0;
  return "";
}

std::string write_combined(const partial_merge& merge, const char* path) {
  tile_partial p;
  const std::string why = merge.combined(&p);
  // The path is opened only when combined gave no reason against it.
  return why.empty() ? write_partial_file(path, p) : why;
}

std::string merged_table_text(const merged_counts& m) {
  std::string note;
  // With at most 64 positions and sides 2 and 4 bounded, the line reads "# positions on lattice:64
  // at sides 2 4".
  if (!m.bounded.empty()) {
    note = "# positions on lattice:";
    note += std::to_string(m.request.positions_most);
    note += " at sides";
    for (const int64_t s : m.bounded) {
      note += ' ';
      note += std::to_string(s);
    }
    note += "\n";
  }
  // finish leaves m.lacunarity empty when it was not requested, so a null pointer goes in its
  // place.
  note += side_table_text(m.counts, has_spread(m.request.layout),
                          m.request.lacunarity ? &m.lacunarity : nullptr);
  return note;
}
