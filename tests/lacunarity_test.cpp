// Gliding-box lacunarity: worked by hand on a filled square, a single
// pixel and a checkerboard, and against every box added up pixel by pixel.
#include "grid/lacunarity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "grid/foreground_bits.h"
#include "util/wide_sum.h"
#include "test_support.h"

namespace {

using text = std::vector<std::string>;

std::vector<double> lacunarity_of(const text& rows,
                                  const std::vector<int64_t>& sides,
                                  int32_t workers = 1) {
  image_ptr mask = mask_from_text(rows);
  return lacunarity(pack_foreground(mask->pixels, mask->width, mask->height),
                    sides, workers);
}

struct hand_case {
  const char* name;
  text mask;
  std::vector<int64_t> sides;
  std::vector<double> lambda;  // NAN where none is defined
};

void PrintTo(const hand_case& c, std::ostream* os) { *os << c.name; }

class ByHand : public ::testing::TestWithParam<hand_case> {};

TEST_P(ByHand, MatchesTheWorkedValues) {
  const hand_case& c = GetParam();
  const std::vector<double> got = lacunarity_of(c.mask, c.sides);
  ASSERT_EQ(got.size(), c.lambda.size());
  for (size_t k = 0; k < got.size(); ++k) {
    if (std::isnan(c.lambda[k]))
      EXPECT_TRUE(std::isnan(got[k])) << "side " << c.sides[k];
    else
      EXPECT_DOUBLE_EQ(got[k], c.lambda[k]) << "side " << c.sides[k];
  }
}

const text filled = {"FFFFF", "FFFFF", "FFFFF", "FFFFF", "FFFFF"};
const text centre = {".....", ".....", "..F..", ".....", "....."};
const text corner = {"F...", "....", "....", "...."};
const text checkerboard = {"F.F.", ".F.F", "F.F.", ".F.F"};

const hand_case hand_cases[] = {
    // Every box is full: M = s^2 everywhere.
    {"FilledSquareIsOne", filled, {1, 2, 3, 4, 5}, {1, 1, 1, 1, 1}},
    // One pixel in n positions, k of which hold it: M is 0 or 1, so
    // Lambda = (k / n) / (k / n)^2 = n / k.
    {"CentrePixel", centre, {1, 2, 3, 4, 5}, {25, 16.0 / 4, 1, 4.0 / 4, 1}},
    {"CornerPixel", corner, {1, 2, 3, 4}, {16, 9, 4, 1}},
    // Side 1: M is 0 or 1, half of each: 0.5 / 0.25. Even sides hold
    // s^2 / 2 wherever they lie. Side 3 holds 5 or 4, two boxes each:
    // (25 + 16) / 2 over 4.5^2.
    {"Checkerboard", checkerboard, {1, 2, 3, 4}, {2, 1, 82.0 / 81, 1}},
    {"SideBeyondThePictureIsNan", corner, {5, 100}, {NAN, NAN}},
    {"WiderThanHighStopsAtTheHeight", {"F.F.F.", "FFFFFF"}, {2, 3}, {1, NAN}},
    {"EmptyIsNan", {"...", "..."}, {1, 2}, {NAN, NAN}},
};

INSTANTIATE_TEST_SUITE_P(
    Lacunarity, ByHand, ::testing::ValuesIn(hand_cases), case_name);

TEST(Lacunarity, EveryBoxAddedUpByHand) {
  std::mt19937 bits(7);
  for (auto [w, h, density] : std::vector<std::tuple<int64_t, int64_t, double>>{
           {13, 10, 0.3}, {70, 9, 0.05}, {3, 40, 0.5}, {129, 5, 0.9},
           {5, 129, 0.3}, {1, 90, 0.5}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    image_ptr mask = random_mask(w, h, density, bits);
    std::vector<int64_t> sides;
    for (int64_t s = 1; s <= std::max(w, h) + 1; ++s)
      sides.push_back(s);
    const foreground_bits packed = pack_foreground(mask->pixels, w, h);
    const std::vector<double> one = lacunarity(packed, sides, 1);
    const std::vector<double> many = lacunarity(packed, sides, 5);
    for (size_t k = 0; k < sides.size(); ++k) {
      const double want = brute_lacunarity(mask.get(), sides[k]);
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(one[k])) << "side " << sides[k];
      } else {
        EXPECT_DOUBLE_EQ(one[k], want) << "side " << sides[k];
      }
      EXPECT_EQ(std::isnan(many[k]), std::isnan(one[k]));
      if (!std::isnan(one[k])) {
        EXPECT_EQ(many[k], one[k]) << "side " << sides[k];
      }
    }
  }
}

// lacunarity_sums of packed at side s equal want, on one thread and on
// several.
void expect_sums(const foreground_bits& packed, int64_t s,
                 const gliding_sums& want) {
  for (int32_t workers : {1, 3, 4}) {
    const gliding_sums got = lacunarity_sums(packed, s, workers);
    EXPECT_TRUE(got.sum == want.sum) << "side " << s << ", " << workers;
    EXPECT_TRUE(got.squares == want.squares) << "side " << s << ", " << workers;
  }
}

