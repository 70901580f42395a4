#include "levels/mask.h"

#include <vector>

// The three-byte stride of the RGB pixels vectorises only with byte
// shuffles, which baseline x86-64 lacks: on x86-64 the stage is built twice
// and the loader picks the AVX2 build where the processor has it. Not with
// clang 14, whose clones leave the plain name undefined for other files.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define GRIDMERE_SHUFFLE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define GRIDMERE_SHUFFLE_CLONES
#endif

GRIDMERE_SHUFFLE_CLONES
void mask_pixels(const uint8_t* rgb, int64_t count, const uint8_t mask_colour[3],
                 uint8_t* out) {
  const uint8_t r = mask_colour[0], g = mask_colour[1], b = mask_colour[2];
  // No branch, so that the loop vectorises, and runs without mispredicts
  // at every edge of the shape where it does not.
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* p = rgb + 3 * i;
    const uint8_t differ = (p[0] ^ r) | (p[1] ^ g) | (p[2] ^ b);
    out[i] = differ == 0 ? 255 : 0;
  }
}

image_ptr make_mask(const image* in, const uint8_t mask_colour[3]) {
  GRIDMERE_ASSERT(in);
  GRIDMERE_ASSERT(in->channels == 3);
  image_ptr out = image_new(in->width, in->height, 1);
  mask_pixels(in->pixels, in->width * in->height, mask_colour, out->pixels);
  return out;
}

image_ptr detect_edges(const image* in) {
  GRIDMERE_ASSERT(in);
  GRIDMERE_ASSERT(in->channels == 1);
  const int64_t w = in->width, h = in->height;
  image_ptr out = image_new(w, h, 1);
  if (w == 0 || h == 0)
    return out;
  // Rows above the first and below the last read as foreground, which
  // never makes a neighbour an edge.
  std::vector<uint8_t> outside(w, 0);
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* row = in->pixels + y * w;
    const uint8_t* up = y > 0 ? row - w : outside.data();
    const uint8_t* down = y + 1 < h ? row + w : outside.data();
    uint8_t* dst = out->pixels + y * w;
    // A pixel is an edge when it is 0 and the OR of its neighbours is not.
    auto edge = [&](int64_t x, uint8_t left, uint8_t right) {
      uint8_t around = up[x] | down[x] | left | right;
      return (row[x] == 0 && around != 0) ? 0 : 255;
    };
    if (w == 1) {
      dst[0] = edge(0, 0, 0);
      continue;
    }
    dst[0] = edge(0, 0, row[1]);
    for (int64_t x = 1; x + 1 < w; ++x)
      dst[x] = edge(x, row[x - 1], row[x + 1]);
    dst[w - 1] = edge(w - 1, row[w - 2], 0);
  }
  return out;
}
