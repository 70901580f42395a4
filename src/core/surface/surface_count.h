// Differential box counting: the dimension of a grey picture read as a
// surface z(x, y) over its pixels, between 2 (flat) and 3 (filling).
//
// The rules, for a picture of W x H pixels, M = max(W, H), and G grey
// levels:
// - a box of side s is an s x s square of pixels laid by gridmere-count's
//   grids (grid_count.h: corner, all, lattice:K; shape is corner, the
//   whole picture being the surface), clipped where the picture ends; its
//   column of heights is cut into boxes of height h = s * G / M;
// - dbc (Sarkar and Chaudhuri): a box holding the samples from min to max
//   needs n = floor(max / h) - floor(min / h) + 1 boxes of height h;
// - sdbc (shifted): n = ceil((max - min + 1) / h);
// - the count of a grid is the sum of n over its boxes, an integer; over
//   many grids, the fewest, the mean and the spread as gridmere-count
//   gives them, so the table is one gridmere-fit reads and |slope| is the
//   dimension;
// - G: by default the sample type's range, 256, 65536 or 2^32 levels,
//   the samples read from 0; "auto" takes G = max - min + 1 of the
//   picture and reads the samples from its min; a number G (a whole
//   number from 1 to 2^32 for integer samples) reads them from 0.
//   Float samples take a number, any finite G above 0.
//
// Exactness: for integer samples floor(z / h) is floor(z * M / (s * G))
// and ceil(d / h) is (d * M + s * G - 1) / (s * G), both in 64-bit
// integers, where every product fits; no h is ever rounded. Float samples
// are measured in long double (a 64-bit significand): z * M is exact,
// s * G rounded once, the quotient once, then floor or ceil; a sample
// within a relative 2^-63 of a box boundary may fall on either side.
//
// How: a level k, a power of two, is a table of the extremes (maximum
// and minimum) of the k x k box from every pixel, cut where the picture
// ends, beside a table of the boxes that a grid cuts off at the left
// edge, [0, u) x k for u < k; level 1 is the picture itself. Level 2k
// comes from level k by four lookups a pixel, the boxes at (y, x),
// (y + k, x), (y, x + k) and (y + k, x + k), in one pass that counts side
// k as it reads each row and writes the new row in its place: the rows
// y, y + k, y + 2k, ... form a chain that no other row reads. A side
// between two levels, k < s < 2k, is counted from level k the same way,
// its boxes overlapping ones of k at offset s - k, without writing. Each
// box and left box of every grid position thus costs a few operations,
// on vectors, O(W * H) a side. The grids' top bands [0, t)
// come from the extremes of each column over the rows above t (kept
// every 64 rows), windowed along the row; a side as long as the picture
// or longer has one box a band, taken from the extremes of each column
// over the rows below, prefixes and suffixes along the row.
// The workers share a side's chains of rows; where there are fewer than
// four a worker, each chain is shared out in runs too (a pass that
// writes keeps aside the row after each run), and a row's sums, integers,
// are added up before it is tallied.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "grid/grid_count.h"
#include "surface/grey_view.h"

enum class surface_method { dbc, sdbc };

// How G is chosen.
struct surface_levels {
  bool automatic = false;  // G = max - min + 1, samples from min
  double value = 0;        // G when not automatic; 0: the type's range
};

struct surface_rule {
  surface_method method = surface_method::dbc;
  surface_levels levels;
};

// The G and the level read as 0 that rule gives the picture, with the
// picture's least and greatest samples.
struct surface_range {
  double levels = 0;  // G
  double base = 0;    // the sample read as 0
  double least = 0;
  double greatest = 0;
};

// The sides the surface counts take when none are named: 2, 4, ... up to
// the power of two not less than extent (a box of one pixel always gives
// n = 1, so side 1 says nothing of the surface). Just {1} for extent 1.
std::vector<int64_t> surface_sides(int64_t extent);

// Reads text as --surface takes it: "dbc" or "sdbc". On a refusal,
// "bad surface 'TEXT': the rule must be dbc or sdbc"; *method is then
// untouched.
std::string read_surface_method(std::string_view text, surface_method* method);

// Reads text as --levels takes it: "auto", or a finite number above 0 in
// fixed notation (whether it must be whole depends on the samples, which
// surface_counts judges). On a refusal, "bad levels 'TEXT': " and the
// reason; *levels is then untouched.
std::string read_levels(std::string_view text, surface_levels* levels);

// The counts of picture at every side of sides (each 1 .. max_grid_side,
// any order, repeats allowed), in their order, for layout, on up to
// workers threads (at least 1); the results do not depend on workers.
// Returns "" with *out and, when range is not null, *range set, or the
// refusal: a float picture without a number for G, an integer picture
// with a G that is not a whole number from 1 to 2^32, a sample not
// finite, or counts too large for 64 bits (a G far below the samples'
// spread).
// Throws std::bad_alloc when the working tables cannot be had: two
// copies of the picture's samples (the levels, or the extremes below each
// row), H * min(k, W) samples twice for the left boxes, k the highest
// level a side shorter than the picture takes (the largest power of two
// not above it), 2 (H - 1) / 64 rows of column marks and, per worker, ten
// rows of samples and two rows of 64-bit sums.
template <class T>
std::string surface_counts(const grey_view<T>& picture,
                           const std::vector<int64_t>& sides,
                           const grid_layout& layout, const surface_rule& rule,
                           int32_t workers, std::vector<side_count>* out,
                           surface_range* range = nullptr);
