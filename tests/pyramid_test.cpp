// The pyramid: padding, the halving of a mask level by level and the
// counts of every level, against the padded square and box by box.
#include "levels/pyramid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using text = std::vector<std::string>;

// Walks the list from its head and returns null when no entry has that level, so a caller that
// dereferences the result must ask for a level the pyramid holds. The list keeps ownership; the
// pointer is good only while the list lives.
const scale* level_of(const scale* list, int32_t level) {
  const scale* s = list;
  while (s && s->level != level)
    s = s->next.get();
  return s;
}

// ---- roundup2

struct roundup_case {
  // Signed, so that the cases can go below zero: everything up to 1 gives 1, which is 2^0.
  int64_t n;
  int64_t expected;
};

TEST(Roundup2, SmallestPowerOfTwoNotBelow) {
  // The neighbours of a power matter most: 3 goes up to 4, 4 stays, 5 goes up to 8. The last case,
  // 2^31 + 1 to 2^32, fails if any step of the rounding is done in 32 bits.
  const roundup_case cases[] = {
      {LLONG_MIN, 1}, {-5, 1},       {0, 1},    {1, 1},    {2, 2},
      {3, 4},         {4, 4},        {5, 8},    {1000, 1024}, {1024, 1024},
      {(int64_t{1} << 31) + 1, int64_t{1} << 32},
  };
  for (const roundup_case& c : cases)
    EXPECT_EQ(roundup2(c.n), c.expected) << "n = " << c.n;
}

// ---- pad_square

TEST(PadSquare, PlacesMaskTopLeftOnBackground) {
  // The longer side decides: 5 goes up to 8, so the result is 8 x 8, with five columns added on
  // the right and three rows below.
  image_ptr in = mask_from_text({"F.F", ".F.", "FFF", "...", "F.."});  // 3 x 5
  image_ptr out = pad_square(in.get());
  EXPECT_EQ(out->channels, 1);
  EXPECT_EQ(mask_to_text(out.get()),
            (text{"F.F.....", ".F......", "FFF.....", "........", "F.......",
                  "........", "........", "........"}));
  // The source must come out as it went in, since pad_square is handed a borrowed pointer.
  EXPECT_EQ(mask_to_text(in.get()), (text{"F.F", ".F.", "FFF", "...", "F.."}));
}

TEST(PadSquare, WideMaskPadsToItsWidth) {
  // Here the width is the longer side: 5 goes up to 8 and the single row gains seven rows of
  // background.
  image_ptr out = pad_square(mask_from_text({"FFFFF"}).get());
  EXPECT_EQ(out->width, 8);
  EXPECT_EQ(out->height, 8);
}

TEST(PadSquare, PowerOfTwoSquareIsCopiedUnchanged) {
  image_ptr in = image_new(4, 4, 1);
  // Steps of 17 give sixteen different values from 0 to 255 (15 * 17 = 255), so a copy that forced
  // pixels to 0 or 255, or moved any of them, would not compare equal.
  for (int i = 0; i < 16; ++i)
    in->pixels[i] = static_cast<uint8_t>(i * 17);
  image_ptr out = pad_square(in.get());
  ASSERT_EQ(out->width, 4);
  ASSERT_EQ(out->height, 4);
  // Even with nothing to pad the result has a buffer of its own, so that either image can be freed
  // or changed without the other.
  EXPECT_NE(out->pixels, in->pixels);
  EXPECT_EQ(memcmp(out->pixels, in->pixels, 16), 0);
}

TEST(PadSquare, OnePixelStaysOnePixel) {
  // 1 is a power of two already, so no padding is added.
  image_ptr out = pad_square(mask_from_text({"F"}).get());
  EXPECT_EQ(mask_to_text(out.get()), text{"F"});
}

// ---- shrink

struct shrink_case {
  // The order is that of the pixels in a 2 x 2 image, row by row, which lets the test copy the
  // four bytes straight in.
  uint8_t sub[4];  // top left, top right, bottom left, bottom right
  uint8_t expected;
};

