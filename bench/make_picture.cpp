// make_picture: the test pictures of the benchmarks, made the same way on
// every machine (a fixed seed), stored with gridmere's own writer.
//
//   make_picture drawing SIDE out.png    black strokes on white, SIDE x SIDE
//   make_picture photo W H out.png       a noisy colour gradient, no white
//   make_picture raw in.png out.rgb      the decoded pixels of in.png, bare
//
// The raw form lets decode_write store an overlay again without paying for
// its decoding.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/image.h"
#include "png/png_io.h"

namespace {

// xorshift64: fast, and the same pictures everywhere.
struct random_bits {
  uint64_t state = 0x9e3779b97f4a7c15u;
  uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // A value in [0, n).
  int64_t below(int64_t n) { return static_cast<int64_t>(next() % n); }
};

// Paints a black square of side 2 * radius + 1 centred on (x, y), clipped.
void stamp(image* im, int64_t x, int64_t y, int64_t radius) {
  const int64_t x0 = x - radius < 0 ? 0 : x - radius;
  const int64_t y0 = y - radius < 0 ? 0 : y - radius;
  const int64_t x1 = x + radius >= im->width ? im->width - 1 : x + radius;
  const int64_t y1 = y + radius >= im->height ? im->height - 1 : y + radius;
  for (int64_t row = y0; row <= y1; ++row)
    if (x0 <= x1)
      memset(im->pixels + (row * im->width + x0) * 3, 0, (x1 - x0 + 1) * 3);
}

// Random walks with a thick square brush: lines of a few to a few dozen
// pixels wide, wandering across a white page, like a pen drawing.
image_ptr drawing(int64_t side) {
  image_ptr im = image_new(side, side, 3);
  memset(im->pixels, 255, side * side * 3);
  random_bits bits;
  const int64_t strokes = side / 16;
  const int64_t steps = 200;
  for (int64_t s = 0; s < strokes; ++s) {
    int64_t x = bits.below(side), y = bits.below(side);
    const int64_t radius = 1 + bits.below(side / 512 + 8);
    int64_t dx = bits.below(9) - 4, dy = bits.below(9) - 4;
    for (int64_t t = 0; t < steps; ++t) {
      stamp(im.get(), x, y, radius);
      dx += bits.below(3) - 1;
      dy += bits.below(3) - 1;
      dx = dx < -4 ? -4 : dx > 4 ? 4 : dx;
      dy = dy < -4 ? -4 : dy > 4 ? 4 : dy;
      x = (x + dx + side) % side;
      y = (y + dy + side) % side;
    }
  }
  return im;
}

// A smooth gradient under a few bits of noise, as a camera gives it; red
// never reaches 255, so no pixel is white.
image_ptr photo(int64_t width, int64_t height) {
  image_ptr im = image_new(width, height, 3);
  random_bits bits;
  uint8_t* p = im->pixels;
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x, p += 3) {
      const uint64_t noise = bits.next();
      p[0] = static_cast<uint8_t>(x * 230 / width + (noise & 15));
      p[1] = static_cast<uint8_t>(y * 230 / height + ((noise >> 8) & 15));
      p[2] = static_cast<uint8_t>((x + y) * 115 / (width + height) + 60 +
                                  ((noise >> 16) & 31));
    }
  }
  return im;
}

int store(const image* im, const char* path) {
  if (write_png(im, path) != 0) {
    fprintf(stderr, "make_picture: failed writing %s\n", path);
    return 1;
  }
  return 0;
}

int raw(const char* in, const char* out) {
  image_ptr im = read_png(in);
  if (!im) {
    fprintf(stderr, "make_picture: couldn't read %s\n", in);
    return 1;
  }
  FILE* file = fopen(out, "wb");
  const size_t bytes = im->width * im->height * 3;
  if (!file || fwrite(im->pixels, 1, bytes, file) != bytes ||
      fclose(file) != 0) {
    fprintf(stderr, "make_picture: failed writing %s\n", out);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "drawing") == 0)
    return store(drawing(atoll(argv[2])).get(), argv[3]);
  if (argc == 5 && strcmp(argv[1], "photo") == 0)
    return store(photo(atoll(argv[2]), atoll(argv[3])).get(), argv[4]);
  if (argc == 4 && strcmp(argv[1], "raw") == 0)
    return raw(argv[2], argv[3]);
  fprintf(stderr,
          "usage: make_picture drawing SIDE out.png\n"
          "       make_picture photo WIDTH HEIGHT out.png\n"
          "       make_picture raw in.png out.rgb\n");
  return 2;
}
