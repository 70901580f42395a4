// The box-counting dimension: the absolute slope of the least-squares line
// through the points (level, log2 count) over a range of levels. Level n
// stands for boxes of 2^n pixels. Every program of the family computes it
// here, so that they agree to the last digit.
//
// The arithmetic is plain IEEE double, every operation rounded on its own
// (the build sets -ffp-contract=off), in the order regression_slope gives:
// the last printed digits depend on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/image.h"

// The range gridmere fits unless told otherwise: boxes of 2 to 8 pixels.
constexpr int32_t default_start_radius = 1;
constexpr int32_t default_end_radius = 3;

// log2 of every count, in order; a count of 0 gives minus infinity.
std::vector<double> log2_counts(const std::vector<int64_t>& counts);

// True when the fit over levels start_radius to end_radius can be made on
// number levels: 0 <= start_radius < end_radius <= number - 1, computed
// without overflow for any 32-bit radii.
bool radii_fit(int32_t start_radius, int32_t end_radius, int32_t number);

// What every front end says when the start radius is not below the end
// radius.
constexpr char radii_order_refusal[] =
    "start radius must be less than end radius";

// What every front end says when radii_fit refuses radii in order for
// number levels (at least 1): "radii START to END do not fit levels 0 to
// number - 1 of this WHAT", the radii as the caller wrote them (the Python
// module's integers have no bound) and what the counts are of ("picture",
// "volume", "table").
std::string radii_misfit_refusal(std::string_view start, std::string_view end,
                                 int32_t number, std::string_view what);

// The least-squares slope of points[i] against i for i = 0 .. n - 1, in two
// passes.
double regression_slope(const double* points, int32_t n);

// The dimension of counts[level] over levels start_radius to end_radius,
// which radii_fit must accept for counts.size() levels. NaN when a count in
// the range is 0.
double dimension_of_counts(const std::vector<int64_t>& counts,
                           int32_t start_radius, int32_t end_radius);

// The dimension of the counted scale list over the range, through
// dimension_of_counts.
double estimate_dimension(const scale* list, int32_t start_radius,
                          int32_t end_radius);
