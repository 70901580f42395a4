// gridmere-count's rules on a picture's samples, end to end: TIFF pages and
// PNGs made here, thresholds, the sides of the threshold, the alpha rule and
// stacks counted as volumes, and the objects of a stack, each table
// compared with the table of the mask the rule must make, and every
// warning and refusal byte for byte.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "grid/side_table.h"
#include "util/number_text.h"
#include "png/png_io.h"
#include "test_support.h"
#include "volume/volume.h"
#include "volume/volume_grid.h"
#include "volume/volume_lacunarity.h"

namespace {

// Runs the program in a process of its own and hands back its exit status, standard output and
// standard error. Tests go through this one call, so what they compare is what a user would see.
run_result count(const std::vector<std::string>& words) {
  return run_as(GRIDMERE_COUNT_PROGRAM, "gridmere-count", words);
}

// Gives the line with its newline. The refusal tests hold it against the whole of standard error,
// so a second line or a missing newline fails them.
std::string error_line(const std::string& message) {
  return "gridmere-count: error: " + message + "\n";
}

std::string warning_line(const std::string& message) {
  return "gridmere-count: warning: " + message + "\n";
}

// A grey TIFF of pages of w x h samples (8 or 16 bits), page after page,
// with an optional ImageJ description.
void write_grey_tiff(const std::string& path, uint32_t w, uint32_t h,
                     uint16_t bits, const std::vector<std::vector<uint16_t>>& pages,
                     const char* description = nullptr) {
  // Mode "w" makes the file in the machine's own byte order, which is why the 16-bit samples below
  // can be copied as they lie in memory.
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  // An ASSERT leaves only the function it stands in, which must return void. After a failure here
  // the calling test still goes on to its next line.
  ASSERT_NE(tif, nullptr);
  for (const auto& page : pages) {
    // TIFFWriteDirectory starts the next page with no tags kept, so the whole set is given again
    // for every page, and before that page's samples are written.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // A strip as tall as the page makes strip 0 the whole page, so the single write below is
    // enough.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    // The description goes on every page, not just the first; with a null one the tag is left out.
    if (description)
      TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description);
    std::vector<uint8_t> bytes;
    for (uint16_t v : page) {
      // At 8 bits a sample is cut to its low byte, so callers keep to 0..255. At 16 bits both
      // bytes go in, and a page of w x h samples fills 2 * w * h bytes.
      if (bits == 8) {
        bytes.push_back(static_cast<uint8_t>(v));
      } else {
        uint8_t b[2];
        memcpy(b, &v, 2);
        bytes.insert(bytes.end(), b, b + 2);
      }
    }
    ASSERT_GE(TIFFWriteEncodedStrip(tif, 0, bytes.data(),
                                    static_cast<tmsize_t>(bytes.size())), 0);
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
}

// A black-on-white PNG of the pixels for which fg is true: what gridmere's
// own rule reads as exactly that foreground.
std::string mask_png(const scratch_dir& dir, int64_t w, int64_t h,
                     const std::vector<bool>& fg) {
  // Starts all white, three bytes a pixel and row after row, so pixel i begins at byte 3 * i: in a
  // picture 40 wide, x = 1, y = 1 is pixel 41 and byte 123. fg runs in the same order and must
  // hold w * h entries.
  image_ptr im = solid_rgb(w, h, 255, 255, 255);
  for (int64_t i = 0; i < w * h; ++i)
    if (fg[static_cast<size_t>(i)])
      memset(im->pixels + 3 * i, 0, 3);
  // The name is the same for every call in a directory, so a mask has to be counted before the
  // next one is made. Callers do this by calling mask_png inside the words of the run that reads
  // it.
  const std::string path = dir.file("mask.png");
  EXPECT_EQ(write_png(im.get(), path.c_str()), 0);
  return path;
}

// A disk of dark samples (about 1000) on a light ground (about 50000),
// with a little noise.
std::vector<uint16_t> micrograph(uint32_t w, uint32_t h, uint32_t seed) {
  // The samples depend on the seed alone, so a seed names one picture for good. The disk has
  // radius 12 about (20, 17) and covers x 9 to 31 and y 6 to 28, which fits inside the 40 x 33
  // pictures the tests ask for.
  std::vector<uint16_t> v(size_t{w} * h);
  uint32_t bits = seed;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // A linear congruential step: the unsigned product wraps modulo 2^32, which the language
      // defines, so the noise is the same on every machine.
      bits = bits * 1664525u + 1013904223u;
      // The casts come before the subtraction because x - 20 in uint32_t would wrap for x below
      // 20.
      const int dx = static_cast<int>(x) - 20, dy = static_cast<int>(y) - 17;
      const bool disk = dx * dx + dy * dy < 144;
      // The shift keeps the top 10 bits, noise of 0 to 1023. The disk so spans 1000 to 2023 and
      // the ground 50000 to 51023, within 16 bits and with a wide gap between them for a
      // threshold.
      v[size_t{y} * w + x] = static_cast<uint16_t>((disk ? 1000 : 50000) + (bits >> 22));
    }
  return v;
}

