// The measuring stream against the path every picture took before it:
// read_png_masked, detect_edges, build_scales, count_boxes; the stream
// into bits against read_png_masked, detect_edges, pack_foreground; and
// into bytes of 1 and 0 against read_png_masked and detect_edges. On every
// file of the PNG suite, the crashers, the tools' samples, the examples,
// random pictures of odd sizes of every colour type and files broken part-way,
// with and without edges, on one thread and on two, with the default
// inflate calls and with calls so small that the ring turns many times:
// the same counts and bits, the same lines on standard error, the same
// decoder, or the same refusal.

#include "png/png_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "grid/foreground_bits.h"
#include "levels/mask.h"
#include "levels/pyramid.h"
#include "png/png_io.h"
#include "test_support.h"

namespace {

// What one read gave.
struct counted {
  bool read = false;
  std::vector<int64_t> counts;
  std::string err;
  png_decoder used = png_decoder::fast;
};

counted as_before(const std::string& path, const uint8_t colour[3], bool edge) {
  counted c;
  testing::internal::CaptureStderr();
  image_ptr mask = read_png_masked(path.c_str(), colour, nullptr, &c.used);
  c.err = testing::internal::GetCapturedStderr();
  if (!mask)
    return c;
  if (edge)
    mask = detect_edges(mask.get());
  scale_ptr head = build_scales(std::move(mask));
  count_boxes(head.get());
  c.read = true;
  c.counts = level_counts(head.get());
  return c;
}

counted streamed(const std::string& path, const stream_plan& plan) {
  counted c;
  testing::internal::CaptureStderr();
  c.read = read_png_counts(path.c_str(), plan, &c.counts, &c.used);
  c.err = testing::internal::GetCapturedStderr();
  return c;
}

// What one read into bits gave.
struct packed {
  bool read = false;
  foreground_bits bits;
  std::string err;
  png_decoder used = png_decoder::fast;
};

packed packed_before(const std::string& path, const uint8_t colour[3], bool edge) {
  packed p;
  testing::internal::CaptureStderr();
  image_ptr mask = read_png_masked(path.c_str(), colour, nullptr, &p.used);
  p.err = testing::internal::GetCapturedStderr();
  if (!mask)
    return p;
  if (edge)
    mask = detect_edges(mask.get());
  p.read = true;
  p.bits = pack_foreground(mask->pixels, mask->width, mask->height);
  return p;
}

packed packed_now(const std::string& path, const stream_plan& plan) {
  packed p;
  testing::internal::CaptureStderr();
  p.read = read_png_bits(path.c_str(), plan, &p.bits, &p.used);
  p.err = testing::internal::GetCapturedStderr();
  return p;
}

void expect_same_bits(const packed& now, const packed& before) {
  EXPECT_EQ(now.read, before.read);
  EXPECT_EQ(now.err, before.err);
  EXPECT_EQ(now.used, before.used);
  const foreground_bits &a = now.bits, &b = before.bits;
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.words, b.words);
  EXPECT_EQ(a.turned, b.turned);
  ASSERT_EQ(a.bits.size(), b.bits.size());
  EXPECT_TRUE(std::equal(a.bits.data(), a.bits.data() + a.bits.size(), b.bits.data()));
}

// The bytes of 1 a foreground (or outline) pixel, made from the mask
// before and straight from the stream now: the same bytes, lines,
// decoder, refusal.
void expect_ones_as_before(const std::string& path, const uint8_t colour[3],
                           bool edge, int32_t threads) {
  png_decoder used_before, used_now;
  testing::internal::CaptureStderr();
  image_ptr mask = read_png_masked(path.c_str(), colour, nullptr, &used_before);
  const std::string err_before = testing::internal::GetCapturedStderr();
  if (mask && edge)
    mask = detect_edges(mask.get());
  testing::internal::CaptureStderr();
  image_ptr ones = read_png_ones(
      path.c_str(), {.mask_colour = colour, .edge = edge, .threads = threads},
      &used_now);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), err_before);
  EXPECT_EQ(used_now, used_before);
  ASSERT_EQ(ones != nullptr, mask != nullptr);
  if (!mask)
    return;
  ASSERT_EQ(ones->width, mask->width);
  ASSERT_EQ(ones->height, mask->height);
  ASSERT_EQ(ones->channels, 1);
  const int64_t pixels = mask->width * mask->height;
  for (int64_t k = 0; k < pixels; ++k)
    ASSERT_EQ(ones->pixels[k], mask->pixels[k] == 0 ? 1 : 0) << "pixel " << k;
}

