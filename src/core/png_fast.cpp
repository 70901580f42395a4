#include "png_fast.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "idat_stream.h"
#include "memory.h"
#include "unfilter.h"

namespace {

// libpng's own limit on the length of an IDAT chunk, beyond which it warns:
// its chunk allocation limit, or more for pictures whose data is larger.
// An IDAT longer than either cannot be a well-formed file's.
constexpr uint32_t libpng_chunk_limit = 8000000;

// Pages of the picture are mapped this far ahead of the rows being
// written, so that a header promising more rows than the file holds costs
// no more than the rows that came.
constexpr size_t populate_step = size_t{8} << 20;

int bytes_per_pixel(int colour_type) {
  switch (colour_type) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

// The unfiltered row of samples, turned into RGB at out; for a palette
// row, false when an index has no entry (libpng warns about it).
bool to_rgb(const png_layout& layout, const uint8_t* row, uint8_t* out) {
  const uint32_t width = layout.width;
  switch (layout.colour_type) {
    case 0:
      for (uint32_t x = 0; x < width; ++x, out += 3)
        out[0] = out[1] = out[2] = row[x];
      return true;
    case 4:
      for (uint32_t x = 0; x < width; ++x, out += 3)
        out[0] = out[1] = out[2] = row[2 * x];
      return true;
    case 6:
      for (uint32_t x = 0; x < width; ++x, out += 3, row += 4) {
        out[0] = row[0];
        out[1] = row[1];
        out[2] = row[2];
      }
      return true;
    case 3: {
      uint8_t largest = 0;
      for (uint32_t x = 0; x < width; ++x)
        largest = row[x] > largest ? row[x] : largest;
      if (largest >= layout.palette_entries)
        return false;
      for (uint32_t x = 0; x < width; ++x, out += 3)
        memcpy(out, layout.palette[row[x]], 3);
      return true;
    }
    default:
      return false;
  }
}

// What decode_image_data holds while it works.
struct work {
  uint8_t* pixels = nullptr;
  uint8_t* rows = nullptr;  // two rows of samples, for kinds other than RGB
  ~work() {
    free(pixels);
    free(rows);
  }
};

}  // namespace

bool fast_decoder_takes(const png_layout& layout) {
  return layout.bit_depth == 8 && layout.interlace == 0 &&
         bytes_per_pixel(layout.colour_type) != 0 && layout.width > 0 &&
         layout.height > 0;
}

image_ptr decode_image_data(FILE* file, const png_layout& layout,
                            uint32_t first_length) {
  if (!fast_decoder_takes(layout))
    return nullptr;
  const int bpp = bytes_per_pixel(layout.colour_type);
  const int64_t width = layout.width, height = layout.height;
  size_t row_bytes, rgb_row_bytes, total_bytes;
  if (!image_size(width, 1, bpp, &row_bytes) ||
      !image_size(width, 1, 3, &rgb_row_bytes) ||
      !image_size(width, height, 3, &total_bytes) ||
      total_bytes > memory_ceiling())
    return nullptr;
  // Each stored row is its filter type byte and its samples.
  const uint64_t stream_bytes = uint64_t{layout.height} * (row_bytes + 1);
  const uint32_t chunk_limit =
      stream_bytes > libpng_chunk_limit
          ? static_cast<uint32_t>(stream_bytes < 0x7fffffff ? stream_bytes : 0x7fffffff)
          : libpng_chunk_limit;

  work held;
  // calloc: fresh pages come zeroed and unmapped; they are mapped ahead of
  // the rows as the rows come.
  held.pixels = static_cast<uint8_t*>(calloc(total_bytes, 1));
  if (!held.pixels)
    return nullptr;
  const bool rgb = layout.colour_type == 2;
  if (!rgb) {
    held.rows = static_cast<uint8_t*>(malloc(2 * row_bytes));
    if (!held.rows)
      return nullptr;
  }
  idat_stream stream(file, first_length, stream_bytes, row_bytes + 1, chunk_limit);
  if (!stream.ready())
    return nullptr;

  size_t populated = 0;
  for (int64_t y = 0; y < height; ++y) {
    uint8_t* out = held.pixels + y * rgb_row_bytes;
    const size_t written_to = (y + 1) * rgb_row_bytes;
    if (written_to > populated) {
      const size_t upto = total_bytes - populated > populate_step + rgb_row_bytes
                              ? populated + populate_step + rgb_row_bytes
                              : total_bytes;
      populate_block(held.pixels + populated, upto - populated);
      populated = upto;
    }
    const uint8_t* stored = stream.next();
    if (!stored)
      return nullptr;
    if (rgb) {
      // RGB rows are unfiltered straight into the picture.
      const uint8_t* above = y > 0 ? out - rgb_row_bytes : nullptr;
      if (!unfilter_row(stored[0], stored + 1, above, out, row_bytes, bpp))
        return nullptr;
      continue;
    }
    uint8_t* samples = held.rows + (y & 1) * row_bytes;
    const uint8_t* above = y > 0 ? held.rows + ((y - 1) & 1) * row_bytes : nullptr;
    if (!unfilter_row(stored[0], stored + 1, above, samples, row_bytes, bpp) ||
        !to_rgb(layout, samples, out))
      return nullptr;
  }
  if (!stream.finish())
    return nullptr;
  uint8_t* pixels = held.pixels;
  held.pixels = nullptr;
  try {
    return image_adopt(width, height, 3, pixels);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
