// gridmere-count --stream end to end: tiled and striped TIFFs made here
// through libtiff (1-bit, 8-bit and 16-bit, tiles of several sizes, sides
// that are no multiple of the tile, boxes reaching across tiles and
// across bands) counted a band at a time, or on the picture's bits for
// sides past a band's counts, against the run that reads the whole
// picture, byte for byte on both outputs for every grid; then what
// cannot be streamed, and a broken tile.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

#include "png/png_io.h"
#include "test_support.h"

namespace {

run_result count(const std::vector<std::string>& words) {
  return run_as(GRIDMERE_COUNT_PROGRAM, "gridmere-count", words);
}

std::string error_line(const std::string& message) {
  return "gridmere-count: error: " + message + "\n";
}

struct tiff_case {
  const char* name;
  uint32_t width, height;
  uint16_t bits;      // 1, 8 or 16
  uint32_t tile;      // a tile's side, a multiple of 16; 0: strips of 7 rows
  uint32_t pages = 1;
};

// The sample of pixel (x, y) of page z: a few strokes of dark on light,
// a little noise in the light, and a grey that steps down the rows, so
// that the picture has more colours than any band of it.
uint32_t sample_at(const tiff_case& c, uint32_t x, uint32_t y, uint32_t z) {
  const uint32_t top = (uint32_t{1} << c.bits) - 1;
  const uint32_t h = (x * 2654435761u) ^ (y * 40503u) ^ (z * 977u);
  const bool stroke = (x + 2 * y) % 97 < 3 || (3 * x + y) % 211 < 2 ||
                      (h >> 7) % 61 == 0;
  if (c.bits == 1)
    return stroke ? 0 : 1;
  if (stroke)
    return h % 5;
  return top - (y / 20) % 70 * (top / 256 + 1) - (x % 5 == 0);
}

void write_case(const std::string& path, const tiff_case& c) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  const uint32_t bw = c.tile ? c.tile : c.width, bh = c.tile ? c.tile : 7;
  for (uint32_t z = 0; z < c.pages; ++z) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, c.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, c.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    if (c.tile) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, c.tile);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, c.tile);
    } else {
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, bh);
    }
    const size_t row_bytes = (size_t{bw} * c.bits + 7) / 8;
    for (uint32_t y0 = 0; y0 < c.height; y0 += bh)
      for (uint32_t x0 = 0; x0 < c.width; x0 += bw) {
        std::vector<uint8_t> b(row_bytes * bh);
        for (uint32_t r = 0; r < bh && y0 + r < c.height; ++r)
          for (uint32_t i = 0; i < bw && x0 + i < c.width; ++i) {
            const uint32_t v = sample_at(c, x0 + i, y0 + r, z);
            uint8_t* row = b.data() + r * row_bytes;
            if (c.bits == 1)
              row[i / 8] |= static_cast<uint8_t>(v << (7 - i % 8));
            else if (c.bits == 8)
              row[i] = static_cast<uint8_t>(v);
            else
              memcpy(row + 2 * i, &v, 2);  // little-endian, as libtiff writes
          }
        const tmsize_t rows = std::min(bh, c.height - y0);
        if (c.tile)
          ASSERT_GE(TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, 0),
                                         b.data(), static_cast<tmsize_t>(b.size())),
                    0);
        else
          ASSERT_GE(TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y0, 0),
                                          b.data(),
                                          static_cast<tmsize_t>(row_bytes) * rows),
                    0);
      }
    ASSERT_TRUE(TIFFWriteDirectory(tif));
  }
  TIFFClose(tif);
}

// The run with --stream and the run without, on the same words.
void expect_streamed_as_whole(const std::vector<std::string>& words,
                              const std::string& what) {
  std::vector<std::string> streamed = words;
  streamed.push_back("--stream");
  const run_result whole = count(words);
  const run_result r = count(streamed);
  EXPECT_EQ(whole.status, 0) << what << ": " << whole.err;
  EXPECT_EQ(r.status, 0) << what << ": " << r.err;
  EXPECT_EQ(r.out, whole.out) << what;
  EXPECT_EQ(r.err, whole.err) << what;
  EXPECT_TRUE(whole.out.starts_with("side count")) << what << whole.out;
}