TEST(Shrink, BoxIsEmptyOnlyWhenAllFourSubpixelsAre255) {
  // One foreground subpixel is tried in each of the four places, so a shrink that skips one of
  // them fails. The 254 case fixes the rule for values in between: whatever is not 255 makes the
  // box occupied, and the box is written as 0, not as 254.
  const shrink_case cases[] = {
      {{255, 255, 255, 255}, 255}, {{255, 255, 255, 0}, 0},
      {{0, 255, 255, 255}, 0},     {{255, 0, 255, 255}, 0},
      {{255, 255, 0, 255}, 0},     {{0, 0, 0, 0}, 0},
      {{255, 255, 255, 254}, 0},
  };
  for (const shrink_case& c : cases) {
    image_ptr in = image_new(2, 2, 1);
    memcpy(in->pixels, c.sub, 4);
    image_ptr out = shrink(in.get());
    // The sizes are asserted first because the next check reads pixel 0.
    ASSERT_EQ(out->width, 1);
    ASSERT_EQ(out->height, 1);
    EXPECT_EQ(out->pixels[0], c.expected)
        << int{c.sub[0]} << " " << int{c.sub[1]} << " " << int{c.sub[2]}
        << " " << int{c.sub[3]};
  }
}

// The background beyond an odd side adds nothing, so the last box holds
// the one column or row there is.
struct odd_shrink_case {
  // Names the case in test output and says what is odd about its shape.
  const char* name;
  text in;
  text expected;
};

// GoogleTest finds this by argument type and calls it to show a parameter; without it a failure
// would print the struct's raw bytes.
void PrintTo(const odd_shrink_case& c, std::ostream* os) { *os << c.name; }

// The first case traced: 5 x 3 gives 3 x 2 boxes. Column 4 has no partner, so its rows 0 and 1
// make box (2,0) and its row 2 alone makes box (2,1); both hold foreground, as does box (0,0).
const odd_shrink_case odd_shrink_cases[] = {
    {"odd_last_column_and_row_make_boxes_of_their_own",
     {"F...F", ".....", "....F"}, {"F.F", "..F"}},
    {"odd_last_column_empty", {"...F.", "....."}, {".F."}},
    {"odd_last_row_empty", {"..", "..", ".."}, {".", "."}},
    {"odd_last_row_occupied", {"..", "..", ".F"}, {".", "F"}},
    {"one_pixel_stays_itself", {"F"}, {"F"}},
    {"one_background_pixel", {"."}, {"."}},
    {"row_of_three", {"..F"}, {".F"}},
    {"column_of_three", {".", ".", "F"}, {".", "F"}},
    {"row_of_two", {"F."}, {"F"}},
    {"column_of_two", {".", "."}, {"."}},
    {"corner_pixel_alone", {"...", "...", "..F"}, {"..", ".F"}},
};

class ShrinkOddCase : public testing::TestWithParam<odd_shrink_case> {};

TEST_P(ShrinkOddCase, HalvesRoundingUp) {
  const odd_shrink_case& c = GetParam();
  image_ptr in = mask_from_text(c.in);
  image_ptr out = shrink(in.get());
  // Adding one before the division rounds up: 5 gives 3, 4 gives 2, and 1 stays 1 instead of
  // vanishing.
  EXPECT_EQ(out->width, (in->width + 1) / 2);
  EXPECT_EQ(out->height, (in->height + 1) / 2);
  EXPECT_EQ(mask_to_text(out.get()), c.expected);
  EXPECT_EQ(mask_to_text(in.get()), c.in);
}

INSTANTIATE_TEST_SUITE_P(Masks, ShrinkOddCase, testing::ValuesIn(odd_shrink_cases),
                         case_name);

// Every odd side, against the padded square: the shrink of a mask is the
// top left corner of the shrink of its padding.
TEST(Shrink, IsTheCornerOfThePaddedShrink) {
  // A fixed seed makes the run repeatable. The generator is shared by all 81 sizes, so a mask
  // depends on those drawn before it.
  std::mt19937 random(9);
  // Sides 1 to 9 take in odd and even ones, the powers of two that need no padding when square,
  // and 9, which pads to 16.
  for (int64_t h = 1; h <= 9; ++h)
    for (int64_t w = 1; w <= 9; ++w) {
      SCOPED_TRACE(testing::Message() << w << " x " << h);
      image_ptr mask = random_mask(w, h, 0.2, random);
      image_ptr out = shrink(mask.get());
      image_ptr padded_out = shrink(pad_square(mask.get()).get());
      ASSERT_EQ(out->width, (w + 1) / 2);
      ASSERT_EQ(out->height, (h + 1) / 2);
      // Each image is indexed with its own width: for a 9 x 9 mask the direct shrink is 5 wide and
      // the padded one 8, so the same box lies at different offsets.
      for (int64_t y = 0; y < out->height; ++y)
        for (int64_t x = 0; x < out->width; ++x)
          ASSERT_EQ(out->pixels[y * out->width + x],
                    padded_out->pixels[y * padded_out->width + x])
              << "box " << x << "," << y;
    }
}

// ---- build_scales