TEST(CountForeground, ThresholdGivesTheTableOfItsMask) {
  scratch_dir dir;
  const uint32_t w = 40, h = 33;
  const std::vector<uint16_t> v = micrograph(w, h, 1);
  write_grey_tiff(dir.file("m.tif"), w, h, 16, {v});
  // A way of giving the threshold, with the same rule stated for the test itself: t and light
  // build the mask, words make the program build its own.
  struct rule_case {
    std::vector<std::string> words;
    double t;
    // True takes the samples above t, false those at or below it; a sample equal to t is therefore
    // dark.
    bool light;
    std::string line;  // the threshold's line on standard error
  } cases[] = {
      {{"-t", "30000"}, 30000, false,
       "gridmere-count: threshold 30000 (given): the foreground is grey <= 30000\n"},
      {{"-t", "30000", "--foreground", "light"}, 30000, true,
       "gridmere-count: threshold 30000 (given): the foreground is grey > 30000\n"},
      {{"--threshold=2000", "--foreground=dark"}, 2000, false,
       "gridmere-count: threshold 2000 (given): the foreground is grey <= 2000\n"},
  };
  // At 30000 the cut falls in the gap and the mask is the disk or all but the disk. At 2000 it
  // falls inside the disk's noise: a sample of 1000 + 1000 is foreground and one of 1000 + 1001 is
  // not, so the comparison itself is tested.
  for (const rule_case& c : cases) {
    std::vector<bool> fg(v.size());
    for (size_t i = 0; i < v.size(); ++i)
      fg[i] = c.light ? v[i] > c.t : v[i] <= c.t;
    // The mask is read by the plain colour rule, with no threshold, so the expected table does not
    // rest on the code under test.
    const run_result want = count({"-i", mask_png(dir, w, h, fg), "-l"});
    std::vector<std::string> words = c.words;
    // "m.tif" in the list stands for the picture's path in the scratch directory, which is put in
    // here.
    for (const char* word : {"-i", "m.tif", "-l"})
      words.push_back(word == std::string("m.tif") ? dir.file("m.tif") : word);
    expect_run(count(words), 0, want.out, c.line);
  }
  // otsu splits the disk from the ground: the same table as any number
  // between them.
  const run_result otsu = count({"-i", dir.file("m.tif"), "-t", "otsu"});
  const run_result mid = count({"-i", dir.file("m.tif"), "-t", "30000"});
  EXPECT_EQ(otsu.status, 0);
  EXPECT_EQ(otsu.out, mid.out);
  // The number otsu settles on is not fixed by the test, so only the text on either side of it is
  // checked.
  EXPECT_TRUE(otsu.err.starts_with("gridmere-count: threshold ")) << otsu.err;
  EXPECT_NE(otsu.err.find(" (otsu): the foreground is grey <= "), std::string::npos);
  // The 100th percentile is the highest sample, and every grey is <= that. The whole picture
  // becomes foreground, which earns the warning but still exits with 0.
  const run_result pc = count({"-i", dir.file("m.tif"), "-t", "percentile:100"});
  EXPECT_EQ(pc.status, 0);
  EXPECT_NE(pc.err.find("(percentile:100)"), std::string::npos) << pc.err;
  EXPECT_NE(pc.err.find(warning_line("the foreground covers 100.0 % of the picture: "
                                     "is the background colour (-m), the threshold "
                                     "(-t) or the side (--foreground) right?")),
            std::string::npos)
      << pc.err;
}

