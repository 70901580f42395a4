// The mask stage: which pixels are foreground, and the outline of the
// foreground.
#include "levels/mask.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using text = std::vector<std::string>;

// ---- make_mask

struct mask_case {
  const char* name;
  uint8_t pixel[3];
  uint8_t background[3];
  // One byte stands for the whole mask, since the input picture is a single colour: 0 is
  // foreground and 255 background.
  uint8_t expected;
};

// GoogleTest finds PrintTo by the type's namespace, so it has to stay beside mask_case; without it
// a failure would dump the struct's raw bytes.
void PrintTo(const mask_case& c, std::ostream* os) { *os << c.name; }

// The three one-unit cases move a single channel each, so a comparison that left out a channel or
// allowed a tolerance would fail one of them.
const mask_case mask_cases[] = {
    {"white_on_default_is_background", {255, 255, 255}, {255, 255, 255}, 255},
    {"red_one_unit_off_is_foreground", {254, 255, 255}, {255, 255, 255}, 0},
    {"green_one_unit_off_is_foreground", {255, 254, 255}, {255, 255, 255}, 0},
    {"blue_one_unit_off_is_foreground", {255, 255, 254}, {255, 255, 255}, 0},
    {"light_grey_is_foreground", {211, 211, 211}, {255, 255, 255}, 0},
    {"black_on_default_is_foreground", {0, 0, 0}, {255, 255, 255}, 0},
    {"custom_colour_is_background", {12, 34, 56}, {12, 34, 56}, 255},
    {"near_custom_colour_is_foreground", {12, 34, 57}, {12, 34, 56}, 0},
    {"white_on_custom_is_foreground", {255, 255, 255}, {12, 34, 56}, 0},
    {"black_background", {0, 0, 0}, {0, 0, 0}, 255},
};

class MakeMaskCase : public testing::TestWithParam<mask_case> {};

TEST_P(MakeMaskCase, MatchesOnlyTheExactColour) {
  const mask_case& c = GetParam();
  image_ptr in = solid_rgb(3, 2, c.pixel[0], c.pixel[1], c.pixel[2]);
  image_ptr mask = make_mask(in.get(), c.background);
  // These assertions come first because the loop below reads six bytes, which a mask of another
  // size might not hold.
  ASSERT_EQ(mask->width, 3);
  ASSERT_EQ(mask->height, 2);
  ASSERT_EQ(mask->channels, 1);
  for (int64_t i = 0; i < 6; ++i)
    EXPECT_EQ(mask->pixels[i], c.expected) << "pixel " << i;
}

INSTANTIATE_TEST_SUITE_P(Colours, MakeMaskCase, testing::ValuesIn(mask_cases),
                         case_name);

TEST(MakeMask, KeepsEveryPixelInPlace) {
  image_ptr in = solid_rgb(3, 2, 255, 255, 255);
  // At width 3, index 4 is 1 * 3 + 1, the second pixel of the second row. Clearing just the green
  // byte is enough to make a pixel differ from white.
  const int64_t fg[] = {0, 4};  // (0, 0) and (1, 1)
  for (int64_t i : fg)
    in->pixels[3 * i + 1] = 0;
  const std::vector<uint8_t> before(in->pixels, in->pixels + 18);
  const uint8_t white[3] = {255, 255, 255};
  image_ptr mask = make_mask(in.get(), white);
  EXPECT_EQ(mask_to_text(mask.get()), (text{"F..", ".F."}));
  EXPECT_EQ(std::vector<uint8_t>(in->pixels, in->pixels + 18), before);
}

// ---- detect_edges

struct edge_case {
  const char* name;
  text in;
  text expected;
};

void PrintTo(const edge_case& c, std::ostream* os) { *os << c.name; }

// A foreground pixel is kept when a pixel above, below, left or right of it is background. Places
// outside the picture do not count as background: in the corner block (0, 0) is dropped, while (2,
// 0) stays because (3, 0) is background.
const edge_case edge_cases[] = {
    {"block_in_the_middle_loses_its_centre",
     {".....", ".FFF.", ".FFF.", ".FFF.", "....."},
     {".....", ".FFF.", ".F.F.", ".FFF.", "....."}},
    {"block_in_the_corner_keeps_right_column_and_bottom_row",
     {"FFF..", "FFF..", "FFF..", ".....", "....."},
     {"..F..", "..F..", "FFF..", ".....", "....."}},
    {"diagonal_background_neighbour_does_not_count",
     {"FFF", "FFF", "FF."},
     {"...", "..F", ".F."}},
    {"all_foreground_has_no_edge", {"FFFF", "FFFF", "FFFF"},
     {"....", "....", "...."}},
    {"all_background_stays_background", {"...", "..."}, {"...", "..."}},
    {"single_foreground_pixel", {"F"}, {"."}},
    {"single_background_pixel", {"."}, {"."}},
    {"isolated_pixel_is_its_own_edge", {"...", ".F.", "..."},
     {"...", ".F.", "..."}},
    {"one_column_wide", {"F", "F", ".", "F", "F"}, {".", "F", ".", "F", "."}},
    {"one_row_tall", {"FF.FF"}, {".F.F."}},
    {"one_row_all_foreground", {"FFF"}, {"..."}},
};

class DetectEdgesCase : public testing::TestWithParam<edge_case> {};

TEST_P(DetectEdgesCase, KeepsForegroundTouchingBackground) {
  const edge_case& c = GetParam();
  image_ptr in = mask_from_text(c.in);
  image_ptr out = detect_edges(in.get());
  EXPECT_EQ(out->channels, 1);
  EXPECT_EQ(mask_to_text(out.get()), c.expected);
  EXPECT_EQ(mask_to_text(in.get()), c.in);
}

INSTANTIATE_TEST_SUITE_P(Masks, DetectEdgesCase, testing::ValuesIn(edge_cases),
                         case_name);

// The 7 must come out as 255, not be copied. Pixels 0 and 2 touch it and stay 0; pixel 3 has just
// a foreground neighbour and the border, so it becomes 255.
TEST(DetectEdges, AnyNonzeroByteIsBackground) {
  image_ptr in = image_new(4, 1, 1);
  const uint8_t bytes[] = {0, 7, 0, 0};
  memcpy(in->pixels, bytes, 4);
  image_ptr out = detect_edges(in.get());
  const std::vector<uint8_t> expected = {0, 255, 0, 255};
  EXPECT_EQ(std::vector<uint8_t>(out->pixels, out->pixels + 4), expected);
}

}  // namespace
