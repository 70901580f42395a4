// The range of levels gridmere-fit --auto fits: the widest straight run of
// levels that hold enough boxes to show the shape rather than the frame.
#pragma once

#include <cstdint>
#include <vector>

#include "least_squares.h"

// How far, in log2 count, a point of a run may lie from the run's fitted
// line for --auto: about one box in 32, log2(33 / 32) = 0.044.
constexpr double auto_residual_limit = 0.05;

// The fewest occupied boxes of a level that --auto fits: coarser grids
// show where the picture's edges fall more than the shape (a shape that
// spans the picture fills every box of the 4 x 4 grid and gives slope 2).
constexpr int64_t auto_min_count = 32;

// The range --auto fits. Only levels with at least auto_min_count boxes
// take part, unless fewer than three in a row have that many; then all do.
// Of the runs of at least three such levels whose every point lies within
// auto_residual_limit of the run's own fitted line: the one with the most
// levels, then the one closest to its line, then the finest. When no run
// qualifies: the three-level run closest to its line, the finest on ties
// (runs touching a count of 0 come last). With two levels: levels 0 to 1.
// Costs O(n^2 log n) for n levels, and O(n) on a table straight enough
// from end to end.
fit_range choose_range(const std::vector<int64_t>& counts);

// The same on a table of any sides, log2_sides[k] being log2 of row k's
// side, and among the rows [first, last] only: the rows outside take no
// part, as if the table ended there. Needs last - first >= 1.
fit_range choose_range(const std::vector<int64_t>& counts,
                       const std::vector<double>& log2_sides, int32_t first,
                       int32_t last);

// The same on a table of masses (gridmere-mass's sandbox and mass-radius),
// log2_masses[k] being log2 of row k's mass: every row of [first, last]
// takes part, a mass not being a number of boxes that the frame can cut
// short.
fit_range choose_mass_range(const std::vector<double>& log2_masses,
                            const std::vector<double>& log2_sides,
                            int32_t first, int32_t last);