TEST(CountForeground, TheDefaultRuleOnATiffIsGridmeres) {
  // A white TIFF with black pixels reads as the same PNG does.
  scratch_dir dir;
  const uint32_t w = 9, h = 7;
  std::vector<uint16_t> v(size_t{w} * h, 255);
  std::vector<bool> fg(v.size());
  // Every fourth of the 63 pixels is black, 16 in all. As the rows are 9 wide the pattern shifts
  // from row to row: x = 0, 4, 8 in the first and x = 3, 7 in the second, so swapped axes or a
  // wrong row length would change the table.
  for (size_t i = 0; i < v.size(); i += 4) {
    v[i] = 0;
    fg[i] = true;
  }
  write_grey_tiff(dir.file("d.tif"), w, h, 8, {v});
  const run_result want = count({"-i", mask_png(dir, w, h, fg), "-g", "corner"});
  // Standard error must be empty: without -t there is no threshold line.
  expect_run(count({"-i", dir.file("d.tif"), "-g", "corner"}), 0, want.out, "");
}

TEST(CountForeground, AlphaMakesTransparentPixelsBackground) {
  // An RGBA PNG: a green shape on a transparent black ground.
  scratch_dir dir;
  const uint32_t w = 6, h = 5;
  std::string raw;
  std::vector<bool> shape(size_t{w} * h);
  for (uint32_t y = 0; y < h; ++y) {
    // Each PNG scanline starts with its filter byte, 0 for none, so a row is 1 + 6 * 4 = 25 bytes.
    raw.push_back('\0');
    for (uint32_t x = 0; x < w; ++x) {
      // The shape is 3 x 2, so 6 of the 30 pixels are opaque and 24 are transparent, the number in
      // the last warning below.
      const bool in = x >= 1 && x <= 3 && y >= 1 && y <= 2;
      shape[size_t{y} * w + x] = in;
      // The bytes are listed one by one because a string built from a plain literal would stop at
      // its first zero byte.
      raw += in ? std::string{'\0', '\x80', '\0', '\xff'} : std::string(4, '\0');
    }
  }
  // Bit depth 8 and colour type 6, which in PNG is RGB with alpha.
  write_file(dir.file("cut.png"), png_file({w, h, 8, 6}, raw));
  const run_result want = count({"-i", mask_png(dir, w, h, shape), "-g", "corner"});
  expect_run(count({"-i", dir.file("cut.png"), "-a", "-g", "corner"}), 0, want.out, "");
  // Every 8-bit grey is <= 255, so the threshold shuts nothing out and alpha alone keeps the
  // ground from the foreground.
  expect_run(count({"-i", dir.file("cut.png"), "--alpha", "-t", "255", "-g", "corner"}),
             0, want.out,
             "gridmere-count: threshold 255 (given): the foreground is grey <= 255\n");
  const std::vector<bool> all(shape.size(), true);
  // Without -a the same threshold takes all 30 pixels, so the table is that of a solid mask. The
  // three lines on standard error are compared in order: threshold, coverage, transparent pixels.
  const run_result whole = count({"-i", mask_png(dir, w, h, all), "-g", "corner"});
  expect_run(count({"-i", dir.file("cut.png"), "-t", "255", "-g", "corner"}), 0,
             whole.out,
             "gridmere-count: threshold 255 (given): the foreground is grey <= 255\n" +
                 warning_line("the foreground covers 100.0 % of the picture: is the "
                              "background colour (-m), the threshold (-t) or the "
                              "side (--foreground) right?") +
                 warning_line("24 fully transparent pixels were counted as "
                              "foreground (-a makes them background)"));
}

