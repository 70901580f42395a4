// The PNG reader against the PNG suite and against small files made here
// straight through libpng; the writer by reading back what it wrote and by
// taking its files apart chunk by chunk.
#include "png/png_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// What a call left behind: its result and everything it printed on
// standard error, where libpng's default handlers write.
struct read_outcome {
  image_ptr im;
  std::string err;
};

read_outcome read_capturing(const std::string& path) {
  testing::internal::CaptureStderr();
  image_ptr im = read_png(path.c_str());
  return {std::move(im), testing::internal::GetCapturedStderr()};
}

std::vector<uint8_t> pixels_of(const image* im) {
  return {im->pixels, im->pixels + im->width * im->height * im->channels};
}


// ---------------------------------------------------------------------------
// The PNG suite.

// The suite's interlaced files that have a twin stored without interlacing:
// basi* beside basn*, s??i* beside s??n*.
std::vector<std::string> interlaced_suite_files() {
  std::vector<std::string> names;
  for (const std::string& name : suite_files(false))
    if (name.starts_with("basi") || (name[0] == 's' && name[3] == 'i'))
      names.push_back(name);
  return names;
}

class PngSuiteValidFile : public testing::TestWithParam<std::string> {};

TEST_P(PngSuiteValidFile, DecodesSilentlyToItsHeaderSize) {
  const std::string path = test_data("pngsuite/" + GetParam());
  const std::string bytes = read_file(path);
  read_outcome r = read_capturing(path);
  ASSERT_NE(r.im, nullptr);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.im->channels, 3);
  EXPECT_EQ(r.im->width, be32(bytes, 16));
  EXPECT_EQ(r.im->height, be32(bytes, 20));
}