// Every plan of a run against the path before, for the background colour.
void expect_as_before(const std::string& path, const uint8_t colour[3]) {
  for (bool edge : {false, true}) {
    const counted before = as_before(path, colour, edge);
    const packed bits_before = packed_before(path, colour, edge);
    for (int32_t threads : {1, 2}) {
      for (size_t call_bytes : {stream_plan{}.call_bytes, size_t{64}, size_t{1}}) {
        SCOPED_TRACE(std::string(edge ? "edges" : "no edges") + ", " +
                     std::to_string(threads) + " threads, calls of " +
                     std::to_string(call_bytes));
        const counted now = streamed(
            path, {.mask_colour = colour, .edge = edge, .threads = threads,
                   .call_bytes = call_bytes});
        EXPECT_EQ(now.read, before.read);
        EXPECT_EQ(now.counts, before.counts);
        EXPECT_EQ(now.err, before.err);
        EXPECT_EQ(now.used, before.used);
        expect_same_bits(packed_now(path, {.mask_colour = colour, .edge = edge,
                                           .threads = threads,
                                           .call_bytes = call_bytes}),
                         bits_before);
      }
    }
  }
  for (bool edge : {false, true})
    for (int32_t threads : {1, 2})
      expect_ones_as_before(path, colour, edge, threads);
}

// Against white, and against the first pixel's colour where there is one.
void expect_as_before(const std::string& path) {
  const uint8_t white[3] = {255, 255, 255};
  expect_as_before(path, white);
  testing::internal::CaptureStderr();
  const image_ptr rgb = read_png(path.c_str());
  testing::internal::GetCapturedStderr();
  if (rgb)
    expect_as_before(path, rgb->pixels);
}

class StreamedSuiteFile : public testing::TestWithParam<std::string> {};

TEST_P(StreamedSuiteFile, CountsAsBefore) { expect_as_before(test_data("pngsuite/" + GetParam())); }

INSTANTIATE_TEST_SUITE_P(Pngsuite, StreamedSuiteFile, testing::ValuesIn(data_files("pngsuite")),
                         file_test_name);

class StreamedToolSample : public testing::TestWithParam<std::string> {};

TEST_P(StreamedToolSample, CountsAsBefore) { expect_as_before(test_data("tools/" + GetParam())); }

INSTANTIATE_TEST_SUITE_P(Tools, StreamedToolSample, testing::ValuesIn(data_files("tools")),
                         file_test_name);

class StreamedCrasher : public testing::TestWithParam<std::string> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(StreamedCrasher);

TEST_P(StreamedCrasher, CountsAsBefore) { expect_as_before(test_data("crashers/png/" + GetParam())); }

INSTANTIATE_TEST_SUITE_P(Crashers, StreamedCrasher, testing::ValuesIn(data_files("crashers/png")),
                         file_test_name);

TEST(StreamedExamples, CountAsBefore) {
  for (const char* name :
       {"sierpinski-triangle.png", "sierpinski-carpet.png", "koch-curve.png",
        "cantor-dust.png", "vicsek-fractal.png", "filled-square.png",
        "straight-line.png"}) {
    SCOPED_TRACE(name);
    expect_as_before(example(name));
  }
}

// ---------------------------------------------------------------------------
// Pictures made here.

