// The foreground and its outline as bit rows, against make_mask and
// detect_edges on the same pixels: every width around the sixteen pixels
// the vector code takes a step and the 64 of a word, colours that differ
// from the background in one channel only, and masks of every density.

#include "levels/bit_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "grid/foreground_bits.h"
#include "levels/mask.h"
#include "test_support.h"

namespace {

// A row of a byte mask as bits, packed alone by gridmere-count's own
// stage: a row is never turned over the diagonal.
std::vector<uint64_t> packed_row(const image* mask, int64_t y) {
  const foreground_bits bits =
      pack_foreground(mask->pixels + y * mask->width, mask->width, 1);
  EXPECT_FALSE(bits.turned);
  return std::vector<uint64_t>(bits.row(0), bits.row(0) + bits.words);
}

// A picture of runs and single pixels in the background colour, colours
// one channel away from it and others, so that every mix of sixteen
// pixels comes up.
image_ptr mixed_rgb(int64_t width, int64_t height, const uint8_t bg[3],
                    uint32_t seed) {
  std::mt19937 random(seed);
  image_ptr im = image_new(width, height, 3);
  uint8_t colour[3] = {bg[0], bg[1], bg[2]};
  for (int64_t i = 0; i < width * height; ++i) {
    if (random() % 7 == 0) {
      memcpy(colour, bg, 3);
      switch (random() % 4) {
        case 0: break;  // background
        case 1: colour[random() % 3] ^= static_cast<uint8_t>(1 << random() % 8); break;
        case 2: colour[random() % 3] = static_cast<uint8_t>(random()); break;
        default:
          for (uint8_t& c : colour)
            c = static_cast<uint8_t>(random());
      }
    }
    memcpy(im->pixels + 3 * i, colour, 3);
  }
  return im;
}

const int64_t widths[] = {1, 2, 3, 15, 16, 17, 31, 32, 33, 47, 48, 63,
                          64, 65, 127, 128, 129, 200, 1000};

TEST(MaskRowBits, IsMakeMaskPacked) {
  uint32_t seed = 1;
  for (const uint8_t bg0 : {0, 255, 37}) {
    const uint8_t bg[3] = {bg0, static_cast<uint8_t>(255 - bg0), 200};
    for (int64_t width : widths) {
      SCOPED_TRACE("width " + std::to_string(width) + ", background " +
                   std::to_string(bg0));
      const image_ptr rgb = mixed_rgb(width, 8, bg, ++seed);
      const image_ptr mask = make_mask(rgb.get(), bg);
      // Padding words that hold garbage before the call must come out clear.
      std::vector<uint64_t> bits(row_words(width), ~uint64_t{0});
      for (int64_t y = 0; y < 8; ++y) {
        mask_row_bits(rgb->pixels + 3 * y * width, width, bg, bits.data());
        EXPECT_EQ(bits, packed_row(mask.get(), y)) << "row " << y;
      }
    }
  }
}

TEST(MaskRowBits, WholeRunsOfEitherKind) {
  const uint8_t white[3] = {255, 255, 255};
  for (int64_t width : widths) {
    SCOPED_TRACE(width);
    std::vector<uint64_t> bits(row_words(width));
    mask_row_bits(solid_rgb(width, 1, 255, 255, 255)->pixels, width, white,
                  bits.data());
    EXPECT_EQ(bits, std::vector<uint64_t>(row_words(width), 0));
    mask_row_bits(solid_rgb(width, 1, 255, 254, 255)->pixels, width, white,
                  bits.data());
    const image_ptr all = image_new(width, 1, 1);  // all foreground
    EXPECT_EQ(bits, packed_row(all.get(), 0));
  }
}

TEST(RowWords, RoundsUpToWholeWords) {
  EXPECT_EQ(row_words(1), 1);
  EXPECT_EQ(row_words(64), 1);
  EXPECT_EQ(row_words(65), 2);
  EXPECT_EQ(row_words(128), 2);
  EXPECT_EQ(row_words(1000000), 15625);
}

// Every width around the eight pixels of a copy and the 64 of a word,
// random bits: bit by bit, and nothing written past the width.
TEST(UnpackRowBits, OneByteABit) {
  std::mt19937_64 random(5);
  for (int64_t width = 1; width <= 200; ++width) {
    std::vector<uint64_t> bits(static_cast<size_t>(row_words(width)));
    for (uint64_t& w : bits)
      w = random();
    if (width % 64)
      bits.back() &= (uint64_t{1} << (width % 64)) - 1;
    std::vector<uint8_t> out(static_cast<size_t>(width) + 1, 9);
    unpack_row_bits(bits.data(), width, out.data());
    for (int64_t x = 0; x < width; ++x)
      ASSERT_EQ(out[x], (bits[x / 64] >> (x % 64)) & 1) << width << ", " << x;
    EXPECT_EQ(out[width], 9) << width;
  }
}

// detect_edges of the whole mask against edge_row_bits row by row.
void expect_outline_of(const image* mask) {
  const int64_t w = mask->width, h = mask->height;
  const image_ptr edges = detect_edges(mask);
  std::vector<std::vector<uint64_t>> rows;
  for (int64_t y = 0; y < h; ++y)
    rows.push_back(packed_row(mask, y));
  std::vector<uint64_t> out(row_words(w));
  for (int64_t y = 0; y < h; ++y) {
    edge_row_bits(y > 0 ? rows[y - 1].data() : nullptr, rows[y].data(),
                  y + 1 < h ? rows[y + 1].data() : nullptr, w, out.data());
    ASSERT_EQ(out, packed_row(edges.get(), y))
        << "row " << y << " of " << w << " x " << h;
  }
}

TEST(EdgeRowBits, IsDetectEdgesOnEveryRow) {
  uint32_t seed = 100;
  for (int64_t width : widths)
    for (int64_t height : {1, 2, 3, 9})
      for (double density : {0.1, 0.5, 0.9, 1.0})
        expect_outline_of(random_mask(width, height, density, ++seed).get());
}

// The edge cases of the rule itself, as detect_edges' tests draw them.
TEST(EdgeRowBits, BorderNeighboursNeverCount) {
  expect_outline_of(mask_from_text({"F"}).get());
  expect_outline_of(mask_from_text({"FFF", "FFF", "FF."}).get());
  expect_outline_of(mask_from_text({"FFF..", "FFF..", "FFF..", ".....", "....."}).get());
  expect_outline_of(mask_from_text({"F.F.F.F"}).get());
  expect_outline_of(mask_from_text({"F", ".", "F", "F"}).get());
  // The last pixel of a word and the first of the next are neighbours.
  expect_outline_of(mask_from_text({std::string(63, '.') + "FF" + std::string(63, '.')}).get());
  expect_outline_of(mask_from_text({std::string(64, 'F') + ".", std::string(65, 'F')}).get());
}

}  // namespace