// Facts that follow from the header alone: greys come out as three equal
// samples widened by bit repetition, indexed pixels are palette colours.
TEST_P(PngSuiteValidFile, SamplesAreWhatTheColourTypeAllows) {
  const std::string path = test_data("pngsuite/" + GetParam());
  const std::string bytes = read_file(path);
  const int bit_depth = static_cast<uint8_t>(bytes[24]);
  const int colour_type = static_cast<uint8_t>(bytes[25]);
  image_ptr im = read_png(path.c_str());
  ASSERT_NE(im, nullptr);

  std::set<uint32_t> palette;
  const std::string plte = find_chunk(bytes, "PLTE").data;
  for (size_t i = 0; i + 2 < plte.size(); i += 3)
    palette.insert(static_cast<uint8_t>(plte[i]) << 16 |
                   static_cast<uint8_t>(plte[i + 1]) << 8 |
                   static_cast<uint8_t>(plte[i + 2]));
  const int step = bit_depth < 8 ? 255 / ((1 << bit_depth) - 1) : 1;

  const uint8_t* p = im->pixels;
  for (int64_t i = 0; i < im->width * im->height; ++i, p += 3) {
    SCOPED_TRACE("pixel " + std::to_string(i));
    if (colour_type == PNG_COLOR_TYPE_GRAY ||
        colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
      ASSERT_EQ(p[1], p[0]);
      ASSERT_EQ(p[2], p[0]);
      ASSERT_EQ(p[0] % step, 0);
    }
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
      ASSERT_TRUE(palette.count(p[0] << 16 | p[1] << 8 | p[2]));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pngsuite, PngSuiteValidFile,
                         testing::ValuesIn(suite_files(false)),
                         suite_test_name);

class PngSuiteInterlacedFile : public testing::TestWithParam<std::string> {};

TEST_P(PngSuiteInterlacedFile, DecodesExactlyLikeItsPlainTwin) {
  std::string twin = GetParam();
  twin[3] = 'n';
  read_outcome interlaced = read_capturing(test_data("pngsuite/" + GetParam()));
  image_ptr plain = read_png(test_data("pngsuite/" + twin).c_str());
  ASSERT_NE(interlaced.im, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(interlaced.err, "");
  EXPECT_EQ(interlaced.im->width, plain->width);
  EXPECT_EQ(interlaced.im->height, plain->height);
  EXPECT_EQ(pixels_of(interlaced.im.get()), pixels_of(plain.get()));
}

INSTANTIATE_TEST_SUITE_P(Pngsuite, PngSuiteInterlacedFile,
                         testing::ValuesIn(interlaced_suite_files()),
                         suite_test_name);

// Suite files that store the same picture in different ways; what tells
// them apart must not reach the pixels.
struct same_picture {
  const char* file;
  const char* twin;
  const char* difference;
};

const same_picture same_pictures[] = {
    {"cs3n2c16.png", "cs8n2c08.png", "16-bit samples keep their high byte"},
    {"tbbn2c16.png", "tbrn2c08.png", "a 16-bit tRNS file against its 8-bit copy"},
    {"bgwn6a08.png", "basn6a08.png", "a white bKGD is not composited"},
    {"bgyn6a16.png", "basn6a16.png", "a yellow bKGD is not composited"},
    {"bgbn4a08.png", "basn4a08.png", "a black bKGD is not composited"},
    {"bggn4a16.png", "basn4a16.png", "a grey bKGD is not composited"},
    {"tbbn3p08.png", "tp1n3p08.png", "bKGD beside a palette tRNS"},
    {"tbwn3p08.png", "tp1n3p08.png", "bKGD beside a palette tRNS"},
    {"pp0n6a08.png", "basn2c08.png", "a suggested palette is not used"},
    {"ps1n0g08.png", "basn0g08.png", "sPLT"},
    {"ch1n3p04.png", "basn3p04.png", "hIST"},
    {"cs5n3p08.png", "cs5n2c08.png", "palette against truecolour, sBIT"},
    {"cm7n0g04.png", "cm0n0g04.png", "tIME"},
    {"ctzn0g04.png", "ct0n0g04.png", "zTXt"},
    {"ct1n0g04.png", "ct0n0g04.png", "tEXt"},
    {"oi9n2c16.png", "oi1n2c16.png", "the image data split into 9 IDATs"},
    {"z09n2c08.png", "z00n2c08.png", "deflate level 9 against stored"},
};

TEST(PngSuite, DifferentEncodingsOfOnePictureDecodeAlike) {
  for (const same_picture& s : same_pictures) {
    SCOPED_TRACE(std::string(s.file) + " / " + s.twin + ": " + s.difference);
    image_ptr a = read_png(test_data(std::string("pngsuite/") + s.file).c_str());
    image_ptr b = read_png(test_data(std::string("pngsuite/") + s.twin).c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->width, b->width);
    EXPECT_EQ(a->height, b->height);
    EXPECT_EQ(pixels_of(a.get()), pixels_of(b.get()));
  }
}

// The suite's corrupt files and the last line libpng prints for each; ""
// where the signature is broken, which the reader notices before libpng.
struct corrupt_file {
  const char* file;
  const char* libpng_line;
};

const corrupt_file corrupt_files[] = {
    {"xc1n0g08.png", "libpng error: Invalid IHDR data\n"},
    {"xc9n2c08.png", "libpng error: Invalid IHDR data\n"},
    {"xcrn0g04.png", ""},
    {"xcsn0g01.png", "libpng error: IDAT: CRC error\n"},
    {"xd0n2c08.png", "libpng error: Invalid IHDR data\n"},
    {"xd3n2c08.png", "libpng error: Invalid IHDR data\n"},
    {"xd9n2c08.png", "libpng error: Invalid IHDR data\n"},
    {"xdtn0g01.png", "libpng error: IEND: out of place\n"},
    {"xhdn0g08.png", "libpng error: IHDR: CRC error\n"},
    {"xlfn0g04.png", ""},
    {"xs1n0g01.png", ""},
    {"xs2n0g01.png", ""},
    {"xs4n0g01.png", ""},
    {"xs7n0g01.png", ""},
};

TEST(PngSuite, CorruptFilesAreRefusedWithLibpngsLineOnly) {
  std::vector<std::string> listed;
  for (const corrupt_file& c : corrupt_files) {
    SCOPED_TRACE(c.file);
    listed.push_back(c.file);
    read_outcome r = read_capturing(test_data(std::string("pngsuite/") + c.file));
    EXPECT_EQ(r.im, nullptr);
    if (*c.libpng_line == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(r.err.ends_with(c.libpng_line)) << r.err;
    }
  }
  // A corrupt file added to the folder must get its line in the table.
  EXPECT_EQ(listed, suite_files(true));
}

// ---------------------------------------------------------------------------
// Files made here with libpng's write interface.

// A small PNG to make: its header, its samples as stored (row by row, the
// samples of a pixel side by side, indices for a palette), and the RGB
// bytes read_png must give for it.
struct made_png {
  const char* name;
  int colour_type;
  int bit_depth;
  int interlace;
  uint32_t width;
  uint32_t height;
  std::vector<uint32_t> samples;
  std::vector<uint8_t> expected;
  std::vector<png_color> palette = {};
  std::vector<uint8_t> palette_alpha = {};  // tRNS of an indexed file
  std::vector<uint16_t> trns_colour = {};   // tRNS of grey (1) or RGB (3)
};

int samples_per_pixel(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
  }
}

// The rows as the PNG standard packs them: small samples from the most
// significant bit down, 16-bit samples high byte first.
std::vector<std::vector<png_byte>> pack_rows(const made_png& m) {
  const size_t per_row = m.width * samples_per_pixel(m.colour_type);
  std::vector<std::vector<png_byte>> rows(m.height);
  for (uint32_t y = 0; y < m.height; ++y) {
    std::vector<png_byte>& row = rows[y];
    row.assign((per_row * m.bit_depth + 7) / 8, 0);
    for (size_t i = 0; i < per_row; ++i) {
      uint32_t v = m.samples.at(y * per_row + i);
      if (m.bit_depth == 16) {
        row[2 * i] = static_cast<png_byte>(v >> 8);
        row[2 * i + 1] = static_cast<png_byte>(v);
      } else {
        size_t bit = i * m.bit_depth;
        row[bit / 8] |= static_cast<png_byte>(v << (8 - m.bit_depth - bit % 8));
      }
    }
  }
  return rows;
}

// Writes m at path, through libpng alone. With ancillary, gAMA, pHYs and
// tEXt go before the image data and tIME and a second tEXt after it.
bool write_with_libpng(const std::string& path, const made_png& m,
                       bool ancillary = false) {
  std::vector<std::vector<png_byte>> packed = pack_rows(m);
  std::vector<png_bytep> rows;
  for (std::vector<png_byte>& row : packed)
    rows.push_back(row.data());
  png_color_16 trns{};
  if (m.trns_colour.size() == 1)
    trns.gray = m.trns_colour[0];
  if (m.trns_colour.size() == 3) {
    trns.red = m.trns_colour[0];
    trns.green = m.trns_colour[1];
    trns.blue = m.trns_colour[2];
  }
  char key[] = "Comment";
  char before_text[] = "made before the image data";
  char after_text[] = "made after the image data";
  png_text before{}, after{};
  before.compression = after.compression = PNG_TEXT_COMPRESSION_NONE;
  before.key = after.key = key;
  before.text = before_text;
  after.text = after_text;
  png_time when{2024, 2, 29, 23, 59, 60};

  FILE* file = fopen(path.c_str(), "wb");
  if (!file)
    return false;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, m.width, m.height, m.bit_depth, m.colour_type,
               m.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!m.palette.empty())
    png_set_PLTE(png, info, m.palette.data(), static_cast<int>(m.palette.size()));
  if (!m.palette_alpha.empty())
    png_set_tRNS(png, info, m.palette_alpha.data(),
                 static_cast<int>(m.palette_alpha.size()), nullptr);
  if (!m.trns_colour.empty())
    png_set_tRNS(png, info, nullptr, 0, &trns);
  if (ancillary) {
    png_set_gAMA(png, info, 0.45455);
    png_set_pHYs(png, info, 2835, 2835, PNG_RESOLUTION_METER);
    png_set_text(png, info, &before, 1);
  }
  png_write_info(png, info);
  png_write_image(png, rows.data());
  if (ancillary) {
    png_set_tIME(png, info, &when);
    png_set_text(png, info, &after, 1);
  }
  png_write_end(png, ancillary ? info : nullptr);
  png_destroy_write_struct(&png, &info);
  return fclose(file) == 0;
}