TEST(CountForeground, WarningsOfTheExactColourRule) {
  scratch_dir dir;
  // Every grey a pixel: many colours, nearly all foreground.
  std::vector<uint16_t> ramp(300);
  // Gives 300 different greys. The last is 299 * 200 = 59800, below 65535, so nothing wraps and no
  // sample is full white.
  for (size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = static_cast<uint16_t>(i * 200);
  write_grey_tiff(dir.file("ramp.tif"), 300, 1, 16, {ramp});
  const run_result r = count({"-i", dir.file("ramp.tif"), "-s", "1"});
  EXPECT_EQ(r.status, 0);
  // Both warnings are compared as one text, so their order counts: coverage first, then the advice
  // on many colours.
  EXPECT_EQ(r.err,
            warning_line("the foreground covers 100.0 % of the picture: is the "
                         "background colour (-m), the threshold (-t) or the side "
                         "(--foreground) right?") +
                warning_line("the picture has many colours, and every pixel not "
                             "exactly the background colour is foreground: for a "
                             "photo or a micrograph, -t otsu thresholds its grey"));
  // All white: nothing is foreground.
  write_grey_tiff(dir.file("white.tif"), 4, 4, 8,
                  {std::vector<uint16_t>(16, 255)});
  const run_result none = count({"-i", dir.file("white.tif"), "-s", "1"});
  // An empty foreground is a warning and not a failure: the status stays 0.
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.err, warning_line("there is no foreground"));
}

