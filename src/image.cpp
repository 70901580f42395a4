#include "image.h"

#include <sys/sysinfo.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// The most memory this machine could ever give one block: its RAM and swap.
// A larger request is refused at once. Where the kernel overcommits freely,
// calloc would hand out such a block and the first pass over it would end
// with the process killed instead of an "out of memory" error.
size_t memory_ceiling() {
  static const size_t ceiling = [] {
    struct sysinfo info;
    if (sysinfo(&info) != 0)
      return static_cast<size_t>(PTRDIFF_MAX);
    uint64_t units = uint64_t{info.totalram} + info.totalswap;
    uint64_t total;
    if (__builtin_mul_overflow(units, uint64_t{info.mem_unit}, &total) ||
        total > PTRDIFF_MAX)
      return static_cast<size_t>(PTRDIFF_MAX);
    return static_cast<size_t>(total);
  }();
  return ceiling;
}

}  // namespace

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
  // calloc, not malloc and memset: large blocks come as fresh zeroed pages,
  // so a stage that overwrites every byte touches each page only once.
  uint8_t* pixels = static_cast<uint8_t*>(calloc(bytes ? bytes : 1, 1));
  if (!pixels)
    throw std::bad_alloc();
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

void assertion_failed(const char* text, const char* file, int line) {
  fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, text);
  abort();
}
