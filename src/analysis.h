// Box counting: the foreground mask, its outline, the padding to a
// power-of-two square, the pyramid of box grids with their counts, and the
// dimension fitted to the counts.
//
// Each stage reads its input (never changing it) and returns a new image
// that the caller owns. A stage that cannot get memory throws std::bad_alloc.
#pragma once

#include <cstdint>

#include "image.h"

// Marks every pixel of in (3 channels) whose red, green and blue all equal
// mask_colour as background (255), every other pixel as foreground (0).
image_ptr make_mask(const image* in, const uint8_t mask_colour[3]);

// Keeps the foreground pixels (0) of the mask in that have a nonzero side
// neighbour inside the picture; everything else becomes 255. Neighbours
// outside the picture never count, nor do diagonal ones.
image_ptr detect_edges(const image* in);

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

// True when the fit over levels start_radius to end_radius can be made on a
// list of number levels: 0 <= start_radius < end_radius <= number - 1,
// computed without overflow for any 32-bit radii.
bool radii_fit(int32_t start_radius, int32_t end_radius, int32_t number);

// The least-squares slope of points[i] against i for i = 0 .. n - 1, in two
// passes, every operation rounded on its own (build with -ffp-contract=off).
double regression_slope(const double* points, int32_t n);

// The box-counting dimension of the counted list: the absolute slope of
// log2(count) against level over settings.start_radius .. end_radius, which
// must fit the list (radii_fit). NaN when the mask has no foreground.
double estimate_dimension(const scale* list);
