// The foreground of a picture, and its outline: the first stages of box
// counting. A mask is a 1-channel image, 0 for foreground, 255 for
// background. Each stage reads its input (never changing it) and returns a
// new mask that the caller owns; it throws std::bad_alloc when memory
// cannot be had.
#pragma once

#include <cstdint>

#include "util/image.h"

// Marks every pixel of in (3 channels) whose red, green and blue all equal
// mask_colour as background (255), every other pixel as foreground (0).
image_ptr make_mask(const image* in, const uint8_t mask_colour[3]);

// make_mask's rule on count pixels of RGB at rgb, one mask byte each to
// out: for a reader that masks rows as it decodes them.
void mask_pixels(const uint8_t* rgb, int64_t count, const uint8_t mask_colour[3],
                 uint8_t* out);

// Keeps the foreground pixels (0) of the mask in that have a nonzero side
// neighbour inside the picture; everything else becomes 255. Neighbours
// outside the picture never count, nor do diagonal ones.
image_ptr detect_edges(const image* in);