TEST(BuildScales, OneLevelPerHalvingDownToOnePixel) {
  // The longer side 5 pads to 8, and 8, 4, 2, 1 are four levels. The mask has one foreground
  // pixel, so a count made too early would show up as something other than 0.
  scale_ptr list = build_scales(pad_square(mask_from_text(
      {"...", "...", "...", "...", "..F"}).get()));  // 3 x 5
  ASSERT_EQ(count_levels(list.get()), 4);
  int32_t level = 0;
  int64_t side = 8;
  for (const scale* s = list.get(); s; s = s->next.get()) {
    EXPECT_EQ(s->level, level);
    EXPECT_EQ(s->mask->width, side);
    EXPECT_EQ(s->mask->height, side);
    EXPECT_EQ(s->mask->channels, 1);
    EXPECT_EQ(s->count, 0) << "counts are count_boxes' job";
    ++level;
    side /= 2;
  }
}

// The mask as it is, not padded: level n holds ceil(W / 2^n) x
// ceil(H / 2^n) boxes, and the list ends with the padded square's one box.
struct level_sides_case {
  // The mask's own sides, before any rounding up.
  int64_t width, height;
  int32_t levels;  // k + 1, 2^k the padded side
};

TEST(BuildScales, LevelsHoldTheBoxesThatMeetTheMask) {
  // The longer side alone sets the number of levels: 1000 x 10 goes up to 1024 = 2^10, hence 11.
  // The 0 x 0 mask still gives one level, as 0 rounds up to 1 = 2^0.
  const level_sides_case cases[] = {
      {1, 1, 1},   {2, 1, 2},    {1, 2, 2},   {3, 5, 4},     {5, 3, 4},
      {8, 8, 4},   {9, 1, 5},    {1, 9, 5},   {13, 10, 5},   {16, 17, 6},
      {1000, 10, 11}, {10, 1000, 11}, {1025, 1, 12}, {1, 300000, 20},
      {300000, 1, 20}, {0, 0, 1},
  };
  for (const level_sides_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    // Only sizes are compared below, so the pixels are left as image_new gives them.
    image_ptr mask = image_new(c.width, c.height, 1);
    // Taken before the move, since afterwards the list is the owner and the address is all there
    // is to recognise the image by.
    const image* record = mask.get();
    scale_ptr list = build_scales(std::move(mask));
    EXPECT_EQ(list->mask.get(), record) << "level 0 is the mask itself";
    ASSERT_EQ(count_levels(list.get()), c.levels);
    for (const scale* s = list.get(); s; s = s->next.get()) {
      // A box of level n is 2^n pixels wide, and adding side - 1 rounds the division up. For 13 x
      // 10 at level 2 the side is 4, giving 16 / 4 = 4 by 13 / 4 = 3 boxes.
      const int64_t side = int64_t{1} << s->level;
      EXPECT_EQ(s->mask->width, (c.width + side - 1) / side) << s->level;
      EXPECT_EQ(s->mask->height, (c.height + side - 1) / side) << s->level;
      EXPECT_EQ(s->mask->channels, 1);
    }
  }
}

// The example of a picture much wider than high: level 4 is a row of 63
// boxes, and the rows go on halving to level 10, where 2^10 = 1024 covers
// the picture.
TEST(BuildScales, WidePictureKeepsTheLevelsOfItsSquare) {
  // The height is down to 1 after four halvings (10, 5, 3, 2, 1) and must stay there rather than
  // reach 0 while the width goes on.
  scale_ptr list = build_scales(image_new(1000, 10, 1));
  std::vector<std::pair<int64_t, int64_t>> sides;
  for (const scale* s = list.get(); s; s = s->next.get())
    sides.push_back({s->mask->width, s->mask->height});
  EXPECT_EQ(sides, (std::vector<std::pair<int64_t, int64_t>>{
                       {1000, 10}, {500, 5}, {250, 3}, {125, 2}, {63, 1},
                       {32, 1}, {16, 1}, {8, 1}, {4, 1}, {2, 1}, {1, 1}}));
}

TEST(BuildScales, OnePixelMaskIsASingleLevel) {
  // The single level is both the mask and the last box, so nothing may follow it.
  scale_ptr list = build_scales(mask_from_text({"F"}));
  EXPECT_EQ(count_levels(list.get()), 1);
  EXPECT_EQ(list->level, 0);
  EXPECT_EQ(list->next, nullptr);
}

TEST(BuildScales, AdoptsThePaddedMaskWithoutCopying) {
  // Record and buffer are checked apart: keeping the image record but giving it a new pixel buffer
  // would also be a copy.
  image_ptr padded = pad_square(mask_from_text({"F.", ".."}).get());
  const image* record = padded.get();
  const uint8_t* pixels = padded->pixels;
  scale_ptr list = build_scales(std::move(padded));
  EXPECT_EQ(list->mask.get(), record);
  EXPECT_EQ(list->mask->pixels, pixels);
}

