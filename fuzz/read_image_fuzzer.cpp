// Arbitrary bytes through read_image, whichever reader their first bytes
// choose: the result is a record whose extents and kind agree with its
// array, every byte of which is read, or a single line naming the file;
// everything taken is released either way (the leak checker runs after
// every input). A TIFF is read a block of rows at a time too: a page the
// whole read takes gives the same samples, and a refusal is one line.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "png_input.h"
#include "read/read_image.h"
#include "read/tiff_read.h"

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

// The first page of the TIFF at path read a block at a time, against
// whole, its samples read whole (or null when the whole read refused it).
void check_rows(const char* path, const samples* whole) {
  tiff_rows rows;
  std::string error;
  auto refused = [&] {
    check(!error.empty() && error.find('\n') == std::string::npos &&
              error.find(path) != std::string::npos,
          "a refusal of the rows is one line naming the file");
  };
  if (!rows.open(path, &error, max_bytes)) {
    refused();
    return;
  }
  const samples& shape = rows.shape();
  const size_t row = static_cast<size_t>(shape.width * shape.channels) *
                     sample_bytes(shape.kind);
  samples band;
  while (rows.next_row() < shape.height) {
    const int64_t y = rows.next_row();
    if (!rows.read(&band, &error)) {
      check(!whole, "a page read whole is read a block at a time");
      refused();
      return;
    }
    check(band.height >= 1 && y + band.height <= shape.height,
          "a block is rows of the page");
    if (whole)
      check(memcmp(band.data.get(), whole->data.get() + y * row,
                   band.height * row) == 0,
            "a block's samples are the whole page's");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const scratch_file input("read-image");
  if (!input.store(data, size))
    return 0;
  const bool tiff = file_kind_of(data, size) == file_kind::tiff;
  for (bool all_pages : {false, true}) {
    samples s;
    std::string error;
    const read_options options{.all_pages = all_pages, .max_bytes = max_bytes};
    if (!read_image(input.path(), options, &s, &error)) {
      if (tiff && !all_pages)
        check_rows(input.path(), nullptr);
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
    if (tiff && !all_pages)
      check_rows(input.path(), &s);
  }
  return 0;
}
