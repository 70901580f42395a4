#include "levels/overlay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A colour blended over every possible channel value, so that painting a
// pixel is three table lookups: out = (colour * A + in * (255 - A)) / 255.
struct blend {
  uint8_t channel[3][256];

  explicit blend(const uint8_t colour[4]) {
    const unsigned a = colour[3];
    for (int k = 0; k < 3; ++k)
      for (unsigned v = 0; v < 256; ++v)
        channel[k][v] =
            static_cast<uint8_t>((colour[k] * a + v * (255 - a)) / 255);
  }

  // Paints pixels [from, to) of dst from the same pixels of src.
  void paint(uint8_t* dst, const uint8_t* src, int64_t from, int64_t to) const {
    for (int64_t x = 3 * from; x < 3 * to; x += 3) {
      dst[x] = channel[0][src[x]];
      dst[x + 1] = channel[1][src[x + 1]];
      dst[x + 2] = channel[2][src[x + 2]];
    }
  }
};

}  // namespace

image_ptr draw_boxes(const image* in, const image* mask, int32_t level,
                     const uint8_t box_colour[4],
                     const uint8_t border_colour[4]) {
  GRIDMERE_ASSERT(in->channels == 3);
  GRIDMERE_ASSERT(mask->channels == 1);
  const int64_t w = in->width, h = in->height;
  image_ptr out = image_new(w, h, 3);
  const blend box(box_colour);
  const blend border(border_colour);
  const int64_t side = int64_t{1} << level;
  const int64_t within = side - 1;  // i & within is i mod side

  for (int64_t i = 0; i < h; ++i) {
    const uint8_t* src = in->pixels + i * w * 3;
    uint8_t* dst = out->pixels + i * w * 3;
    // Empty boxes show the input: copy the whole row, then paint over the
    // occupied boxes only.
    memcpy(dst, src, w * 3);
    const uint8_t* boxes = mask->pixels + (i >> level) * mask->width;
    const bool rim_row = (i & within) == 0 || ((i + 1) & within) == 0;
    const int64_t count = ((w - 1) >> level) + 1;
    for (int64_t b = 0; b < count; ++b) {
      if (boxes[b] != 0)
        continue;
      const int64_t first = b << level;
      const int64_t last = first + within;  // may lie beyond the picture
      const int64_t end = std::min(w, last + 1);
      if (rim_row) {
        border.paint(dst, src, first, end);
        continue;
      }
      border.paint(dst, src, first, first + 1);
      box.paint(dst, src, first + 1, std::min(end, last));
      if (last < w)
        border.paint(dst, src, last, last + 1);
    }
  }
  return out;
}

std::string output_filename(const char* prefix, int32_t level) {
  char tail[32];
  snprintf(tail, sizeof tail, ".%02d.png", level);
  return std::string(prefix) + tail;
}