// ---- count_boxes

TEST(CountBoxes, FullMaskQuartersEveryLevel) {
  // With everything occupied each box has four occupied subpixels, so the counts are 16^2, 8^2,
  // 4^2, 2^2 and 1.
  scale_ptr list = counted_scales(full_mask(16, 16).get());
  EXPECT_EQ(level_counts(list.get()), (std::vector<int64_t>{256, 64, 16, 4, 1}));
}

TEST(CountBoxes, SinglePixelIsOneBoxAtEveryLevel) {
  // Whatever box the pixel falls in, it is the only one occupied, and no level may lose it.
  scale_ptr list = counted_scales(mask_with(16, 16, {{13, 6}}).get());
  EXPECT_EQ(level_counts(list.get()), (std::vector<int64_t>{1, 1, 1, 1, 1}));
}

TEST(CountBoxes, EmptyMaskHasNoBoxAtAnyLevel) {
  // The five zeros also show that an empty mask still gets its full list of levels.
  scale_ptr list = counted_scales(mask_with(16, 16, {}).get());
  EXPECT_EQ(level_counts(list.get()), (std::vector<int64_t>{0, 0, 0, 0, 0}));
}

TEST(CountBoxes, OnePixelImage) {
  // The temporaries live until the whole expression is done, so the inner pointers are still good
  // while the counts are gathered.
  EXPECT_EQ(level_counts(counted_scales(mask_from_text({"F"}).get()).get()),
            std::vector<int64_t>{1});
  EXPECT_EQ(level_counts(counted_scales(mask_from_text({"."}).get()).get()),
            std::vector<int64_t>{0});
}

TEST(CountBoxes, PixelLandsInTheBoxThatCoversIt) {
  // Halving the coordinates finds the box: (5,2) goes to (2,1) at level 1 and to (1,0) at level 2,
  // which tells x from y and rounding down from rounding up.
  scale_ptr list = counted_scales(mask_with(16, 16, {{5, 2}}).get());
  EXPECT_EQ(mask_to_text(level_of(list.get(), 1)->mask.get()),
            (text{"........", "..F.....", "........", "........", "........",
                  "........", "........", "........"}));
  EXPECT_EQ(mask_to_text(level_of(list.get(), 2)->mask.get()),
            (text{".F..", "....", "....", "...."}));
}

// Level 0 holds 262144 bytes and 90000 boxes: a count that outgrows 16 bits
// or loses bytes where the counting is split up shows here.
TEST(CountBoxes, CountsPastSixteenBits) {
  // 300 pads to 512, which makes ten levels. Level n has ceil(300 / 2^n) occupied boxes a side:
  // 300, 150, 75, 38, 19, 10, 5, 3, 2, 1, and the counts are their squares.
  scale_ptr list = counted_scales(full_mask(300, 300).get());
  EXPECT_EQ(level_counts(list.get()),
            (std::vector<int64_t>{90000, 22500, 5625, 1444, 361, 100, 25, 9, 4,
                                  1}));
}

TEST(CountBoxes, PaddingAddsNoBoxes) {
  // The mask fills 3 x 5 of the 8 x 8 square, so the boxes it touches number 3 * 5, 2 * 3, 1 * 2
  // and 1.
  scale_ptr list = counted_scales(full_mask(3, 5).get());
  EXPECT_EQ(level_counts(list.get()), (std::vector<int64_t>{15, 6, 2, 1}));
}

