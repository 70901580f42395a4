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
// How: for each side, the maxima and minima of every s rows of each
// column come from running extremes within blocks of s rows (van Herk and
// Gil-Werman: the extremes of any s consecutive rows are those of a
// block's tail and the next block's head); a side twice the one before
// takes them from the one before's. Along each band of rows, the
// extremes of 2^j columns from every column come from those of 2^(j-1),
// and a box of s columns is two overlapping boxes of the largest 2^j <= s,
// with no chain from one column to the next; every box of every grid
// position then costs a few operations, O(W * H * log s) a side in steps
// that run on vectors.
// The workers share a side's rows of grids; where there are fewer than
// four a worker, each row's bands are shared out in runs too, and a row's
// sums, integers, are added up before it is tallied.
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
// Throws std::bad_alloc when the working tables cannot be had: four
// copies of the picture's samples and, per worker, 2 log2(s) + 4 rows and
// up to eight more rows of sums at the column slots.
template <class T>
std::string surface_counts(const grey_view<T>& picture,
                           const std::vector<int64_t>& sides,
                           const grid_layout& layout, const surface_rule& rule,
                           int32_t workers, std::vector<side_count>* out,
                           surface_range* range = nullptr);
