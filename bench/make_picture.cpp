// make_picture: the test pictures of the benchmarks, made the same way on
// every machine (a fixed seed), stored as gridmere's own writer stores a
// picture (8-bit RGB, deflate level 9, libpng's filters).
//
//   make_picture drawing SIDE out.png    black strokes on white, SIDE x SIDE
//   make_picture sparse SIDE out.png     a few thin strokes on white
//   make_picture drawings SIDE N folder  N drawings, each of its own
//                                        strokes: folder/0001.png, ...
//   make_picture photo W H out.png       a noisy colour gradient, no white
//   make_picture objects SIDE N out.png  N black blobs apart on white
//   make_picture raw in.png out.rgb      the decoded pixels of in.png, bare
//   make_picture tiff KIND SIDE TILE out.tif
//                                        the drawing or sparse drawing
//                                        of SIDE as an 8-bit grey TIFF
//                                        of TILE x TILE tiles, deflated
//
// Drawings are made and stored a row at a time, so that one of 65536 x
// 65536 pixels (12 GiB as RGB) takes no more memory than its strokes. The
// raw form lets decode_write store an overlay again without paying for its
// decoding.

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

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

// The black square of side 2 * radius + 1 centred on a point of a stroke,
// clipped to the picture: columns x0 to x1, rows y0 to y1.
struct stamp {
  int64_t x0, x1, y0, y1;
};

stamp clipped_stamp(int64_t side, int64_t x, int64_t y, int64_t radius) {
  return {x - radius < 0 ? 0 : x - radius, x + radius >= side ? side - 1 : x + radius,
          y - radius < 0 ? 0 : y - radius, y + radius >= side ? side - 1 : y + radius};
}

// Random walks with a square brush of radius 1 to widest: lines of a few
// to a few dozen pixels wide, wandering across a white page, like a pen
// drawing. Each walk wraps round the page's edges.
std::vector<stamp> strokes(int64_t side, int64_t count, int64_t widest,
                           uint64_t seed = 0) {
  random_bits bits;
  bits.state ^= seed * 0xbf58476d1ce4e5b9u;
  const int64_t steps = 200;
  std::vector<stamp> stamps;
  for (int64_t s = 0; s < count; ++s) {
    int64_t x = bits.below(side), y = bits.below(side);
    const int64_t radius = 1 + bits.below(widest);
    int64_t dx = bits.below(9) - 4, dy = bits.below(9) - 4;
    for (int64_t t = 0; t < steps; ++t) {
      stamps.push_back(clipped_stamp(side, x, y, radius));
      dx += bits.below(3) - 1;
      dy += bits.below(3) - 1;
      dx = dx < -4 ? -4 : dx > 4 ? 4 : dx;
      dy = dy < -4 ? -4 : dy > 4 ? 4 : dy;
      x = (x + dx + side) % side;
      y = (y + dy + side) % side;
    }
  }
  // By first row, for the rows to be painted in order.
  std::stable_sort(stamps.begin(), stamps.end(),
                   [](const stamp& a, const stamp& b) { return a.y0 < b.y0; });
  return stamps;
}

// Paints the rows of a drawing one after another from its stamps.
struct drawing_rows {
  int64_t side;
  std::vector<stamp> stamps;
  size_t next = 0;             // the first stamp not yet begun
  std::vector<stamp> active;   // stamps that reach the current row

  drawing_rows(int64_t side_pixels, std::vector<stamp> all)
      : side(side_pixels), stamps(std::move(all)) {}

  void paint(int64_t y, uint8_t* row) {
    memset(row, 255, side * 3);
    for (; next < stamps.size() && stamps[next].y0 == y; ++next)
      active.push_back(stamps[next]);
    std::erase_if(active, [&](const stamp& s) { return s.y1 < y; });
    for (const stamp& s : active)
      memset(row + 3 * s.x0, 0, 3 * (s.x1 - s.x0 + 1));
  }
};

void paint_row(void* rows, int64_t y, uint8_t* row) {
  static_cast<drawing_rows*>(rows)->paint(y, row);
}

// Stores a width x height RGB picture whose rows next_row(context, y, row)
// paints one after another into row, at path, as write_png would store the
// whole picture. libpng's jump leaves this function: it holds only plain
// values.
bool store_rows(const char* path, int64_t width, int64_t height,
                void (*next_row)(void*, int64_t, uint8_t*), void* context,
                uint8_t* row) {
  FILE* file = fopen(path, "wb");
  if (!file)
    return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int64_t y = 0; y < height; ++y) {
    next_row(context, y, row);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return fclose(file) == 0;
}

// A drawing of count strokes of radius up to widest, SIDE x SIDE.
int store_drawing(int64_t side, int64_t count, int64_t widest, const char* path,
                  uint64_t seed = 0) {
  drawing_rows rows(side, strokes(side, count, widest, seed));
  std::vector<uint8_t> row(side * 3);
  if (!store_rows(path, side, side, paint_row, &rows, row.data())) {
    fprintf(stderr, "make_picture: failed writing %s\n", path);
    return 1;
  }
  return 0;
}