// Over random masks: each level's pixel is occupied exactly when its box of
// the padded mask holds foreground, and counts fall by at most a factor of
// four from one level to the next.
TEST(CountBoxes, LevelsAgreeWithTheBoxesTheyCover) {
  struct shape {
    int64_t width, height;
    double density;
    unsigned seed;
  };
  // Densities 0.0 and 1.0 are the two ends, and the long 5 x 100 shape leaves most of its 128 x
  // 128 square as background.
  const shape shapes[] = {
      {37, 23, 0.5, 1}, {64, 64, 0.05, 2}, {5, 100, 0.3, 3},
      {50, 50, 0.001, 4}, {20, 20, 0.0, 5}, {33, 17, 1.0, 6},
  };
  for (const shape& sh : shapes) {
    SCOPED_TRACE(testing::Message() << sh.width << "x" << sh.height
                                    << " density " << sh.density);
    image_ptr mask = random_mask(sh.width, sh.height, sh.density, sh.seed);
    image_ptr padded = pad_square(mask.get());
    const int64_t side = padded->width;
    // Copied before build_scales takes the image over, so the check below has a level 0 of its own
    // to search.
    std::vector<uint8_t> level0(padded->pixels, padded->pixels + side * side);
    scale_ptr list = build_scales(std::move(padded));
    count_boxes(list.get());

    for (const scale* s = list.get(); s; s = s->next.get()) {
      // A box is c pixels a side and the level side / c boxes a side, with no remainder as both
      // are powers of two.
      const int64_t c = int64_t{1} << s->level;
      ASSERT_EQ(s->mask->width, side / c);
      for (int64_t r = 0; r < side / c; ++r)
        for (int64_t col = 0; col < side / c; ++col) {
          bool occupied = false;
          // Searches all c * c pixels of the box straight in level 0, so an error in one level
          // can't hide behind the same error in the level before it.
          for (int64_t y = r * c; y < (r + 1) * c; ++y)
            for (int64_t x = col * c; x < (col + 1) * c; ++x)
              occupied |= level0[y * side + x] == 0;
          ASSERT_EQ(s->mask->pixels[r * (side / c) + col], occupied ? 0 : 255)
              << "level " << s->level << " box " << col << "," << r;
        }
      // A coarser box covers at most four finer ones and is occupied only if one of them is. Five
      // occupied boxes therefore need at least (5 + 3) / 4 = 2 above them, and at most 5.
      if (const scale* coarser = s->next.get()) {
        EXPECT_LE(coarser->count, s->count);
        EXPECT_GE(coarser->count, (s->count + 3) / 4);
      }
      // Foreground at any level means foreground at level 0 and the other way round, so the counts
      // are zero together or not at all.
      EXPECT_EQ(s->count == 0, list->count == 0);
    }
  }
}

// Over random masks of odd sizes, long and thin ones among them: each
// level's box is occupied exactly when a foreground pixel of the mask lies
// in it, counted by brute force over the pixels, and the counts are those
// of the padded square's pyramid level for level.
TEST(CountBoxes, UnpaddedPyramidCountsAsThePaddedSquare) {
  struct shape {
    int64_t width, height;
    double density;
    unsigned seed;
  };
  // Sides just past or short of a power of two are here on purpose: 257 pads to 512, and 63 x 65
  // has one side on either side of 64.
  const shape shapes[] = {
      {1, 1, 1.0, 1},    {3, 1, 0.5, 2},     {1, 7, 0.5, 3},
      {37, 23, 0.5, 4},  {23, 37, 0.05, 5},  {63, 65, 0.01, 6},
      {100, 3, 0.2, 7},  {3, 100, 0.2, 8},   {257, 1, 0.02, 9},
      {1, 257, 0.02, 10}, {129, 127, 0.0, 11}, {33, 17, 1.0, 12},
      {1000, 10, 0.001, 13},
  };
  for (const shape& sh : shapes) {
    SCOPED_TRACE(testing::Message() << sh.width << "x" << sh.height
                                    << " density " << sh.density);
    image_ptr mask = random_mask(sh.width, sh.height, sh.density, sh.seed);
    // Built first, because the mask itself is given away to the second pyramid further down.
    scale_ptr padded = build_scales(pad_square(mask.get()));
    count_boxes(padded.get());
    const std::vector<uint8_t> level0(mask->pixels,
                                      mask->pixels + sh.width * sh.height);
    scale_ptr list = build_scales(std::move(mask));
    count_boxes(list.get());
    // Comparing the whole vectors also compares the number of levels.
    EXPECT_EQ(level_counts(list.get()), level_counts(padded.get()));

    for (const scale* s = list.get(); s; s = s->next.get()) {
      const int32_t n = s->level;
      // Starts as all background in the level's own size, and the pixels then mark their boxes.
      // Shifting by n divides by 2^n: in the 37 x 23 mask, pixel (36,22) at level 3 falls in box
      // (4,2), at index 2 * 5 + 4 = 14.
      std::vector<uint8_t> boxes(s->mask->width * s->mask->height, 255);
      for (int64_t y = 0; y < sh.height; ++y)
        for (int64_t x = 0; x < sh.width; ++x)
          if (level0[y * sh.width + x] == 0)
            boxes[(y >> n) * s->mask->width + (x >> n)] = 0;
      ASSERT_EQ(std::vector<uint8_t>(s->mask->pixels,
                                     s->mask->pixels + boxes.size()),
                boxes)
          << "level " << n;
      // Foreground is 0, so the zeros in the marked boxes are the occupied ones.
      EXPECT_EQ(s->count, std::count(boxes.begin(), boxes.end(), 0));
    }
  }
}

}  // namespace
