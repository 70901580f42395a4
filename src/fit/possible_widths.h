// The widths of run that --auto needs to look at: one pass over every run
// of rows that rules out, for each width, that any run of it lies within
// the residual limit of its own line. Each run is fitted from running sums
// in O(1), and its largest residual is read off the convex hulls of its
// points in O(log n), so the pass over all n^2 / 2 runs costs O(n^2 log n)
// where fitting each run from scratch costs O(n^3).
#pragma once

#include <cstdint>
#include <vector>

// For every width w from 4 to max_width: 0 when no run of w rows of
// [first, last], all of them usable, has largest_residual(run) <= limit;
// 1 when one may. A 0 is certain: the pass sums and rounds in its own
// order, so a width is ruled out only where every run's largest residual
// exceeds limit by more than the rounding of either computation could
// move it. A 1 is to be checked with largest_residual. Runs holding a
// point that is not finite have no residual (NaN) and rule nothing in.
// Entries below 4 are 0; the result has max_width + 1 entries. Where two
// rows of x are not strictly ascending, every width is 1.
std::vector<char> possible_widths(const std::vector<double>& x,
                                  const std::vector<double>& y,
                                  const std::vector<char>& usable,
                                  int32_t first, int32_t last,
                                  int32_t max_width, double limit);