TEST(CountForeground, AStackCountsAsTheVolumeOfItsPages) {
  scratch_dir dir;
  const uint32_t w = 12, h = 10, d = 7;
  // The same random cells are kept twice, as grey pages for the program and as 0 or 1 bytes for
  // the library, both running along x, then y, then z.
  std::vector<std::vector<uint16_t>> pages;
  std::vector<uint8_t> cells;
  uint32_t bits = 5;
  for (uint32_t z = 0; z < d; ++z) {
    std::vector<uint16_t> page(size_t{w} * h);
    for (auto& v : page) {
      bits = bits * 1664525u + 1013904223u;
      // The top four bits give 0 to 15, and 0 to 4 make a black cell, so about 5 in 16 cells are
      // foreground.
      v = (bits >> 28) < 5 ? 0 : 255;
      cells.push_back(v == 0);
    }
    pages.push_back(page);
  }
  write_grey_tiff(dir.file("stack.tif"), w, h, 8, pages,
                  "ImageJ=1.54f\nimages=7\nslices=7\n");
  // Takes the address of the cells, so it comes after the last push_back: a vector that grows may
  // move its bytes.
  const byte_volume volume{cells.data(), w, h, d};
  for (const char* grid : {"corner", "all", "lattice:2"}) {
    grid_layout layout{.kind = grid == std::string("corner") ? grid_kind::corner
                             : grid == std::string("all")    ? grid_kind::all
                                                             : grid_kind::lattice,
                       .lattice = 2};
    // 8 is longer than the 7 pages and 16 longer than every edge, so boxes that reach past the
    // volume are covered too.
    const std::vector<int64_t> sides = {1, 2, 3, 4, 8, 16};
    const std::vector<double> lambda = volume_lacunarity(volume, sides);
    // The expected table comes from calling the library directly on the cells. Pages read in the
    // wrong order, or a side of the threshold mixed up, would show as a different table.
    const std::string want = side_table_text(
        count_volume_sides(volume, sides, layout), has_spread(layout), &lambda);
    expect_run(count({"-i", dir.file("stack.tif"), "--stack", "-g", grid, "-l",
                      "-s", "1,2,3,4,8,16"}),
               0, want, "");
  }
  // Without --stack, the first page and a warning.
  const run_result first = count({"-i", dir.file("stack.tif"), "-s", "1"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.err, warning_line(dir.file("stack.tif") +
                                    " has 7 pages: the first is measured (--stack "
                                    "measures them as one volume)"));
}

// A stack of 16-bit labels: every label's counts in cubes are those of
// the volume holding it alone; as components of its foreground, 6 and 26
// neighbours part and join cells that meet at a corner.
TEST(CountForeground, ObjectsOfAStackAreCountedInCubes) {
  // Labels of 300 and more do not fit in 8 bits, so a reader that narrowed the samples would merge
  // or lose them.
  scratch_dir dir;
  const uint32_t w = 9, h = 7, d = 5;
  std::vector<std::vector<uint16_t>> pages(d, std::vector<uint16_t>(w * h, 0));
  uint32_t bits = 11;
  for (auto& page : pages)
    for (auto& v : page) {
      bits = bits * 1664525u + 1013904223u;
      // The top three bits decide whether a cell is empty, 3 in 8 of them, and the low two bits of
      // the top byte pick the label. A top byte of 230 gives 230 >> 5 = 7, so not empty, and 230 %
      // 4 = 2, so label 300 * 3 = 900.
      v = (bits >> 29) < 3 ? 0 : static_cast<uint16_t>(300 * (1 + (bits >> 24) % 4));
    }
  write_grey_tiff(dir.file("labels.tif"), w, h, 16, pages);
  const run_result r = count({"-i", dir.file("labels.tif"), "--stack",
                              "--labels", "--long", "-s", "1,2,3,8"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want = "picture,label,side,count,mean,sd\n";
  // The rows are expected label by label in rising order, and by side within a label.
  for (uint16_t label : {300, 600, 900, 1200}) {
    std::vector<uint8_t> alone;
    for (const auto& page : pages)
      for (uint16_t v : page)
        alone.push_back(v == label);
    // The command gives no -g, and its counts must equal those of grid_kind::all.
    const std::vector<side_count> counts = count_volume_sides(
        {alone.data(), w, h, d}, {1, 2, 3, 8}, {grid_kind::all, 1});
    for (const side_count& c : counts)
      want += dir.file("labels.tif") + "," + std::to_string(label) + "," +
              std::to_string(c.side) + "," + std::to_string(c.count) + "," +
              format_number(c.mean) + "," + format_number(c.sd) + "\n";
  }
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err, "");

  // Two cells meeting at a corner, in a stack of 2 pages of 2 x 2.
  write_grey_tiff(dir.file("corner.tif"), 2, 2, 8, {{255, 0, 0, 0}, {0, 0, 0, 255}});
  // The lit cells are (0, 0, 0) and (1, 1, 1), which differ along all three axes. They share
  // neither a face nor an edge, so 6 and 18 leave two objects and 26 makes one.
  for (const char* c : {"6", "18", "26"}) {
    const run_result one = count({"-i", dir.file("corner.tif"), "--stack", "-O",
                                  "--long", "-s", "1", "-t", "0",
                                  "--foreground", "light", "--connectivity", c});
    ASSERT_EQ(one.status, 0) << one.err;
    // With a single side the long form has a header and one row an object: 2 lines for one object,
    // 3 for two.
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'),
              std::string(c) == "26" ? 2 : 3)
        << c;
  }
}

TEST(CountForeground, RefusalsAreOneLine) {
  scratch_dir dir;
  write_grey_tiff(dir.file("hyper.tif"), 4, 4, 8,
                  {std::vector<uint16_t>(16, 0), std::vector<uint16_t>(16, 0)},
                  "ImageJ=1.54f\nimages=2\nchannels=2\n");
  write_file(dir.file("notes.txt"), "not a picture\n");
  {
    // Written by hand because write_grey_tiff gives all pages one size, and here the second must
    // be 5 x 4 after a first of 4 x 4.
    TIFF* tif = TIFFOpen(dir.file("mixed.tif").c_str(), "w");
    for (uint32_t w : {4u, 5u}) {
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 4u);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4u);
      std::vector<uint8_t> zeros(w * 4);
      TIFFWriteEncodedStrip(tif, 0, zeros.data(), static_cast<tmsize_t>(zeros.size()));
      TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
  }
  const std::string hyper = dir.file("hyper.tif"), mixed = dir.file("mixed.tif");
  // A command line and the whole of standard error it must give.
  struct refusal {
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {{"-t", "x", "-i", hyper},
       error_line("bad threshold 'x': a number, otsu or percentile:P (P from 0 to 100)")},
      {{"-t", "percentile:200", "-i", hyper},
       error_line("bad threshold 'percentile:200': a number, otsu or percentile:P "
                  "(P from 0 to 100)")},
      {{"--foreground", "grey", "-i", hyper},
       error_line("bad foreground 'grey': dark or light")},
      {{"--stack", "-i", hyper},
       error_line(hyper + " is an ImageJ hyperstack of 2 channels and 1 time point: "
                          "a stack must hold one channel at one time point")},
      {{"--stack", "-i", mixed},
       error_line(mixed + ": page 2 is 5 x 4, 1 channel of uint8 but page 1 is 4 x 4, "
                          "1 channel of uint8: a stack's pages must be alike")},
      {{"--stack", "-e", "-i", mixed},
       error_line("-e does not take a stack: the outline is of a picture")},
      {{"-t", "otsu", "-i", dir.file("missing.tif")},
       error_line("cannot open " + dir.file("missing.tif") +
                  ": No such file or directory")},
      {{"-a", "-i", dir.file("notes.txt")},
       error_line(dir.file("notes.txt") + " is not a PNG, TIFF, JPEG or PNM file")},
      // gridmere's own reading of a PNG keeps its words.
      {{"-i", dir.file("missing.png")}, error_line("couldn't read input")},
  };
  // Each case must exit with 1 and print nothing on standard output. The stack with -e names a
  // file whose pages are unlike as well, yet the line expected is about -e, so that check has to
  // come before the one on the pages.
  for (const refusal& c : cases)
    expect_run(count(c.words), 1, "", c.err);
}

