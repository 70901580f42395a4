// Arbitrary bytes through read_png: whatever the file holds, the reader
// returns a picture of the promised size or none, and everything it took
// is released either way (the leak checker runs after every input).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "util/image.h"
#include "png_input.h"

namespace {

// Pictures beyond this many pixels are left to the tests that run the
// program under a memory limit: here a large header would only measure
// how fast the sanitizer can hand out memory.
constexpr uint64_t max_pixels = uint64_t{1} << 22;

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "read_png_fuzzer: check failed: %s\n", what);
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const scratch_file input("read");
  uint32_t width = 0, height = 0;
  const bool has_header = header_size(data, size, &width, &height);
  if (has_header && uint64_t{width} * height > max_pixels)
    return -1;
  image_ptr rgb = input.decode(data, size);
  if (!rgb)
    return 0;
  check(has_header, "a picture came from a file without IHDR");
  check(rgb->width == width && rgb->height == height,
        "the picture has the header's size");
  check(rgb->channels == 3, "the picture has 3 channels");
  // Reading every byte lets the sanitizers see a short or stale block.
  unsigned sum = 0;
  for (uint64_t i = 0; i < uint64_t{width} * height * 3; ++i)
    sum += rgb->pixels[i];
  volatile unsigned sink = sum;
  (void)sink;
  return 0;
}