// Samples of colour type colour_type (bytes a pixel bpp): strokes of a few
// inks on a page of the first, or noise.
std::vector<uint8_t> picture_samples(uint32_t width, uint32_t height, int bpp,
                                     bool noise, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> samples(size_t{width} * height * bpp);
  const uint8_t inks[3] = {255, 0, 7};
  for (size_t y = 0; y < height; ++y)
    for (size_t x = 0; x < width; ++x)
      for (int k = 0; k < bpp; ++k) {
        uint8_t& v = samples[(y * width + x) * bpp + k];
        if (noise)
          v = static_cast<uint8_t>(random() % 4 == 0 ? 255 : random());
        else if (y > 0 && random() % 16 != 0)
          v = samples[((y - 1) * width + x) * bpp + k];
        else if (x > 0 && random() % 8 != 0)
          v = samples[(y * width + x - 1) * bpp + k];
        else
          v = inks[random() % 3];
      }
  return samples;
}

// The samples stored row by row under filter type 0 (gridmere's own
// writer, libpng's adaptive filters, is used for RGB pictures), with a
// palette of 256 entries for colour type 3.
std::string stored_png(uint32_t width, uint32_t height, uint8_t colour_type,
                       int bpp, const std::vector<uint8_t>& samples) {
  std::string raw;
  for (size_t y = 0; y < height; ++y) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(samples.data()) + y * width * bpp,
               size_t{width} * bpp);
  }
  std::string file = png_file({width, height, 8, colour_type}, raw);
  if (colour_type == 3) {
    std::string palette;
    for (int i = 0; i < 256; ++i)
      palette += {static_cast<char>(i == 7 ? 255 : i), static_cast<char>(255 - i),
                  static_cast<char>(i == 0 ? 255 : i * 3)};
    file.insert(8 + 25, png_chunk("PLTE", palette));
  }
  return file;
}

struct size_case {
  uint32_t width;
  uint32_t height;
};

const size_case odd_sizes[] = {{1, 1},  {1, 77},  {77, 1},   {3, 5},    {16, 16},
                               {17, 33}, {63, 65}, {129, 31}, {1000, 7}, {7, 600}};

TEST(StreamedRandomPicture, RgbCountsAsBefore) {
  scratch_dir dir;
  const std::string path = dir.file("random.png");
  uint32_t seed = 1;
  for (const size_case& c : odd_sizes) {
    for (bool noise : {false, true}) {
      SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                   (noise ? " noise" : " drawing"));
      const std::vector<uint8_t> samples =
          picture_samples(c.width, c.height, 3, noise, ++seed);
      image_ptr rgb = image_new(c.width, c.height, 3);
      memcpy(rgb->pixels, samples.data(), samples.size());
      ASSERT_EQ(write_png(rgb.get(), path.c_str()), 0);
      expect_as_before(path);
    }
  }
}

TEST(StreamedRandomPicture, EveryColourTypeCountsAsBefore) {
  scratch_dir dir;
  const std::string path = dir.file("random.png");
  const int bpps[7] = {1, 0, 3, 1, 2, 0, 4};
  uint32_t seed = 100;
  for (uint8_t colour_type : {0, 2, 3, 4, 6}) {
    for (const size_case& c : odd_sizes) {
      SCOPED_TRACE("colour type " + std::to_string(colour_type) + ", " +
                   std::to_string(c.width) + " x " + std::to_string(c.height));
      const int bpp = bpps[colour_type];
      write_file(path, stored_png(c.width, c.height, colour_type, bpp,
                                  picture_samples(c.width, c.height, bpp, false, ++seed)));
      expect_as_before(path);
    }
  }
}

