// The grids of boxes laid over a mask: the padding to a power-of-two
// square, the pyramid of levels (level n has boxes of 2^n pixels), and the
// number of occupied boxes of each level.
//
// Each stage reads its input (never changing it) and returns a new image
// that the caller owns. A stage that cannot get memory throws std::bad_alloc.
#pragma once

#include <cstdint>
#include <vector>

#include "image.h"

// The smallest power of two not less than n; 1 for n <= 1.
int64_t roundup2(int64_t n);

// True when the mask in already is a square whose side is a power of two:
// what pad_square makes, and what build_scales takes.
bool is_padded(const image* in);

// Places the mask in in the top left corner of a square of background whose
// side is the larger of roundup2(width) and roundup2(height).
image_ptr pad_square(const image* in);

// Halves the mask in: an output pixel is 255 only when all four input pixels
// it covers are 255, and 0 otherwise. Odd last rows and columns are dropped.
image_ptr shrink(const image* in);

// Builds the pyramid of the padded mask in (square, side a power of two),
// finest level first. The list takes in over as the mask of level 0; the
// caller owns the list. Counts are left at 0 for count_boxes.
scale_ptr build_scales(image_ptr in);

// Sets the count of every level of list to the number of 0 bytes of its mask.
void count_boxes(scale* list);

// The number of levels in list.
int32_t count_levels(const scale* list);

// The counts of list, level 0 first.
std::vector<int64_t> level_counts(const scale* list);
