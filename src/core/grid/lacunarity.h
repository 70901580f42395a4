// Gliding-box lacunarity: how unevenly the foreground fills boxes of a
// side. For a side s, a box is every s x s square lying wholly inside the
// picture, at each of its (width - s + 1) * (height - s + 1) positions; with
// M the number of foreground pixels in it,
//   Lambda(s) = mean(M^2) / mean(M)^2
// over those positions. 1 means every box holds the same, larger values
// mean gaps and clusters at that scale.
//
// How: for each row of boxes the foreground of every column within its s
// rows is kept, moved on by one row entering and one leaving, and M slides
// along the row one column a step, with its square, several at a time:
// sixteen where a box of the side holds at most 2^15 - 1 (sides up to 181)
// and AVX2 is there, eight or four otherwise; stretches where nothing
// changes cost one step for those positions. Each side costs one pass over
// the picture's bits and a few steps for sixteen box positions, in one row
// of the picture's width a thread; side 1 is the count of foreground
// pixels.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "grid/foreground_bits.h"
#include "util/interrupt.h"
#include "util/wide_sum.h"

// Lambda of bits at every side of sides (each at least 1), in the order of
// sides, using up to workers threads (at least 1); the results do not
// depend on workers. NaN for a side larger than the width or the height,
// and when no box holds foreground. Throws std::bad_alloc when the rows,
// one of width 4-byte entries per thread that some side puts to work,
// cannot be had. With stop, asks it between sides and between rows
// (interrupt.h), and throws stage_interrupted when it is requested.
std::vector<double> lacunarity(const foreground_bits& bits,
                               const std::vector<int64_t>& sides,
                               int32_t workers, interruption* stop = nullptr);

// The sums behind Lambda at one side s (1 .. the width and the height):
// M and M^2 added up over every box position of bits, exactly, using up
// to workers threads. Pictures cut into tiles add up their tiles' sums.
struct gliding_sums {
  wide_sum sum = 0;
  wide_sum squares = 0;
};
gliding_sums lacunarity_sums(const foreground_bits& bits, int64_t s,
                             int32_t workers, interruption* stop = nullptr);

// Lambda from the sums of M (sum) and of M^2 (squares) over every box
// position, the positions along each axis given: their product times
// squares over sum^2, in long double, the positions multiplied in the order
// given. NaN when sum is 0, when no box holds foreground. The squares of a
// picture and the cubes of a volume (volume_lacunarity.h) end here alike.
double lacunarity_ratio(wide_sum sum, wide_sum squares,
                        std::initializer_list<int64_t> positions);
