/*
 * Sizes, allocates and frees the raster record: image_new checks the size, takes zeroed bytes from
 * block_alloc and passes them to image_adopt, whose handle later releases both through image_free.
 */
#include "util/image.h"

#include <cstdlib>
#include <new>

#include "util/block.h"

void image_free(image* im) {
  if (!im)
    return;
  free(im->pixels);
  delete im;
}

bool image_size(int64_t width, int64_t height, int64_t channels, size_t* bytes) {
  // Needed before the casts: -1 by 0 would otherwise multiply to 0 bytes and pass.
  if (width < 0 || height < 0 || channels < 0)
    return false;
  uint64_t area, total;
  if (__builtin_mul_overflow(static_cast<uint64_t>(width),
                             static_cast<uint64_t>(height), &area) ||
      __builtin_mul_overflow(area, static_cast<uint64_t>(channels), &total) ||
      total > PTRDIFF_MAX)
    return false;
  *bytes = static_cast<size_t>(total);
  return true;
}

image_ptr image_new(int64_t width, int64_t height, int64_t channels) {
  size_t bytes;
  if (!image_size(width, height, channels, &bytes))
    throw std::bad_alloc();
  return image_adopt(width, height, channels,
                     static_cast<uint8_t*>(block_alloc(bytes, 1)));
}

image_ptr image_adopt(int64_t width, int64_t height, int64_t channels,
                      uint8_t* pixels) {
  // nothrow keeps control here on failure, so pixels, already this function's to free, do not
  // leak.
  image* im = new (std::nothrow) image{width, height, channels, pixels};
  if (!im) {
    free(pixels);
    throw std::bad_alloc();
  }
  return image_ptr(im);
}
