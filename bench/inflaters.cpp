// inflaters: the inflaters the fast decoder could stand on, each on the
// image data of the same PNG files and followed by the same unfiltering
// into a picture, beside libpng's whole decode of the file:
//
//   zlib        inflate in one call (what libpng uses, row by row)
//   libdeflate  libdeflate_zlib_decompress in one call over the whole
//               stream, into the whole inflated size
//   isa-l       isal_inflate fed IDAT by IDAT, into a 256 KiB window that
//               is unfiltered as it fills (what the fast decoder does)
//
// Prints, per file, the best of the rounds of each, in seconds and as a
// fraction of libpng's decode. Blocks are taken and touched before the
// clock starts, so that the figures are the inflating and unfiltering.
//
//   inflaters [--rounds N] in.png...

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "png/png_io.h"
#include "png/unfilter.h"

namespace {

using bytes = std::vector<uint8_t>;

uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The parts of a PNG file the inflaters need.
struct png_data {
  uint32_t width = 0, height = 0;
  int bpp = 0;
  std::vector<bytes> idats;  // the IDAT chunks' data, in order
  bytes stream;              // the same, back to back
};

bool load(const char* path, png_data* out) {
  FILE* file = fopen(path, "rb");
  if (!file)
    return false;
  bytes all;
  uint8_t buffer[1 << 16];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;)
    all.insert(all.end(), buffer, buffer + n);
  fclose(file);
  if (all.size() < 33 || all[24] != 8 || all[28] != 0)
    return false;
  const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
  out->width = be32(&all[16]);
  out->height = be32(&all[20]);
  out->bpp = all[25] <= 6 ? channels[all[25]] : 0;
  for (size_t at = 8; at + 12 <= all.size();) {
    const uint32_t length = be32(&all[at]);
    if (length > all.size() - at - 12)
      return false;
    if (memcmp(&all[at + 4], "IDAT", 4) == 0) {
      out->idats.emplace_back(&all[at + 8], &all[at + 8] + length);
      out->stream.insert(out->stream.end(), &all[at + 8], &all[at + 8] + length);
    }
    at += 12 + length;
  }
  return out->bpp != 0;
}

// Unfilters every row of the inflated stream into picture.
bool unfilter_all(const png_data& png, const uint8_t* stream, uint8_t* picture) {
  const size_t row = size_t{png.width} * png.bpp;
  for (uint32_t y = 0; y < png.height; ++y) {
    const uint8_t* stored = stream + y * (row + 1);
    uint8_t* out = picture + y * row;
    if (!unfilter_row(stored[0], stored + 1, y ? out - row : nullptr, out, row, png.bpp))
      return false;
  }
  return true;
}

double seconds_of(const std::function<bool()>& run, int rounds) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) {
      fprintf(stderr, "inflaters: a decode failed\n");
      exit(1);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = took.count() < best ? took.count() : best;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5, first = 1;
  if (argc > 2 && strcmp(argv[1], "--rounds") == 0) {
    rounds = atoi(argv[2]);
    first = 3;
  }
  if (first >= argc || rounds < 1) {
    fprintf(stderr, "usage: inflaters [--rounds N] in.png...\n");
    return 2;
  }
  for (int f = first; f < argc; ++f) {
    png_data png;
    if (!load(argv[f], &png)) {
      fprintf(stderr, "inflaters: %s is not an 8-bit PNG without interlacing\n", argv[f]);
      return 1;
    }
    const size_t row = size_t{png.width} * png.bpp;
    const size_t inflated = (row + 1) * png.height;
    bytes whole(inflated, 1), picture(row * png.height, 1);
    bytes window((size_t{256} << 10) + 2 * (row + 1));
    inflate_state* isal = static_cast<inflate_state*>(malloc(sizeof(inflate_state)));
    libdeflate_decompressor* deflater = libdeflate_alloc_decompressor();

    const double libpng = seconds_of([&] {
      return read_png_with(png_decoder::libpng, argv[f]) != nullptr;
    }, rounds);
    const double with_zlib = seconds_of([&] {
      uLongf size = inflated;
      return uncompress(whole.data(), &size, png.stream.data(), png.stream.size()) == Z_OK &&
             size == inflated && unfilter_all(png, whole.data(), picture.data());
    }, rounds);
    const double with_libdeflate = seconds_of([&] {
      size_t size = 0;
      return libdeflate_zlib_decompress(deflater, png.stream.data(), png.stream.size(),
                                        whole.data(), inflated, &size) == LIBDEFLATE_SUCCESS &&
             size == inflated && unfilter_all(png, whole.data(), picture.data());
    }, rounds);
    const double with_isal = seconds_of([&] {
      isal_inflate_init(isal);
      isal->crc_flag = ISAL_ZLIB;
      size_t chunk = 0, have = 0, y = 0;
      while (y < png.height) {
        if (isal->avail_in == 0 && chunk < png.idats.size()) {
          isal->next_in = const_cast<uint8_t*>(png.idats[chunk].data());
          isal->avail_in = static_cast<uint32_t>(png.idats[chunk].size());
          ++chunk;
        }
        isal->next_out = window.data() + have;
        isal->avail_out = static_cast<uint32_t>(window.size() - have);
        if (isal_inflate(isal) != ISAL_DECOMP_OK)
          return false;
        have = window.size() - isal->avail_out;
        size_t used = 0;
        for (; have - used >= row + 1 && y < png.height; ++y, used += row + 1) {
          uint8_t* out = picture.data() + y * row;
          if (!unfilter_row(window[used], window.data() + used + 1, y ? out - row : nullptr,
                            out, row, png.bpp))
            return false;
        }
        memmove(window.data(), window.data() + used, have - used);
        have -= used;
      }
      return true;
    }, rounds);
    printf("%s (%u x %u, %zu IDAT chunks, %.1f MB of data)\n", argv[f], png.width,
           png.height, png.idats.size(), png.stream.size() / 1e6);
    printf("  libpng decode       %8.4f s\n", libpng);
    printf("  zlib + unfilter     %8.4f s  %.2f x libpng\n", with_zlib, with_zlib / libpng);
    printf("  libdeflate + unf.   %8.4f s  %.2f x libpng\n", with_libdeflate, with_libdeflate / libpng);
    printf("  isa-l + unfilter    %8.4f s  %.2f x libpng\n", with_isal, with_isal / libpng);
    free(isal);
    libdeflate_free_decompressor(deflater);
  }
  return 0;
}