// The exact sums behind Lambda, against every box added up one pixel at
// a time, on rows long enough for the vector steps, their chunks and the
// stretches that change nothing: blank bands, a dense band, sparse dots.
TEST(Lacunarity, SumsAreEveryBoxAddedUp) {
  const int64_t w = 301, h = 40;
  image_ptr mask = random_mask(w, h, 0.02, 21);
  for (int64_t y = 10; y < 16; ++y)
    for (int64_t x = 0; x < w; ++x)
      mask->pixels[y * w + x] = (x * 7 + y) % 5 ? 0 : 255;
  for (int64_t y = 20; y < 30; ++y)
    for (int64_t x = 0; x < w; ++x)
      mask->pixels[y * w + x] = 255;
  const foreground_bits packed = pack_foreground(mask->pixels, w, h);
  for (int64_t s : {1, 2, 3, 7, 8, 9, 16, 31, 40})
    expect_sums(packed, s, brute_gliding_sums(mask.get(), s));
}

// Rows of boxes whose masses fit 16 bits go sixteen positions a step:
// against every box added up, at widths around sixteen positions and at
// the sides where the masses, and the squares added up before widening,
// come nearest their limits (nearly full boxes of 128, 181 and 182, the
// first side past the 16-bit rows).
TEST(Lacunarity, SixteenPositionStepsHoldEveryMass) {
  struct sums_case {
    int64_t width, height;
    double density;
    std::vector<int64_t> sides;
  };
  const sums_case cases[] = {
      {16, 20, 0.5, {1, 2, 3, 15, 16}},
      {17, 20, 0.5, {1, 2, 3, 16, 17}},
      {18, 20, 0.5, {2, 3, 17}},
      {33, 20, 0.5, {2, 16, 17, 18}},
      {47, 6, 0.5, {2, 3, 5}},
      {428, 130, 0.995, {127, 128, 129}},
      {229, 184, 0.999, {180, 181, 182}},
      {250, 183, 1.0, {181, 182}},
  };
  for (const sums_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    image_ptr mask = random_mask(c.width, c.height, c.density, 5);
    const foreground_bits packed =
        pack_foreground(mask->pixels, c.width, c.height);
    for (int64_t s : c.sides)
      expect_sums(packed, s, brute_gliding_sums(mask.get(), s));
  }
}

// Boxes of a picture filled but for every odd column of its first row
// hold s^2 less the odd columns they take in that row: sums counted from
// that, at sides whose masses, added up along a long row, pass 32 bits
// many times over and whose squares pass 64 bits. Odd sides change M at
// every step; wholly filled pictures change it at none.
TEST(Lacunarity, NearlyFilledPicturesHoldTheLargestMasses) {
  struct filled_case {
    int64_t width, height, side;
    bool holes;
  };
  const filled_case cases[] = {
      {11000, 3002, 2999, true}, {11000, 3002, 3000, false},
      {4000, 1003, 1001, true},  {70000, 300, 255, true},
      {70000, 300, 181, true},   {70000, 300, 256, false},
      {70000, 300, 181, false},  {2000, 200, 150, true},
  };
  for (const filled_case& c : cases) {
    const int64_t w = c.width, h = c.height, s = c.side;
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " side " +
                 std::to_string(s));
    foreground_bits bits = clear_foreground(w, h);
    std::vector<uint64_t> row(static_cast<size_t>((w + 63) / 64), ~0ull);
    if (w % 64)
      row.back() = (uint64_t{1} << (w % 64)) - 1;
    for (int64_t y = 0; y < h; ++y) {
      std::vector<uint64_t> put = row;
      if (y == 0 && c.holes)
        for (uint64_t& word : put)
          word &= 0x5555555555555555ull;
      put_foreground_row(&bits, y, put.data());
    }
    gliding_sums want;
    for (int64_t y = 0; y + s <= h; ++y)
      for (int64_t x = 0; x + s <= w; ++x) {
        const int64_t odd = y == 0 && c.holes ? (x + s) / 2 - x / 2 : 0;
        const wide_sum m = static_cast<wide_sum>(s * s - odd);
        want.sum += m;
        want.squares += m * m;
      }
    expect_sums(bits, s, want);
  }
}

// A picture large enough for the table and the boxes to be shared out
// among threads: the same values, bit for bit.
TEST(Lacunarity, ThreadsShareLargePicturesExactly) {
  const int64_t w = 1100, h = 1000;
  image_ptr mask = random_mask(w, h, 0.1, 12);
  const foreground_bits packed = pack_foreground(mask->pixels, w, h);
  const std::vector<int64_t> sides = {1, 2, 17, 256, 999, 1000};
  const std::vector<double> one = lacunarity(packed, sides, 1);
  for (int32_t workers : {3, 16}) {
    const std::vector<double> many = lacunarity(packed, sides, workers);
    for (size_t k = 0; k < sides.size(); ++k)
      EXPECT_EQ(many[k], one[k]) << sides[k];
  }
}

// The ratio that 2-D and 3-D share: positions times the squares over the
// sum squared, NaN without foreground, exact where the values are.
TEST(LacunarityRatio, PositionsTimesSquaresOverTheSumSquared) {
  EXPECT_TRUE(std::isnan(lacunarity_ratio(0, 0, {3, 4})));
  EXPECT_TRUE(std::isnan(lacunarity_ratio(0, 0, {3, 4, 5})));
  // Four positions, one box of 2 and three empty: 4 * 4 / 2^2.
  EXPECT_EQ(lacunarity_ratio(2, 4, {2, 2}), 4);
  EXPECT_EQ(lacunarity_ratio(2, 4, {1, 2, 2}), 4);
  // Every box the same: 1.
  EXPECT_EQ(lacunarity_ratio(6 * 5, 6 * 25, {2, 3}), 1);
  // Sums past 64 bits.
  const wide_sum big = wide_sum{1} << 70;
  EXPECT_EQ(lacunarity_ratio(big, big * 2, {1}), std::ldexp(2.0, -70));
}

}  // namespace
