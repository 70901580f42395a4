// Arbitrary bytes through read_image, whichever reader their first bytes
// choose: the result is a record whose extents and kind agree with its
// array, every byte of which is read, or a single line naming the file;
// everything taken is released either way (the leak checker runs after
// every input).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "png_input.h"
#include "read/read_image.h"

namespace {

// Samples beyond this many bytes are refused as too large: a small file
// claiming more would only measure how fast the sanitizer hands out
// memory.
constexpr uint64_t max_bytes = uint64_t{1} << 24;

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "read_image_fuzzer: check failed: %s\n", what);
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const scratch_file input("read-image");
  if (!input.store(data, size))
    return 0;
  for (bool all_pages : {false, true}) {
    samples s;
    std::string error;
    const read_options options{.all_pages = all_pages, .max_bytes = max_bytes};
    if (!read_image(input.path(), options, &s, &error)) {
      check(!error.empty(), "a refusal says why");
      check(error.find('\n') == std::string::npos, "a refusal is one line");
      check(error.find(input.path()) != std::string::npos,
            "a refusal names the file");
      continue;
    }
    size_t bytes = 0;
    check(samples_size(s.width, s.height, s.channels, s.pages, s.kind, &bytes),
          "the extents are positive");
    check(bytes <= max_bytes, "the samples are within the limit");
    check(s.colours == 1 || s.colours == 3, "grey or colour");
    check(s.channels >= s.colours + (s.alpha ? 1 : 0), "the colours fit");
    check(s.pages == 1 || all_pages, "one page unless every page is asked");
    check(s.pages <= s.file_pages, "no more pages than the file's");
    unsigned sum = 0;
    for (size_t i = 0; i < bytes; ++i)
      sum += s.data[i];
    volatile unsigned sink = sum;
    (void)sink;
  }
  return 0;
}