// The long form's rows of a picture's table, as gridmere-count prints the
// table of one: "side count mean sd lacunarity" become "name,side,...,".
std::string long_rows(const std::string& name, const std::string& table) {
  // The row "2 15 3 1 1.2" of a.tif becomes "a.tif,2,15,3,1,1.2,". The comma at its end leaves the
  // error column empty. Every row must end in a newline, since the next one is taken to start just
  // past it.
  std::string out;
  size_t at = table.find('\n') + 1;  // past the header
  while (at < table.size()) {
    const size_t end = table.find('\n', at);
    std::string line = table.substr(at, end - at);
    std::replace(line.begin(), line.end(), ' ', ',');
    out += name + "," + line + ",\n";
    at = end + 1;
  }
  return out;
}

// The threshold of the line "gridmere-count: threshold T (RULE): ...".
std::string threshold_of(const std::string& err) {
  // Gives T as text, "30000" from "threshold 30000 (given): ...", so it can be compared with a
  // field without rounding. A text that does not open with a threshold line gives an empty string.
  const std::string start = "gridmere-count: threshold ";
  if (!err.starts_with(start))
    return "";
  return err.substr(start.size(), err.find(' ', start.size()) - start.size());
}

// A batch takes every rule on the samples as one picture takes it: each
// picture's rows are its own table, its rule and threshold in the row, T
// found for each picture; the same bytes for any number of threads.
TEST(CountForeground, ABatchTakesTheRulesOfOnePicture) {
  scratch_dir dir;
  const uint32_t w = 40, h = 33;
  write_grey_tiff(dir.file("a.tif"), w, h, 16, {micrograph(w, h, 1)});
  std::vector<uint16_t> dim = micrograph(w, h, 2);
  // Divided by 3 the disk is 333 to 674 and the ground 16666 to 17007. A threshold found for a.tif
  // would then not do for this picture, and a given 30000 takes all of it.
  for (uint16_t& v : dim)
    v = static_cast<uint16_t>(v / 3);
  write_grey_tiff(dir.file("b.tif"), w, h, 16, {dim});
  write_grey_tiff(dir.file("s.tif"), w, h, 16,
                  {micrograph(w, h, 3), micrograph(w, h, 4), dim},
                  "ImageJ=1.54f\nimages=3\nslices=3\n");
  // The words are used three ways: for each file alone, for the batch in long form and for the
  // batch as one row a picture.
  struct batch_case {
    std::vector<std::string> words;
    std::vector<std::string> files;
    std::string rule;  // the rule column
  } cases[] = {
      {{"-t", "30000"}, {"a.tif", "b.tif"}, "given"},
      {{"-t", "otsu"}, {"a.tif", "b.tif"}, "otsu"},
      {{"--threshold=percentile:25", "--foreground", "light"},
       {"a.tif", "b.tif"}, "percentile:25+light"},
      {{"-t", "otsu", "-e", "-a"}, {"a.tif", "b.tif"}, "otsu+alpha+edge"},
      {{"--foreground", "dark", "-m", "#000"}, {"b.tif"}, "colour"},
      {{"--stack", "-t", "otsu"}, {"s.tif", "a.tif"}, "otsu"},
  };
  for (const batch_case& c : cases) {
    SCOPED_TRACE(c.rule);
    // The two batches start from the same words but run with 1 and 3 threads.
    std::vector<std::string> batch = c.words, rows = c.words;
    batch.insert(batch.end(), {"--long", "-l", "-j", "1"});
    rows.insert(rows.end(), {"--csv", "-j", "3"});
    std::string long_form = "file,side,count,mean,sd,lacunarity,error\n";
    std::vector<std::string> thresholds;
    for (const std::string& file : c.files) {
      std::vector<std::string> one = c.words;
      one.insert(one.end(), {"-l", "-i", dir.file(file)});
      const run_result table = count(one);
      ASSERT_EQ(table.status, 0) << table.err;
      long_form += long_rows(dir.file(file), table.out);
      // The colour rule has no threshold line to read, so the column is expected to hold the
      // background colour, with #000 written out as #000000.
      thresholds.push_back(c.rule.starts_with("colour") ? "#000000"
                                                        : threshold_of(table.err));
      batch.push_back(dir.file(file));
      rows.push_back(dir.file(file));
    }
    // Standard error must be empty here, though each picture run alone reports its threshold
    // there.
    expect_run(count(batch), 0, long_form, "");
    const run_result csv = count(rows);
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.err, "");
    size_t at = csv.out.find('\n') + 1;
    for (size_t k = 0; k < c.files.size(); ++k) {
      const size_t end = csv.out.find('\n', at);
      const std::string line = csv.out.substr(at, end - at);
      at = end + 1;
      // A plain split at commas, where two in a row give an empty field. It relies on no field
      // holding a comma, and the count of 21 would catch one that did.
      std::vector<std::string> field(1);
      for (const char ch : line)
        if (ch == ',')
          field.emplace_back();
        else
          field.back().push_back(ch);
      ASSERT_EQ(field.size(), 21u) << line;
      EXPECT_EQ(field[0], dir.file(c.files[k]));
      // Rule and threshold are compared as one text, so a failure shows both.
      EXPECT_EQ(field[5] + " " + field[6], c.rule + " " + thresholds[k]);
    }
    std::vector<std::string> many = rows;
    // The files come last and the value of -j just before them. With two words, --csv, -j, 3 and
    // two files there are 7 entries, and 7 - 2 - 1 = 4 is the index of the "3".
    many[many.size() - c.files.size() - 1] = "1";
    expect_run(count(many), 0, csv.out, "");
  }
}