TEST(CountStream, EveryTiffAndGridGivesTheWholeRunsBytes) {
  // Sides to 300: bands of 1196 rows and a halo of 299, so boxes reach
  // across tiles within a band, and across the bands of every picture
  // but the last, whose one band would be all of it.
  const tiff_case cases[] = {
      {"bilevel_tiles16", 301, 2500, 1, 16},
      {"grey8_tiles48", 250, 1601, 8, 48},
      {"grey16_tiles32", 97, 1550, 16, 32},
      {"grey8_strips", 203, 1541, 8, 0, 2},
      {"grey8_one_tile", 40, 30, 8, 64},
  };
  scratch_dir dir;
  for (const tiff_case& c : cases) {
    const std::string path = dir.file(std::string(c.name) + ".tif");
    write_case(path, c);
    for (const char* grid : {"all", "corner", "lattice:7"})
      for (const bool lacunarity : {false, true}) {
        std::vector<std::string> words = {"-i", path, "-g", grid, "-s",
                                          "1,2,3,5,16,17,64,100,299,300"};
        if (lacunarity)
          words.push_back("-l");
        expect_streamed_as_whole(words, std::string(c.name) + " " + grid);
      }
    // Sides of more positions than a band holds, and the shape grid,
    // counted on the picture's bits; the default sides reach past 1024.
    expect_streamed_as_whole({"-i", path}, c.name);
    expect_streamed_as_whole({"-i", path, "-l", "-s", "3,1100"}, c.name);
    expect_streamed_as_whole({"-i", path, "-g", "shape", "-s", "1,2,5,64"},
                             c.name);
    // The rules on the samples, and the light side; otsu and a
    // percentile from a first pass over the greys.
    if (c.bits > 1) {
      const std::string t = c.bits == 8 ? "4" : "3";
      expect_streamed_as_whole({"-i", path, "-t", t, "-j", "3"}, c.name);
      expect_streamed_as_whole({"-i", path, "-t", t, "--foreground", "light",
                                "-s", "2,7"},
                               c.name);
      expect_streamed_as_whole({"-i", path, "-m", "#000"}, c.name);
      expect_streamed_as_whole({"-i", path, "-t", "otsu", "-l"}, c.name);
      expect_streamed_as_whole({"-i", path, "-t", "percentile:12.5",
                                "--foreground", "light", "-s", "1,3,9"},
                               c.name);
    }
  }
}

TEST(CountStream, WhatCannotBeStreamedIsRefused) {
  scratch_dir dir;
  const tiff_case c{"grey8", 300, 1500, 8, 16};
  const std::string path = dir.file("t.tif");
  write_case(path, c);
  // A float TIFF, whose greys are not tallied.
  const std::string floats = dir.file("f.tif");
  TIFF* tif = TIFFOpen(floats.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4u);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2u);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2u);
  float values[8] = {0, 0.5f, 1, 1, 0.25f, 1, 1, 0};
  ASSERT_GE(TIFFWriteEncodedStrip(tif, 0, values, sizeof values), 0);
  TIFFClose(tif);
  const std::string png = dir.file("m.png");
  ASSERT_EQ(write_png(solid_rgb(4, 4, 255, 255, 255).get(), png.c_str()), 0);
  struct refusal {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{png}, "--stream reads a TIFF: " + png + " is not one"},
      {{path, "-e"},
       "--stream takes no --edge: an outline is of the whole picture"},
      {{floats, "-t", "otsu"},
       "--stream: -t otsu and percentile:P take a first pass over the greys "
       "of integer samples of at most 16 bits, and " + floats +
           " holds float32"},
      {{path, "--csv"},
       "--stream counts the table of one picture: not --merge, --partial, "
       "--stack, --surface, --objects, --labels, --csv or --long"},
      {{path, "--stack"},
       "--stream counts the table of one picture: not --merge, --partial, "
       "--stack, --surface, --objects, --labels, --csv or --long"},
  };
  for (const refusal& r : cases) {
    std::vector<std::string> words = r.words;
    words.push_back("--stream");
    expect_run(count(words), 1, "", error_line(r.error));
  }
}

// A tile of the second band that cannot be inflated: the error the whole
// run gives, and nothing on standard output.
TEST(CountStream, ABrokenTileEndsTheRunAsTheWholeRunEnds) {
  scratch_dir dir;
  const tiff_case c{"grey8", 300, 1500, 8, 32};
  const std::string path = dir.file("t.tif");
  write_case(path, c);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  uint64_t* offsets = nullptr;
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_TILEOFFSETS, &offsets));
  const uint64_t at = offsets[10 * 40 + 3];  // row of tiles 40: rows 1280..
  TIFFClose(tif);
  std::string bytes = read_file(path);
  for (uint64_t i = at; i < at + 16; ++i)
    bytes[i] = static_cast<char>(0xff);
  write_file(path, bytes);
  const run_result whole = count({path});
  EXPECT_EQ(whole.status, 1);
  EXPECT_TRUE(whole.err.starts_with(error_line(path + ": ").substr(
      0, error_line(path + ": ").size() - 1)))
      << whole.err;
  expect_run(count({path, "--stream"}), 1, "", whole.err);
}

}  // namespace
