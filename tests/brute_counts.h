// The counts of boxes found the slow way, pixel by pixel and one grid
// origin or one box position at a time: the oracle that the fast counts
// are checked against, by the tests and by the fuzz target of the
// counting stages. Plain C++ on the core's image record, so that the fuzz
// build can compile it once more with its instrumentation.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "grid/grid_count.h"
#include "grid/lacunarity.h"
#include "util/image.h"

// a / b rounded towards minus infinity, for b > 0.
int64_t floor_div(int64_t a, int64_t b);

// The boxes [x0 + i*side, x0 + (i+1)*side) x [y0 + j*side, ...) of a mask
// (0 = foreground) that hold a foreground pixel, found pixel by pixel: the
// oracle of the fast counts.
int64_t boxes_at(const image* mask, int64_t side, int64_t x0, int64_t y0);

// The record count_sides gives side s from the count of each origin tried:
// the fewest, and the mean and population deviation from exact integer
// sums, rounded once at the end.
side_count origin_stats(int64_t s, const std::vector<int64_t>& counts);

// The record of side s over the grid origins (x0, y0), each counted by
// boxes_at.
side_count over_origins(
    const image* mask, int64_t s,
    const std::vector<std::pair<int64_t, int64_t>>& origins);

// Every origin x0 = -u, y0 = -v, 0 <= u, v < s, tried one by one.
side_count brute_all(const image* mask, int64_t s);

// The origins -floor(a s / k), 0 <= a < k, on each axis, each distinct one
// tried once: the lattice of k a side.
side_count brute_lattice(const image* mask, int64_t s, int64_t k);

// The gliding-box lacunarity of side s: every position of an s x s box
// wholly inside the mask, its foreground pixels added up one by one, the
// sums exact integers; NaN for a side past the width or the height, and
// when no box holds foreground.
double brute_lacunarity(const image* mask, int64_t s);

// The sums behind it: M and M^2 added up over every position of the box
// of side s (at most the width and the height), one pixel at a time.
gliding_sums brute_gliding_sums(const image* mask, int64_t s);