// A batch's row holds the warnings one picture's run prints about its
// foreground and pages: a photo read by the colour rule, a threshold that
// takes nearly everything, a file of pages of which one is read. In the
// field they lose "warning: ", the file's name (the row has it) and their
// commas; the fit's warnings follow.
TEST(CountForeground, ABatchRowKeepsThePicturesWarnings) {
  scratch_dir dir;
  const uint32_t w = 40, h = 33;
  write_grey_tiff(dir.file("a.tif"), w, h, 16, {micrograph(w, h, 1)});
  write_grey_tiff(dir.file("two.tif"), w, h, 16,
                  {micrograph(w, h, 2), micrograph(w, h, 3)});
  struct warning_case {
    std::vector<std::string> words;
    std::string file;
  } cases[] = {
      {{}, "a.tif"},
      {{"-t", "65535"}, "a.tif"},
      {{"-t", "otsu"}, "two.tif"},
  };
  for (const warning_case& c : cases) {
    // The words are either none or an option and its value, so words[1] is there whenever they are
    // not empty.
    SCOPED_TRACE(c.file + (c.words.empty() ? "" : " " + c.words[1]));
    const std::string path = dir.file(c.file);
    std::vector<std::string> one = c.words;
    one.insert(one.end(), {"-i", path});
    const run_result alone = count(one);
    ASSERT_EQ(alone.status, 0) << alone.err;
    std::string want;
    const std::string lead = "gridmere-count: warning: ";
    size_t at = 0;
    while (at < alone.err.size()) {
      const size_t end = alone.err.find('\n', at);
      std::string line = alone.err.substr(at, end - at);
      // Moves on before the line is judged, so skipping the threshold line cannot hold the loop in
      // place.
      at = end + 1;
      if (!line.starts_with(lead))
        continue;
      line.erase(0, lead.size());
      // Only a path at the start of the warning is replaced: "PATH has 2 pages: ..." becomes "the
      // file has 2 pages: ...".
      if (line.starts_with(path))
        line.replace(0, path.size(), "the file");
      std::erase(line, ',');
      want += (want.empty() ? "" : "; ") + line;
    }
    // Every case has to warn about something; with nothing wanted, an empty field would pass the
    // check below.
    ASSERT_NE(want, "") << alone.err;
    std::vector<std::string> batch = c.words;
    batch.insert(batch.end(), {"--csv", path});
    const run_result r = count(batch);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string row = r.out.substr(r.out.find('\n') + 1);
    // The row ends in a newline, so size - 2 is its last character. The last comma opens the final
    // column and the one before it opens the warnings, which can be found this way because they
    // hold no commas.
    const size_t last = row.rfind(',', row.size() - 2);
    const size_t before = row.rfind(',', last - 1);
    ASSERT_NE(before, std::string::npos) << row;
    const std::string field = row.substr(before + 1, last - before - 1);
    // What follows the picture's warnings must be parted from them by "; ", so a longer text that
    // merely begins alike does not pass.
    EXPECT_TRUE(field == want || field.starts_with(want + "; "))
        << field << "\n" << want;
  }
}