// Entry i is (i, 255 - i, i / 2).
std::vector<png_color> ramp_palette(int entries) {
  std::vector<png_color> palette;
  for (int i = 0; i < entries; ++i)
    palette.push_back({static_cast<png_byte>(i), static_cast<png_byte>(255 - i),
                       static_cast<png_byte>(i / 2)});
  return palette;
}

const std::vector<png_color> two_colours = {{10, 20, 30}, {200, 100, 50}};
const std::vector<png_color> four_colours = {
    {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};

constexpr int kGrey = PNG_COLOR_TYPE_GRAY;
constexpr int kRgb = PNG_COLOR_TYPE_RGB;
constexpr int kPalette = PNG_COLOR_TYPE_PALETTE;
constexpr int kGreyAlpha = PNG_COLOR_TYPE_GRAY_ALPHA;
constexpr int kRgba = PNG_COLOR_TYPE_RGB_ALPHA;
constexpr int kPlain = PNG_INTERLACE_NONE;
constexpr int kAdam7 = PNG_INTERLACE_ADAM7;

const made_png made_pngs[] = {
    {"Grey1", kGrey, 1, kPlain, 3, 2, {1, 0, 1, 0, 1, 0},
     {255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0}},
    {"Grey1WithTrns", kGrey, 1, kPlain, 3, 1, {1, 0, 1},
     {255, 255, 255, 0, 0, 0, 255, 255, 255}, {}, {}, {1}},
    {"Grey2", kGrey, 2, kPlain, 4, 1, {0, 1, 2, 3},
     {0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255}},
    {"Grey4", kGrey, 4, kPlain, 5, 1, {0, 1, 7, 14, 15},
     {0, 0, 0, 17, 17, 17, 119, 119, 119, 238, 238, 238, 255, 255, 255}},
    {"Grey8", kGrey, 8, kPlain, 2, 2, {0, 1, 128, 255},
     {0, 0, 0, 1, 1, 1, 128, 128, 128, 255, 255, 255}},
    {"Grey16", kGrey, 16, kPlain, 5, 1, {0, 255, 256, 0x80ff, 65535},
     {0, 0, 0, 0, 0, 0, 1, 1, 1, 128, 128, 128, 255, 255, 255}},
    {"Grey16WithTrns", kGrey, 16, kPlain, 2, 1, {255, 65535},
     {0, 0, 0, 255, 255, 255}, {}, {}, {65535}},
    {"Rgb8", kRgb, 8, kPlain, 2, 2, {1, 2, 3, 250, 128, 0, 0, 0, 0, 255, 255, 255},
     {1, 2, 3, 250, 128, 0, 0, 0, 0, 255, 255, 255}},
    {"Rgb8WithTrns", kRgb, 8, kPlain, 2, 1, {250, 128, 0, 1, 2, 3},
     {250, 128, 0, 1, 2, 3}, {}, {}, {250, 128, 0}},
    {"Rgb16", kRgb, 16, kPlain, 2, 1, {255, 256, 65535, 0x1234, 0xabcd, 0x00ff},
     {0, 1, 255, 0x12, 0xab, 0}},
    {"Rgb16WithTrns", kRgb, 16, kPlain, 2, 1,
     {255, 256, 65535, 0x1234, 0xabcd, 0x00ff}, {0, 1, 255, 0x12, 0xab, 0}, {},
     {}, {255, 256, 65535}},
    {"Palette1", kPalette, 1, kPlain, 3, 1, {1, 0, 1},
     {200, 100, 50, 10, 20, 30, 200, 100, 50}, two_colours},
    {"Palette1WithTrns", kPalette, 1, kPlain, 3, 1, {1, 0, 1},
     {200, 100, 50, 10, 20, 30, 200, 100, 50}, two_colours, {0}},
    {"Palette2", kPalette, 2, kPlain, 5, 1, {3, 2, 1, 0, 3},
     {9, 9, 9, 0, 0, 255, 0, 255, 0, 255, 0, 0, 9, 9, 9}, four_colours},
    {"Palette2WithTrns", kPalette, 2, kPlain, 4, 1, {0, 1, 2, 3},
     {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9}, four_colours, {0, 128, 255, 0}},
    {"Palette4", kPalette, 4, kPlain, 3, 1, {0, 9, 15},
     {0, 255, 0, 9, 246, 4, 15, 240, 7}, ramp_palette(16)},
    {"Palette4WithTrns", kPalette, 4, kPlain, 3, 1, {0, 9, 15},
     {0, 255, 0, 9, 246, 4, 15, 240, 7}, ramp_palette(16),
     std::vector<uint8_t>(16, 0)},
    {"Palette8", kPalette, 8, kPlain, 3, 1, {7, 128, 255},
     {7, 248, 3, 128, 127, 64, 255, 0, 127}, ramp_palette(256)},
    {"Palette8WithTrns", kPalette, 8, kPlain, 3, 1, {7, 128, 255},
     {7, 248, 3, 128, 127, 64, 255, 0, 127}, ramp_palette(256),
     std::vector<uint8_t>(256, 0)},
    {"GreyAlpha8", kGreyAlpha, 8, kPlain, 3, 1, {0, 255, 77, 0, 255, 128},
     {0, 0, 0, 77, 77, 77, 255, 255, 255}},
    {"GreyAlpha16", kGreyAlpha, 16, kPlain, 3, 1,
     {65535, 0, 255, 65535, 0x8001, 0x1234},
     {255, 255, 255, 0, 0, 0, 128, 128, 128}},
    {"Rgba8", kRgba, 8, kPlain, 2, 1, {1, 2, 3, 0, 4, 5, 6, 255},
     {1, 2, 3, 4, 5, 6}},
    {"Rgba16", kRgba, 16, kPlain, 2, 1,
     {0xff00, 0x00ff, 0x1200, 0, 255, 65535, 256, 65535},
     {255, 0, 18, 0, 255, 1}},
    // 3 x 3 puts pixels in passes 1, 4, 5, 6 and 7.
    {"Grey4Adam7", kGrey, 4, kAdam7, 3, 3, {0, 1, 2, 3, 4, 5, 6, 7, 15},
     {0, 0, 0, 17, 17, 17, 34, 34, 34, 51, 51, 51, 68, 68, 68, 85, 85, 85,
      102, 102, 102, 119, 119, 119, 255, 255, 255}},
    {"Palette2WithTrnsAdam7", kPalette, 2, kAdam7, 3, 3,
     {0, 1, 2, 3, 0, 1, 2, 3, 0},
     {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9, 255, 0, 0, 0, 255, 0, 0, 0,
      255, 9, 9, 9, 255, 0, 0},
     four_colours, {0, 0, 0, 0}},
    {"Rgb16Adam7", kRgb, 16, kAdam7, 3, 3,
     {0x0100, 0x0200, 0x0300, 0x04ff, 0x05ff, 0x06ff, 0x0700, 0x0800, 0x0900,
      0x0a00, 0x0b00, 0x0c00, 0x0d00, 0x0e00, 0x0f00, 0x1000, 0x1100, 0x1200,
      0x1300, 0x1400, 0x1500, 0x1600, 0x1700, 0x1800, 0x19ff, 0x1aff, 0xffff},
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
      21, 22, 23, 24, 25, 26, 255}},
    {"GreyAlpha8Adam7", kGreyAlpha, 8, kAdam7, 3, 3,
     {10, 0, 20, 0, 30, 0, 40, 0, 50, 0, 60, 0, 70, 0, 80, 0, 90, 255},
     {10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40, 50, 50, 50, 60, 60, 60,
      70, 70, 70, 80, 80, 80, 90, 90, 90}},
};