// N blobs, each in its own cell of a square grid over a SIDE x SIDE white
// page and a pixel apart from its neighbours: a disc of random radius with
// a short walk of a small brush out of it, so that every blob is one
// object of a few to a few hundred pixels.
image_ptr objects(int64_t side, int64_t n) {
  image_ptr im = image_new(side, side, 3);
  memset(im->pixels, 255, side * side * 3);
  random_bits bits;
  int64_t cells = 1;
  while (cells * cells < n)
    ++cells;
  const int64_t c = side / cells;
  if (c < 5)
    return im;
  int64_t made = 0;
  for (int64_t j = 0; j < cells && made < n; ++j)
    for (int64_t i = 0; i < cells && made < n; ++i, ++made) {
      const int64_t x0 = i * c + 1, y0 = j * c + 1, x1 = x0 + c - 3,
                    y1 = y0 + c - 3;
      const int64_t cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
      const int64_t r = 1 + bits.below((c - 3) / 2);
      for (int64_t y = cy - r; y <= cy + r; ++y)
        for (int64_t x = cx - r; x <= cx + r; ++x)
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r &&
              x >= x0 && x <= x1 && y >= y0 && y <= y1)
            memset(im->pixels + (y * side + x) * 3, 0, 3);
      int64_t x = cx, y = cy;
      for (int64_t t = 0; t < c; ++t) {
        x += bits.below(3) - 1;
        y += bits.below(3) - 1;
        x = x < x0 ? x0 : x > x1 ? x1 : x;
        y = y < y0 ? y0 : y > y1 ? y1 : y;
        memset(im->pixels + (y * side + x) * 3, 0, 3);
      }
    }
  return im;
}

// A drawing of count strokes of radius up to widest, SIDE x SIDE, as a
// tiled grey TIFF: painted a row of tiles at a time, so that one of
// 100000 x 100000 pixels takes a row of tiles.
int store_tiled_drawing(int64_t side, int64_t count, int64_t widest,
                        int64_t tile, const char* path) {
  drawing_rows rows(side, strokes(side, count, widest));
  TIFF* tif = TIFFOpen(path, side * side > (int64_t{1} << 32) ? "w8" : "w");
  if (!tif) {
    fprintf(stderr, "make_picture: failed writing %s\n", path);
    return 1;
  }
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(side));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(side));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif, TIFFTAG_TILEWIDTH, static_cast<uint32_t>(tile));
  TIFFSetField(tif, TIFFTAG_TILELENGTH, static_cast<uint32_t>(tile));
  std::vector<uint8_t> rgb(side * 3), grey(tile * side), block(tile * tile);
  bool ok = true;
  for (int64_t y0 = 0; y0 < side && ok; y0 += tile) {
    std::fill(grey.begin(), grey.end(), 255);
    for (int64_t y = y0; y < std::min(y0 + tile, side); ++y) {
      rows.paint(y, rgb.data());
      for (int64_t x = 0; x < side; ++x)
        grey[(y - y0) * side + x] = rgb[3 * x];
    }
    for (int64_t x0 = 0; x0 < side && ok; x0 += tile) {
      std::fill(block.begin(), block.end(), 255);
      for (int64_t r = 0; r < tile && y0 + r < side; ++r)
        memcpy(block.data() + r * tile, grey.data() + r * side + x0,
               std::min(tile, side - x0));
      ok = TIFFWriteTile(tif, block.data(), static_cast<uint32_t>(x0),
                         static_cast<uint32_t>(y0), 0, 0) >= 0;
    }
  }
  TIFFClose(tif);
  if (!ok)
    fprintf(stderr, "make_picture: failed writing %s\n", path);
  return ok ? 0 : 1;
}

// A batch of count drawings, each from its own seed, so that no two are
// alike.
int store_drawings(int64_t side, int64_t count, const char* folder) {
  for (int64_t k = 1; k <= count; ++k) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%04lld.png", folder,
             static_cast<long long>(k));
    if (store_drawing(side, side / 16, side / 512 + 8, path,
                      static_cast<uint64_t>(k)) != 0)
      return 1;
  }
  return 0;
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
  if (argc == 4 && strcmp(argv[1], "drawing") == 0) {
    const int64_t side = atoll(argv[2]);
    return store_drawing(side, side / 16, side / 512 + 8, argv[3]);
  }
  if (argc == 5 && strcmp(argv[1], "drawings") == 0)
    return store_drawings(atoll(argv[2]), atoll(argv[3]), argv[4]);
  if (argc == 4 && strcmp(argv[1], "sparse") == 0) {
    const int64_t side = atoll(argv[2]);
    return store_drawing(side, side / 1024 + 1, 4, argv[3]);
  }
  if (argc == 5 && strcmp(argv[1], "photo") == 0)
    return store(photo(atoll(argv[2]), atoll(argv[3])).get(), argv[4]);
  if (argc == 5 && strcmp(argv[1], "objects") == 0)
    return store(objects(atoll(argv[2]), atoll(argv[3])).get(), argv[4]);
  if (argc == 4 && strcmp(argv[1], "raw") == 0)
    return raw(argv[2], argv[3]);
  if (argc == 6 && strcmp(argv[1], "tiff") == 0) {
    const int64_t side = atoll(argv[3]), tile = atoll(argv[4]);
    const bool sparse = strcmp(argv[2], "sparse") == 0;
    if ((sparse || strcmp(argv[2], "drawing") == 0) && side > 0 && tile > 0 &&
        tile % 16 == 0)
      return sparse ? store_tiled_drawing(side, side / 1024 + 1, 4, tile, argv[5])
                    : store_tiled_drawing(side, side / 16, side / 512 + 8, tile,
                                          argv[5]);
  }
  fprintf(stderr,
          "usage: make_picture drawing SIDE out.png\n"
          "       make_picture sparse SIDE out.png\n"
          "       make_picture drawings SIDE N folder\n"
          "       make_picture photo WIDTH HEIGHT out.png\n"
          "       make_picture objects SIDE N out.png\n"
          "       make_picture raw in.png out.rgb\n"
          "       make_picture tiff drawing|sparse SIDE TILE out.tif\n");
  return 2;
}
