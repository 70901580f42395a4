#include "image.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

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

// Maps every page of a large fresh block at once, before the stage that
// asked for it writes the whole of it. Taking the pages one fault at a time
// costs more than the writing on a virtual machine: a third of the time the
// stages of an 8192 x 8192 run took. Huge pages were no faster on the
// whole and made some runs stall while the kernel compacted memory for
// them. Kernels before 5.14 refuse the advice, and the pages then come by
// faults as before.
void populate(uint8_t* block, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  if (bytes < (size_t{1} << 20))
    return;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = reinterpret_cast<uintptr_t>(block);
  const uintptr_t start = (first + page - 1) & ~(page - 1);
  const uintptr_t end = (first + bytes) & ~(page - 1);
  madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)bytes;
#endif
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
  // calloc, not malloc and memset: fresh pages come zeroed and calloc
  // clears only memory used before, so a stage that overwrites every byte
  // touches a fresh page only once.
  uint8_t* pixels = static_cast<uint8_t*>(calloc(bytes ? bytes : 1, 1));
  if (!pixels)
    throw std::bad_alloc();
  populate(pixels, bytes);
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