void PrintTo(const made_png& m, std::ostream* os) { *os << m.name; }

class PngMadeFile : public testing::TestWithParam<made_png> {
 protected:
  scratch_dir dir;
};

TEST_P(PngMadeFile, DecodesToTheStoredColours) {
  const made_png& m = GetParam();
  const std::string path = dir.file("made.png");
  ASSERT_TRUE(write_with_libpng(path, m));
  const std::string bytes = read_file(path);
  const bool has_trns = !m.palette_alpha.empty() || !m.trns_colour.empty();
  ASSERT_EQ(find_chunk(bytes, "tRNS").type == "tRNS", has_trns);
  ASSERT_EQ(bytes.at(28), m.interlace);
  read_outcome r = read_capturing(path);
  ASSERT_NE(r.im, nullptr);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.im->width, m.width);
  EXPECT_EQ(r.im->height, m.height);
  EXPECT_EQ(r.im->channels, 3);
  EXPECT_EQ(pixels_of(r.im.get()), m.expected);
}

TEST_P(PngMadeFile, AncillaryChunksChangeNothing) {
  const made_png& m = GetParam();
  const std::string path = dir.file("ancillary.png");
  ASSERT_TRUE(write_with_libpng(path, m, true));
  std::vector<std::string> types;
  for (const chunk& c : chunks_of(read_file(path)))
    types.push_back(c.type);
  // Proof that the chunks are really there, on both sides of the data.
  ASSERT_NE(std::find(types.begin(), types.end(), "gAMA"), types.end());
  ASSERT_NE(std::find(types.begin(), types.end(), "pHYs"), types.end());
  ASSERT_EQ(types.rbegin()[1], "tEXt");
  ASSERT_EQ(types.rbegin()[2], "tIME");
  read_outcome r = read_capturing(path);
  ASSERT_NE(r.im, nullptr);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(pixels_of(r.im.get()), m.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PngMadeFile, testing::ValuesIn(made_pngs), case_name);

// ---------------------------------------------------------------------------
// Files the reader must refuse, and how loudly.

std::string suite_bytes(const char* file) {
  return read_file(test_data(std::string("pngsuite/") + file));
}

// A file to refuse: its bytes, and "" when nothing may be printed or else
// a piece of the libpng line that must be printed.
struct refused_file {
  const char* name;
  std::function<std::string()> bytes;
  const char* libpng_says;
};

const refused_file refused_files[] = {
    {"EmptyFile", [] { return std::string(); }, ""},
    {"SevenBytesOfTheSignature", [] { return png_signature.substr(0, 7); }, ""},
    {"TextFile", [] { return std::string("P3\n1 1\n255\n0 0 0\n"); }, ""},
    {"SignatureWithALetterChanged",
     [] { return "\x89PNH" + suite_bytes("basn2c08.png").substr(4); }, ""},
    {"SignatureAlone", [] { return png_signature; },
     "libpng error: Read Error\n"},
    {"CutOffAfterTheLastIdat",
     [] {
       std::string b = suite_bytes("basn2c08.png");
       return b.substr(0, find_chunk(b, "IEND").start);
     },
     "Read Error"},
    {"CutOffInsideTheImageData",
     [] {
       std::string b = suite_bytes("basn2c08.png");
       const chunk idat = find_chunk(b, "IDAT");
       return b.substr(0, idat.start + 8 + idat.data.size() / 2);
     },
     "Read Error"},
    {"IhdrCrcBroken",
     [] {
       std::string b = suite_bytes("basn2c08.png");
       b[19] ^= 1;  // the low byte of the width
       return b;
     },
     "libpng error: IHDR: CRC error\n"},
    {"IhdrBitDepthRefused",
     [] {
       std::string b = suite_bytes("basn2c08.png");
       b[24] = 3;
       reseal_chunk(&b, 8);
       return b;
     },
     "libpng error: Invalid IHDR data\n"},
    {"IhdrWidthZero",
     [] {
       std::string b = suite_bytes("basn2c08.png");
       b.replace(16, 4, std::string(4, '\0'));
       reseal_chunk(&b, 8);
       return b;
     },
     "libpng error: Invalid IHDR data\n"},
    {"PlteCrcBroken",
     [] {
       std::string b = suite_bytes("basn3p08.png");
       flip_crc(&b, "PLTE");
       return b;
     },
     "libpng error: PLTE: CRC error\n"},
    {"IdatCrcBroken",
     [] {
       std::string b = suite_bytes("basn2c08.png");
       flip_crc(&b, "IDAT");
       return b;
     },
     "libpng error: IDAT: CRC error\n"},
};

// True when text is whole lines, each from libpng's default handlers.
bool only_libpng_lines(const std::string& text) {
  if (!text.ends_with("\n"))
    return false;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1)
    if (text.compare(at, 7, "libpng ") != 0)
      return false;
  return true;
}

