// The raster record that every stage of gridmere passes along, and the
// pyramid of box grids built from it.
//
// Pixel layout: rows top to bottom, pixels left to right, the channels of a
// pixel side by side. With 3 channels a pixel is red, green, blue, 8 bits
// each. With 1 channel the image is a mask: 0 marks foreground (in a grid,
// an occupied box) and 255 marks background (an empty box).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "util/fail.h"

struct image {
  int64_t width;
  int64_t height;
  int64_t channels;
  uint8_t* pixels;  // width * height * channels bytes, owned by the record
};

// Releases the pixels, then the record. A null image is ignored.
void image_free(image* im);

struct image_deleter {
  void operator()(image* im) const { image_free(im); }
};

// The owning handle every stage returns: whoever holds it owns the image.
using image_ptr = std::unique_ptr<image, image_deleter>;

// Sets *bytes to width * height * channels and returns true, or returns
// false when a dimension is negative or the product does not fit a size_t.
bool image_size(int64_t width, int64_t height, int64_t channels, size_t* bytes);

// Makes an image whose pixels are zero-filled; the caller owns it. Throws
// std::bad_alloc when the size overflows or the memory cannot be had.
image_ptr image_new(int64_t width, int64_t height, int64_t channels);

// Wraps pixels, a malloc'd block of width * height * channels bytes, in a
// new record that takes it over. Throws std::bad_alloc (and frees pixels)
// when the record cannot be had.
image_ptr image_adopt(int64_t width, int64_t height, int64_t channels,
                      uint8_t* pixels);

// One level of the box pyramid. At level n one pixel of mask stands for a
// box of 2^n x 2^n pixels of the picture padded to a power-of-two square;
// the mask of a W x H picture's level n holds ceil(W / 2^n) x ceil(H / 2^n)
// boxes, those that meet the picture (the rest are padding, always empty),
// so pixel (x, y) of the picture lies in box (x >> n, y >> n), element
// (y >> n) * mask->width + (x >> n). count is the number of occupied boxes
// (0 bytes of mask). The list runs from level 0 through next to the
// coarsest level, whose mask is 1 x 1, and owns every record and mask.
struct scale {
  std::unique_ptr<scale> next;
  image_ptr mask;
  int32_t level = 0;
  int64_t count = 0;

  scale() = default;
  scale(const scale&) = delete;
  scale& operator=(const scale&) = delete;
};

using scale_ptr = std::unique_ptr<scale>;
