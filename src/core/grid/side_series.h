// The series of box sides a count runs over when the user names none, or
// names a factor instead of the sides themselves.
#pragma once

#include <cstdint>
#include <vector>

// 1, 2, 4, ... up to roundup2(extent), the smallest power of two not less
// than extent: the box sides of gridmere's levels for a picture whose
// larger side is extent. Just 1 for extent <= 1.
std::vector<int64_t> power_of_two_sides(int64_t extent);

// The distinct integers nearest to factor^k (halves rounded up), for
// k = 0, 1, 2, ... while factor^k <= extent, ascending; they start at 1.
// factor must be above 1 and finite, extent at least 1.
std::vector<int64_t> geometric_sides(double factor, int64_t extent);