// A stack's row: the size of a page, the share of every cell.
TEST(CountForeground, AStacksRowSharesItsCells) {
  scratch_dir dir;
  std::vector<uint16_t> page(6 * 4, 255);
  // In a page 6 wide these are (0, 0), (5, 0) and (5, 3), no two of them neighbours.
  page[0] = page[5] = page[23] = 0;
  write_grey_tiff(dir.file("s.tif"), 6, 4, 8, {page, page},
                  "ImageJ=1.54f\nimages=2\nslices=2\n");
  const run_result r = count({"--csv", "--stack", "-t", "100", "-r", "0",
                              "-R", "1", dir.file("s.tif")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string row = r.out.substr(r.out.find('\n') + 1);
  // Two pages of 3 black cells give 6 of 48, a share of 0.125. One page alone has the same share,
  // 3 of 24, so it is the count of 6 that shows both pages were read.
  EXPECT_TRUE(row.starts_with(dir.file("s.tif") + ",6,4,6,0.125,given,100,all,"))
      << row;
  expect_run(count({"--csv", "--stack", "-e", dir.file("s.tif")}), 1, "",
             error_line("-e does not take a stack: the outline is of a picture"));
  // Its objects in a batch: the columns of a volume, for a stack of one
  // page too.
  write_grey_tiff(dir.file("p.tif"), 6, 4, 8, {page});
  const run_result objects =
      count({"-O", "--csv", "--stack", "-t", "100", "--long", "-s", "1",
             dir.file("s.tif"), dir.file("p.tif")});
  EXPECT_EQ(objects.status, 1);  // --csv and --long together
  // With 6 neighbours each black cell joins its twin on the other page of s.tif, while the single
  // page of p.tif keeps three objects of one cell.
  const run_result rows =
      count({"-O", "--csv", "--stack", "-t", "100", "--connectivity", "6",
             "-r", "0", "-R", "1", dir.file("s.tif"), dir.file("p.tif")});
  ASSERT_EQ(rows.status, 0) << rows.err;
  const run_result alone =
      count({"-O", "--stack", "-t", "100", "--connectivity", "6", "-r", "0",
             "-R", "1", "-i", dir.file("s.tif")});
  ASSERT_EQ(alone.status, 0) << alone.err;
  // The batch must open with exactly what s.tif gives alone, header included. The rest is then
  // p.tif's rows with no second header, numbered 1 to 3 in scan order; the 5s and 3s in the third
  // are the place of its cell, x = 5 and y = 3.
  EXPECT_TRUE(rows.out.starts_with(alone.out)) << rows.out;
  EXPECT_EQ(rows.out.substr(alone.out.size()),
            dir.file("p.tif") + ",1,1,0,0,0,0,0,0,0,0,0,1,2,,,,,,the object "
            "spans 0 sides of the fit; fewer than three,\n" +
            dir.file("p.tif") + ",2,1,5,5,0,0,0,0,5,0,0,1,2,,,,,,the object "
            "spans 0 sides of the fit; fewer than three,\n" +
            dir.file("p.tif") + ",3,1,5,5,3,3,0,0,5,3,0,1,2,,,,,,the object "
            "spans 0 sides of the fit; fewer than three,\n");
}

}  // namespace
