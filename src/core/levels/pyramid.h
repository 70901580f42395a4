// The grids of boxes laid over a mask: the pyramid of levels (level n has
// boxes of 2^n pixels) and the number of occupied boxes of each level.
//
// The grids are those of the mask padded with background to a square whose
// side is a power of two, but the padding is never stored: level n holds
// only the ceil(W / 2^n) x ceil(H / 2^n) boxes that meet a W x H mask, and
// a box cut by the mask's right or bottom edge stands for the pixels inside
// it. The padding is all background, so the boxes it would add are empty
// and every count is that of the padded square, with as many levels: the
// list ends at the level whose one box covers the whole square. So memory
// and time follow the picture, not the square, which for a long thin
// picture is larger by the ratio of its sides.
//
// Each stage reads its input (never changing it) and returns a new image
// that the caller owns. A stage that cannot get memory throws std::bad_alloc.
#pragma once

#include <cstdint>
#include <vector>

#include "util/image.h"

// The smallest power of two not less than n; 1 for n <= 1.
int64_t roundup2(int64_t n);

// Places the mask in in the top left corner of a square of background whose
// side is the larger of roundup2(width) and roundup2(height): the square
// whose grids the pyramid counts, for checking it against.
image_ptr pad_square(const image* in);

// Halves the mask in, rounding up: output pixel (j, i) is 255 only when
// every input pixel of columns 2j, 2j + 1 and rows 2i, 2i + 1 that exists is
// 255, and 0 otherwise. So an odd last column or row makes boxes of its own
// one column or row, as the background beyond it would.
image_ptr shrink(const image* in);

// Builds the pyramid of the mask in (any size), finest level first: level
// n + 1 is shrink of level n, down to the level whose mask is 1 x 1, so a
// W x H mask has k + 1 levels where 2^k = roundup2(max(W, H)). The list
// takes in over as the mask of level 0; the caller owns the list. Counts
// are left at 0 for count_boxes.
scale_ptr build_scales(image_ptr in);

// The number of nonzero bytes among the n from p.
int64_t count_nonzero(const uint8_t* p, int64_t n);

// Sets the count of every level of list to the number of 0 bytes of its mask.
void count_boxes(scale* list);

// The number of levels in list.
int32_t count_levels(const scale* list);

// The counts of list, level 0 first.
std::vector<int64_t> level_counts(const scale* list);