// Image data of several calls at the default size, so that two threads
// take part and the ring comes round: the same counts as before and as one
// thread.
TEST(StreamedLargePicture, TwoThreadsCountAsOne) {
  scratch_dir dir;
  const std::string path = dir.file("large.png");
  const uint32_t width = 1201, height = 1003;
  image_ptr rgb = image_new(width, height, 3);
  const std::vector<uint8_t> samples = picture_samples(width, height, 3, false, 7);
  memcpy(rgb->pixels, samples.data(), samples.size());
  ASSERT_EQ(write_png(rgb.get(), path.c_str()), 0);
  const uint8_t white[3] = {255, 255, 255};
  for (bool edge : {false, true}) {
    const counted before = as_before(path, white, edge);
    ASSERT_TRUE(before.read);
    for (int32_t threads : {1, 2, 8}) {
      const counted now =
          streamed(path, {.mask_colour = white, .edge = edge, .threads = threads});
      EXPECT_EQ(now.counts, before.counts) << threads << " threads";
      EXPECT_EQ(now.used, png_decoder::fast);
      SCOPED_TRACE(std::to_string(threads) + " threads");
      expect_same_bits(packed_now(path, {.mask_colour = white, .edge = edge,
                                         .threads = threads}),
                       packed_before(path, white, edge));
      expect_ones_as_before(path, white, edge, threads);
    }
  }
}

// Pictures so much taller than wide that their bits are turned, a few
// words wide: each row's pixels go to their columns' rows, as
// pack_foreground puts them.
TEST(StreamedTallPicture, BitsTurnedAsBefore) {
  scratch_dir dir;
  const std::string path = dir.file("tall.png");
  const uint8_t white[3] = {255, 255, 255};
  uint32_t seed = 300;
  for (const size_case& c : {size_case{47, 4001}, size_case{70, 3000}, size_case{130, 5000}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    image_ptr rgb = image_new(c.width, c.height, 3);
    const std::vector<uint8_t> samples =
        picture_samples(c.width, c.height, 3, false, ++seed);
    memcpy(rgb->pixels, samples.data(), samples.size());
    ASSERT_EQ(write_png(rgb.get(), path.c_str()), 0);
    for (bool edge : {false, true}) {
      const packed before = packed_before(path, white, edge);
      ASSERT_TRUE(before.bits.turned);
      for (int32_t threads : {1, 2})
        expect_same_bits(packed_now(path, {.mask_colour = white, .edge = edge,
                                           .threads = threads, .call_bytes = 4096}),
                         before);
    }
  }
}

// Files the fast decoder gives up on part-way, after rows have been
// counted: the last row's filter type, an index past the palette, the
// image data cut short or running on. libpng then reads each from the
// start, as before.
TEST(StreamedBrokenPartWay, CountsAsBefore) {
  scratch_dir dir;
  const std::string path = dir.file("broken.png");
  const uint32_t width = 40, height = 30;
  const std::vector<uint8_t> samples = picture_samples(width, height, 3, false, 9);
  std::string raw;
  for (size_t y = 0; y < height; ++y) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(samples.data()) + y * width * 3, width * 3);
  }
  const size_t last_row = (height - 1) * (width * 3 + 1);
  std::string bad_filter = raw;
  bad_filter[last_row] = 7;
  std::string first_filter = raw;
  first_filter[0] = 5;
  const std::vector<std::string> files = {
      png_file({width, height}, bad_filter),
      png_file({width, height}, first_filter),
      png_file({width, height}, raw.substr(0, raw.size() - 50)),
      png_file({width, height}, raw + std::string(200, '\0')),
  };
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE("file " + std::to_string(i));
    write_file(path, files[i]);
    expect_as_before(path);
  }
  // A palette index without an entry in the last row.
  std::vector<uint8_t> indices(width * height, 1);
  indices.back() = 200;
  std::string palette_file = stored_png(width, height, 3, 1, indices);
  const chunk plte = find_chunk(palette_file, "PLTE");
  palette_file.replace(plte.start, 12 + plte.data.size(),
                       png_chunk("PLTE", plte.data.substr(0, 3 * 16)));
  write_file(path, palette_file);
  expect_as_before(path);
}

}  // namespace
