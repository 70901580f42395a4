#include "png/png_fast.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "png/idat_stream.h"
#include "levels/mask.h"
#include "util/memory.h"
#include "png/unfilter.h"

namespace {

// Pages of the results are mapped this far ahead of the rows being
// written, so that a header promising more rows than the file holds costs
// no more than the rows that came.
constexpr size_t populate_step = size_t{8} << 20;

// A block of the result, taken from calloc (fresh pages come zeroed and
// unmapped) and mapped ahead of the rows as the rows come; released unless
// handed over.
struct result_block {
  uint8_t* bytes = nullptr;
  size_t size = 0;
  size_t mapped = 0;

  ~result_block() { free(bytes); }
  bool get(size_t n) {
    size = n;
    bytes = static_cast<uint8_t*>(calloc(n ? n : 1, 1));
    return bytes != nullptr;
  }
  // Makes sure the pages up to byte upto are mapped, and the next step.
  void map_to(size_t upto) {
    if (upto <= mapped)
      return;
    const size_t end = size - mapped > populate_step + (upto - mapped)
                           ? upto + populate_step
                           : size;
    populate_block(bytes + mapped, end - mapped);
    mapped = end;
  }
  // The block as a new image, or null when the record cannot be had.
  image_ptr adopt(int64_t width, int64_t height, int64_t channels) {
    uint8_t* pixels = bytes;
    bytes = nullptr;
    try {
      return image_adopt(width, height, channels, pixels);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
};

// Working rows, freed on every exit.
struct scratch_rows {
  uint8_t* bytes = nullptr;
  ~scratch_rows() { free(bytes); }
};

}  // namespace

int sample_bytes(int colour_type) {
  switch (colour_type) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

bool samples_to_rgb(const png_layout& layout, const uint8_t* row, uint8_t* out) {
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

bool fast_decoder_takes(const png_layout& layout) {
  return layout.bit_depth == 8 && layout.interlace == 0 &&
         sample_bytes(layout.colour_type) != 0 && layout.width > 0 &&
         layout.height > 0;
}

bool decode_image_data(FILE* file, const png_layout& layout,
                       uint32_t first_length, const decode_targets& targets,
                       decoded_image* out) {
  if (!fast_decoder_takes(layout))
    return false;
  const int bpp = sample_bytes(layout.colour_type);
  const int64_t width = layout.width, height = layout.height;
  size_t row_bytes, rgb_row_bytes, rgb_bytes, mask_bytes;
  if (!image_size(width, 1, bpp, &row_bytes) ||
      !image_size(width, 1, 3, &rgb_row_bytes) ||
      !image_size(width, height, 3, &rgb_bytes) ||
      !image_size(width, height, 1, &mask_bytes) ||
      (targets.picture && rgb_bytes > memory_ceiling()) ||
      (targets.mask_colour && mask_bytes > memory_ceiling()))
    return false;
  // Each stored row is its filter type byte and its samples.
  const uint64_t stream_bytes = uint64_t{layout.height} * (row_bytes + 1);

  result_block picture, mask;
  if ((targets.picture && !picture.get(rgb_bytes)) ||
      (targets.mask_colour && !mask.get(mask_bytes)))
    return false;
  // The rows of samples of other kinds than RGB, unfiltered, the row above
  // beside the row being made; and the RGB rows where the picture is not
  // kept.
  const bool rgb = layout.colour_type == 2;
  scratch_rows samples, rgb_rows;
  if ((!rgb && !(samples.bytes = static_cast<uint8_t*>(malloc(2 * row_bytes)))) ||
      (!targets.picture &&
       !(rgb_rows.bytes = static_cast<uint8_t*>(malloc(2 * rgb_row_bytes)))))
    return false;
  idat_stream stream(file, first_length, stream_bytes, row_bytes + 1);
  if (!stream.ready())
    return false;

  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* stored = stream.next();
    if (!stored)
      return false;
    uint8_t* rgb_row;
    const uint8_t* rgb_above = nullptr;
    if (targets.picture) {
      picture.map_to((y + 1) * rgb_row_bytes);
      rgb_row = picture.bytes + y * rgb_row_bytes;
      if (y > 0)
        rgb_above = rgb_row - rgb_row_bytes;
    } else {
      rgb_row = rgb_rows.bytes + (y & 1) * rgb_row_bytes;
      if (y > 0)
        rgb_above = rgb_rows.bytes + ((y - 1) & 1) * rgb_row_bytes;
    }
    if (rgb) {
      // RGB rows are unfiltered straight into place.
      if (!unfilter_row(stored[0], stored + 1, rgb_above, rgb_row, row_bytes, bpp))
        return false;
    } else {
      uint8_t* row = samples.bytes + (y & 1) * row_bytes;
      const uint8_t* above = y > 0 ? samples.bytes + ((y - 1) & 1) * row_bytes : nullptr;
      if (!unfilter_row(stored[0], stored + 1, above, row, row_bytes, bpp) ||
          !samples_to_rgb(layout, row, rgb_row))
        return false;
    }
    if (targets.mask_colour) {
      mask.map_to((y + 1) * width);
      mask_pixels(rgb_row, width, targets.mask_colour, mask.bytes + y * width);
    }
  }
  if (!stream.finish())
    return false;
  decoded_image made;
  if (targets.picture && !(made.rgb = picture.adopt(width, height, 3)))
    return false;
  if (targets.mask_colour && !(made.mask = mask.adopt(width, height, 1)))
    return false;
  *out = std::move(made);
  return true;
}
