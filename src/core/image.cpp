#include "image.h"

#include <cstdlib>
#include <new>

#include "memory.h"

void image_free(image* im) {
  if (!im)
    return;
  free(im->pixels);
  delete im;
}

bool image_size(int64_t width, int64_t height, int64_t channels, size_t* bytes) {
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
  if (!image_size(width, height, channels, &bytes) || bytes > memory_ceiling())
    throw std::bad_alloc();
  // calloc, not malloc and memset: fresh pages come zeroed and calloc
  // clears only memory used before, so a stage that overwrites every byte
  // touches a fresh page only once.
  uint8_t* pixels = static_cast<uint8_t*>(calloc(bytes ? bytes : 1, 1));
  if (!pixels)
    throw std::bad_alloc();
  populate_block(pixels, bytes);
  return image_adopt(width, height, channels, pixels);
}

image_ptr image_adopt(int64_t width, int64_t height, int64_t channels,
                      uint8_t* pixels) {
  image* im = new (std::nothrow) image{width, height, channels, pixels};
  if (!im) {
    free(pixels);
    throw std::bad_alloc();
  }
  return image_ptr(im);
}