void PrintTo(const refused_file& f, std::ostream* os) { *os << f.name; }

class PngRefusedFile : public testing::TestWithParam<refused_file> {};

TEST_P(PngRefusedFile, GivesNullAndOnlyLibpngsLine) {
  const refused_file& f = GetParam();
  scratch_dir dir;
  const std::string path = dir.file("refused.png");
  write_file(path, f.bytes());
  read_outcome r = read_capturing(path);
  EXPECT_EQ(r.im, nullptr);
  const std::string says = f.libpng_says;
  if (says.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    EXPECT_TRUE(only_libpng_lines(r.err)) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, PngRefusedFile, testing::ValuesIn(refused_files), case_name);

TEST(PngReader, MissingPathGivesNullSilently) {
  scratch_dir dir;
  read_outcome r = read_capturing(dir.file("absent.png"));
  EXPECT_EQ(r.im, nullptr);
  EXPECT_EQ(r.err, "");
}

TEST(PngReader, FolderGivesNullSilently) {
  scratch_dir dir;
  read_outcome r = read_capturing(dir.path());
  EXPECT_EQ(r.im, nullptr);
  EXPECT_EQ(r.err, "");
}

// libpng's tolerance is left as it is: a broken ancillary chunk is only
// warned about and dropped.
TEST(PngReader, AncillaryCrcErrorIsAWarningAndTheImageStands) {
  scratch_dir dir;
  std::string b = suite_bytes("basn2c08.png");
  image_ptr intact = read_png(test_data("pngsuite/basn2c08.png").c_str());
  flip_crc(&b, "gAMA");
  write_file(dir.file("gama.png"), b);
  read_outcome r = read_capturing(dir.file("gama.png"));
  ASSERT_NE(r.im, nullptr);
  EXPECT_EQ(r.err, "libpng warning: gAMA: CRC error\n");
  EXPECT_EQ(pixels_of(r.im.get()), pixels_of(intact.get()));
}

// ---------------------------------------------------------------------------
// The writer.

// An image whose every byte differs from its neighbours, so that a lost,
// repeated or shifted byte shows.
image_ptr noisy_rgb(int64_t width, int64_t height, uint32_t seed) {
  image_ptr im = image_new(width, height, 3);
  uint32_t state = seed;
  for (int64_t i = 0; i < width * height * 3; ++i) {
    state = state * 1664525u + 1013904223u;
    im->pixels[i] = static_cast<uint8_t>(state >> 24);
  }
  return im;
}

struct size_case {
  int64_t width;
  int64_t height;
};

void PrintTo(const size_case& s, std::ostream* os) {
  *os << s.width << " x " << s.height;
}

class PngWriterSize : public testing::TestWithParam<size_case> {
 protected:
  scratch_dir dir;
};

TEST_P(PngWriterSize, ReadsBackByteForByteAndLeavesTheInputAlone) {
  const size_case s = GetParam();
  image_ptr im = noisy_rgb(s.width, s.height, 7);
  const std::vector<uint8_t> before = pixels_of(im.get());
  const std::string path = dir.file("out.png");
  testing::internal::CaptureStderr();
  EXPECT_EQ(write_png(im.get(), path.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(im->width, s.width);
  EXPECT_EQ(im->height, s.height);
  EXPECT_EQ(im->channels, 3);
  EXPECT_EQ(pixels_of(im.get()), before);

  image_ptr back = read_png(path.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->width, s.width);
  EXPECT_EQ(back->height, s.height);
  EXPECT_EQ(pixels_of(back.get()), before);
}

TEST_P(PngWriterSize, WritesOnlyHeaderDataAndEnd) {
  const size_case s = GetParam();
  image_ptr im = noisy_rgb(s.width, s.height, 11);
  const std::string path = dir.file("out.png");
  ASSERT_EQ(write_png(im.get(), path.c_str()), 0);
  const std::string bytes = read_file(path);
  ASSERT_TRUE(bytes.starts_with(png_signature));
  const std::vector<chunk> list = chunks_of(bytes);
  ASSERT_GE(list.size(), 3u);

  std::string sequence;
  for (const chunk& c : list)
    sequence += c.type + " ";
  EXPECT_EQ(list.front().type, "IHDR") << sequence;
  for (size_t i = 1; i + 1 < list.size(); ++i)
    EXPECT_EQ(list[i].type, "IDAT") << sequence;
  EXPECT_EQ(list.back().type, "IEND") << sequence;
  EXPECT_EQ(list.back().data, "");
  const chunk& iend = list.back();
  EXPECT_EQ(iend.start + 12, bytes.size()) << "bytes after IEND";

  const std::string& ihdr = list.front().data;
  ASSERT_EQ(ihdr.size(), 13u);
  EXPECT_EQ(be32(ihdr, 0), s.width);
  EXPECT_EQ(be32(ihdr, 4), s.height);
  EXPECT_EQ(ihdr.substr(8), std::string("\x08\x02\x00\x00\x00", 5))
      << "bit depth 8, colour type 2, compression 0, filter 0, interlace 0";

  // zlib marks a stream deflated at levels 7 to 9 with the top bits of its
  // second byte set.
  EXPECT_EQ(static_cast<uint8_t>(list[1].data.at(1)) >> 6, 3);
}

// The two steps of write_png, taken apart: the same file, and the writes
// account for every byte of it.
TEST_P(PngWriterSize, EncodedThenStoredIsTheSameFile) {
  const size_case s = GetParam();
  image_ptr im = noisy_rgb(s.width, s.height, 13);
  const std::string whole = dir.file("whole.png");
  ASSERT_EQ(write_png(im.get(), whole.c_str()), 0);

  const encoded_png png = encode_png(im.get());
  EXPECT_TRUE(png.opens_file);
  EXPECT_TRUE(png.complete);
  EXPECT_FALSE(png.out_of_memory);
  EXPECT_FALSE(png.cancelled);
  EXPECT_TRUE(png.messages.empty());
  std::string bytes;
  for (const std::vector<uint8_t>& block : png.blocks)
    bytes.append(block.begin(), block.end());
  size_t written = 0;
  for (size_t length : png.writes)
    written += length;
  EXPECT_EQ(written, bytes.size());
  EXPECT_EQ(bytes, read_file(whole));

  const std::string stored = dir.file("stored.png");
  testing::internal::CaptureStderr();
  EXPECT_EQ(store_png(png, stored.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read_file(stored), read_file(whole));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PngWriterSize,
    testing::Values(size_case{1, 1}, size_case{2, 3}, size_case{7, 5},
                    size_case{1, 300}, size_case{301, 1},
                    size_case{160, 120}),
    [](const testing::TestParamInfo<size_case>& info) {
      return std::to_string(info.param.width) + "x" +
             std::to_string(info.param.height);
    });

TEST(PngWriter, NoisyImageNeedsMoreThanOneIdat) {
  scratch_dir dir;
  image_ptr im = noisy_rgb(160, 120, 3);
  ASSERT_EQ(write_png(im.get(), dir.file("out.png").c_str()), 0);
  std::vector<chunk> list = chunks_of(read_file(dir.file("out.png")));
  EXPECT_GT(std::count_if(list.begin(), list.end(),
                          [](const chunk& c) { return c.type == "IDAT"; }),
            1);
}

TEST(PngWriter, PathInMissingFolderFailsSilentlyAndMakesNothing) {
  scratch_dir dir;
  const std::string path = dir.file("no-such-folder/out.png");
  image_ptr im = solid_rgb(2, 2, 1, 2, 3);
  testing::internal::CaptureStderr();
  EXPECT_EQ(write_png(im.get(), path.c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(std::filesystem::exists(dir.file("no-such-folder")));
}

TEST(PngWriter, ExistingFileIsReplacedWhole) {
  scratch_dir dir;
  image_ptr im = solid_rgb(3, 2, 40, 50, 60);
  ASSERT_EQ(write_png(im.get(), dir.file("fresh.png").c_str()), 0);
  // Longer than the new PNG, so left-over bytes would show.
  write_file(dir.file("old.png"), std::string(100000, 'x'));
  ASSERT_EQ(write_png(im.get(), dir.file("old.png").c_str()), 0);
  EXPECT_EQ(read_file(dir.file("old.png")), read_file(dir.file("fresh.png")));
}

// What others may have planted at the name: the writer refuses it before
// libpng is reached, so nothing is printed, and leaves it as it was.
TEST(PngWriter, PlantedNamesAreRefusedSilentlyAndLeftAsTheyWere) {
  scratch_dir dir;
  image_ptr im = solid_rgb(2, 2, 1, 2, 3);
  write_file(dir.file("precious.txt"), "precious");
  std::filesystem::create_symlink("precious.txt", dir.file("link.png"));
  std::filesystem::create_symlink("made.txt", dir.file("dangling.png"));
  ASSERT_EQ(mkfifo(dir.file("fifo.png").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("folder.png"));
  write_file(dir.file("locked.png"), "another run's");
  const int holder = open(dir.file("locked.png").c_str(), O_RDONLY);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  for (const char* name :
       {"link.png", "dangling.png", "fifo.png", "folder.png", "locked.png"}) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_png(im.get(), dir.file(name).c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  close(holder);
  EXPECT_EQ(read_file(dir.file("precious.txt")), "precious");
  EXPECT_FALSE(std::filesystem::exists(dir.file("made.txt")));
  EXPECT_TRUE(std::filesystem::is_fifo(dir.file("fifo.png")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("folder.png")));
  EXPECT_EQ(read_file(dir.file("locked.png")), "another run's");
  // Once the lock is gone the same file is written.
  EXPECT_EQ(write_png(im.get(), dir.file("locked.png").c_str()), 0);
  EXPECT_TRUE(read_file(dir.file("locked.png")).starts_with(png_signature));
}

// libpng's limit of a million pixels a row holds for writing too: it warns
// and refuses the header after the file was opened, which stays empty.
TEST(PngWriter, RefusedHeaderPrintsLibpngsLinesAndLeavesAnEmptyFile) {
  scratch_dir dir;
  image_ptr im = image_new(1000001, 1, 3);
  const std::string libpng_lines =
      "libpng warning: Image width exceeds user limit in IHDR\n"
      "libpng error: Invalid IHDR data\n";
  testing::internal::CaptureStderr();
  EXPECT_EQ(write_png(im.get(), dir.file("wide.png").c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), libpng_lines);
  ASSERT_TRUE(std::filesystem::exists(dir.file("wide.png")));
  EXPECT_EQ(std::filesystem::file_size(dir.file("wide.png")), 0u);

  // Encoding prints nothing and keeps the lines for the file's moment.
  testing::internal::CaptureStderr();
  const encoded_png png = encode_png(im.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(png.opens_file);
  EXPECT_FALSE(png.complete);
  EXPECT_EQ(png.messages_before_file, 0u);
  ASSERT_EQ(png.messages.size(), 2u);
  EXPECT_FALSE(png.messages[0].error);
  EXPECT_TRUE(png.messages[1].error);
  EXPECT_TRUE(png.writes.empty());

  testing::internal::CaptureStderr();
  EXPECT_EQ(store_png(png, dir.file("again.png").c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), libpng_lines);
  EXPECT_EQ(std::filesystem::file_size(dir.file("again.png")), 0u);

  // libpng never got to the header when the file could not be opened.
  testing::internal::CaptureStderr();
  EXPECT_EQ(store_png(png, dir.file("missing/wide.png").c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(write_png(im.get(), dir.file("missing/wide.png").c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PngWriter, CancelledEncodingIsNeverStored) {
  scratch_dir dir;
  image_ptr im = noisy_rgb(40, 30, 17);
  const std::atomic<bool> cancel{true};
  const encoded_png png = encode_png(im.get(), &cancel);
  EXPECT_TRUE(png.cancelled);
  EXPECT_FALSE(png.complete);
  testing::internal::CaptureStderr();
  EXPECT_EQ(store_png(png, dir.file("out.png").c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));

  const std::atomic<bool> go_on{false};
  EXPECT_TRUE(encode_png(im.get(), &go_on).complete);
}

// A file-size limit makes the write fail part-way. The child process takes
// the limit, so the test process keeps its own.
TEST(PngWriter, WriteFailingPartWayReportsAndLeavesThePartialFile) {
  constexpr rlim_t kLimit = 100;
  scratch_dir dir;
  const std::string path = dir.file("partial.png");
  const std::string err_path = dir.file("stderr");
  image_ptr im = noisy_rgb(64, 64, 5);

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || dup2(err, 2) < 0)
      _exit(126);
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{kLimit, kLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
      _exit(125);
    _exit(write_png(im.get(), path.c_str()));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(read_file(err_path), "libpng error: Write Error\n");
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), kLimit);
  EXPECT_TRUE(read_file(path).starts_with(png_signature));
}

}  // namespace
