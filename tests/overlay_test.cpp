// The overlay pictures: where rims and fills go, how colours blend, and the
// file name of every level.
#include "levels/overlay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "levels/dimension.h"
#include "levels/mask.h"
#include "levels/pyramid.h"
#include "test_support.h"

namespace {

using text = std::vector<std::string>;

// The three colours differ from one another, so classify() can tell them apart by their first
// three bytes alone. Fill and rim have alpha 255, so they replace the picture's bytes exactly; a
// lower alpha would give blended pixels, which classify() shows as '?'.
const uint8_t picture[3] = {10, 20, 30};
const uint8_t fill[4] = {0, 0, 200, 255};
const uint8_t rim[4] = {200, 0, 0, 255};

// Draws with the colours last given to colours(), gridmere's defaults
// until then.
class DrawBoxesTest : public testing::Test {
 protected:
  // Both colours are copied, so the caller's arrays need not outlive the call. It must run before
  // draw_boxes(), which reads whatever is held at that moment.
  void colours(const uint8_t box[4], const uint8_t border[4]) {
    memcpy(box_, box, 4);
    memcpy(border_, border, 4);
  }
  // The leading :: reaches the function under test; without it the name would find this member,
  // which takes three arguments, and the call would not compile.
  image_ptr draw_boxes(const image* in, const image* mask, int32_t level) {
    return ::draw_boxes(in, mask, level, box_, border_);
  }

 private:
  uint8_t box_[4] = {0xff, 0x00, 0x00, 0x80};
  uint8_t border_[4] = {0x80, 0x00, 0x00, 0xff};
};

// The pyramid of an analysed mask, as the driver builds it: on the mask
// itself, without the padding.
scale_ptr scales_of(const image* analysed) {
  // The pyramid gets a copy, so the caller keeps its mask and can build the padded pyramid from
  // the same one afterwards.
  return build_scales(copy_of(analysed));
}

// The pyramid of the analysed mask padded to its square, whose level masks
// are wider than the picture's boxes: draw_boxes must read both alike.
scale_ptr padded_scales_of(const image* analysed) {
  return build_scales(pad_square(analysed));
}

// The mask returned still belongs to the list, so the list must outlive it. A level the pyramid
// does not have gives null.
const image* level_mask(const scale* list, int32_t level) {
  for (const scale* s = list; s; s = s->next.get())
    if (s->level == level)
      return s->mask.get();
  return nullptr;
}

// A picture whose every pixel differs from every other, so that a pixel
// shown unchanged cannot be confused with one from elsewhere.
image_ptr gradient(int64_t width, int64_t height) {
  image_ptr im = image_new(width, height, 3);
  // The first channel alone tells the pixels apart: 7 is odd, so i * 7 cut to a byte repeats only
  // after 256 pixels, and the largest picture made here has 64. Pixel 37, for instance, gets 259 -
  // 256 = 3.
  for (int64_t i = 0; i < width * height; ++i) {
    im->pixels[3 * i] = static_cast<uint8_t>(i * 7);
    im->pixels[3 * i + 1] = static_cast<uint8_t>(255 - i * 3);
    im->pixels[3 * i + 2] = static_cast<uint8_t>(i * 11 + 5);
  }
  return im;
}

// Pixels lie row after row, three bytes each, with no gap between rows: (4, 1) in a picture 8 wide
// is pixel 12, at byte 36. Nothing checks the bounds, so x and y must lie inside the picture.
std::vector<uint8_t> pixel(const image* im, int64_t x, int64_t y) {
  const uint8_t* p = im->pixels + 3 * (y * im->width + x);
  return {p[0], p[1], p[2]};
}

// The overlay as rows of text: '.' the picture unchanged, 'B' the border
// colour, 'X' the box colour, '?' anything else.
text classify(const image* out) {
  text rows;
  for (int64_t y = 0; y < out->height; ++y) {
    std::string row;
    for (int64_t x = 0; x < out->width; ++x) {
      const std::vector<uint8_t> p = pixel(out, x, y);
      if (p == std::vector<uint8_t>(picture, picture + 3))
        row += '.';
      else if (p == std::vector<uint8_t>(rim, rim + 3))
        row += 'B';
      else if (p == std::vector<uint8_t>(fill, fill + 3))
        row += 'X';
      else
        row += '?';
    }
    rows.push_back(row);
  }
  return rows;
}

// A box at a level has a side of 2^level pixels, and one 'F' anywhere in it makes the whole box
// drawn. The expected rows have the size of the analysed mask, since the overlay has the size of
// the picture.
struct box_case {
  const char* name;
  text analysed;  // the mask of the picture, picture-sized
  int32_t level;
  text expected;
};

// GoogleTest finds this by the type's namespace, so it has to stay beside box_case; a failure then
// shows the case's name instead of the struct's raw bytes.
void PrintTo(const box_case& c, std::ostream* os) { *os << c.name; }

// The rim is one pixel wide and belongs to the box's own edge, not to where the picture cuts it.
// At level 2 an 'F' at (2, 2) fills columns and rows 0 to 3: twelve rim pixels around four inside.
// In a picture 6 wide, the box starting at column 4 would have its right rim at column 7, so
// columns 4 and 5 show only the left rim and the inside.
const box_case box_cases[] = {
    {"level_0_every_foreground_pixel_is_rim",
     {"F.F", ".FF"}, 0,
     {"B.B", ".BB"}},
    {"level_1_box_is_all_rim",
     {"....", ".F..", "....", "...F"}, 1,
     {"BB..", "BB..", "..BB", "..BB"}},
    {"level_1_box_cut_to_one_pixel",
     {"...", "...", "..F"}, 1,
     {"...", "...", "..B"}},
    {"level_2_box_has_rim_and_inside",
     {"........", "........", "..F.....", "........",
      "........", "........", "........", "........"}, 2,
     {"BBBB....", "BXXB....", "BXXB....", "BBBB....",
      "........", "........", "........", "........"}},
    {"level_2_neighbours_side_by_side_draw_a_double_line",
     {"F...F...", "........", "........", "........"}, 2,
     {"BBBBBBBB", "BXXBBXXB", "BXXBBXXB", "BBBBBBBB"}},
    {"level_2_neighbours_one_above_the_other",
     {"F...", "....", "....", "....", "....", "....", "...F", "...."}, 2,
     {"BBBB", "BXXB", "BXXB", "BBBB", "BBBB", "BXXB", "BXXB", "BBBB"}},
    {"box_cut_by_the_right_edge_has_no_right_rim",
     {".....F", "......", "......", "......"}, 2,
     {"....BB", "....BX", "....BX", "....BB"}},
    {"box_cut_by_the_right_edge_by_one_column",
     {"....F..", ".......", ".......", "......."}, 2,
     {"....BBB", "....BXX", "....BXX", "....BBB"}},
    {"box_cut_by_the_bottom_edge_has_no_bottom_rim",
     {"....", "....", "....", "....", "....", "F..."}, 2,
     {"....", "....", "....", "....", "BBBB", "BXXB"}},
    {"box_cut_by_both_edges",
     {"......", "......", "......", "......", "......", ".....F"}, 2,
     {"......", "......", "......", "......", "....BB", "....BX"}},
    {"coarsest_level_rims_only_top_and_left",
     {".....", ".....", "....F"}, 3,
     {"BBBBB", "BXXXX", "BXXXX"}},
    {"coarsest_level_rims_right_when_width_is_the_side",
     {"........", "........", "........", "........", "F......."}, 3,
     {"BBBBBBBB", "BXXXXXXB", "BXXXXXXB", "BXXXXXXB", "BXXXXXXB"}},
    {"coarsest_level_rims_bottom_when_height_is_the_side",
     {"...", "...", "...", "..F"}, 2,
     {"BBB", "BXX", "BXX", "BBB"}},
    {"empty_boxes_show_the_picture",
     {"....", "....", "....", "...."}, 1,
     {"....", "....", "....", "...."}},
};

class DrawBoxesCase : public DrawBoxesTest,
                      public testing::WithParamInterface<box_case> {};

TEST_P(DrawBoxesCase, RimsAndFills) {
  const box_case& c = GetParam();
  colours(fill, rim);
  image_ptr analysed = mask_from_text(c.analysed);
  image_ptr in = solid_rgb(analysed->width, analysed->height, picture[0],
                           picture[1], picture[2]);
  scale_ptr list = scales_of(analysed.get());
  const image* mask = level_mask(list.get(), c.level);
  // A level the pyramid lacks ends the test here, before a null mask reaches draw_boxes().
  ASSERT_NE(mask, nullptr);
  // Taken before drawing, to show afterwards that the input was left alone; its size also serves
  // as the byte count for comparing the two overlays below.
  const std::vector<uint8_t> before(
      in->pixels, in->pixels + in->width * in->height * 3);
  image_ptr out = draw_boxes(in.get(), mask, c.level);
  ASSERT_EQ(out->width, in->width);
  ASSERT_EQ(out->height, in->height);
  ASSERT_EQ(out->channels, 3);
  EXPECT_EQ(classify(out.get()), c.expected);
  EXPECT_EQ(std::vector<uint8_t>(in->pixels, in->pixels + before.size()),
            before)
      << "the input picture was changed";

  // The padded pyramid can have more boxes per row at the same level, so a row of its mask must be
  // stepped by the mask's own width, not by the number of boxes the picture needs.
  scale_ptr padded = padded_scales_of(analysed.get());
  image_ptr from_padded =
      draw_boxes(in.get(), level_mask(padded.get(), c.level), c.level);
  EXPECT_EQ(memcmp(from_padded->pixels, out->pixels, before.size()), 0)
      << "the padded square's level draws otherwise";
}

INSTANTIATE_TEST_SUITE_P(Boxes, DrawBoxesCase, testing::ValuesIn(box_cases),
                         case_name);

// A box mask made directly rather than through the pyramid: the 2 x 2 grid
// of level 2 over an 8 x 8 picture with the bottom-right box occupied.
TEST_F(DrawBoxesTest, ReadsTheLevelMaskItIsGiven) {
  colours(fill, rim);
  image_ptr in = solid_rgb(8, 8, picture[0], picture[1], picture[2]);
  // The occupied box is column 1, row 1 of the grid; with a side of 4 it covers columns and rows 4
  // to 7 of the picture.
  image_ptr mask = mask_from_text({"..", ".F"});
  image_ptr out = draw_boxes(in.get(), mask.get(), 2);
  EXPECT_EQ(classify(out.get()),
            (text{"........", "........", "........", "........", "....BBBB",
                  "....BXXB", "....BXXB", "....BBBB"}));
}

TEST_F(DrawBoxesTest, EmptyMaskCopiesThePictureAtEveryLevel) {
  image_ptr in = gradient(5, 3);
  image_ptr analysed = mask_from_text({".....", ".....", "....."});
  scale_ptr list = scales_of(analysed.get());
  // The 5 x 3 picture goes through every level of its pyramid, up to the one whose single box
  // covers it all. The output must be a buffer of its own even when nothing is drawn.
  for (const scale* s = list.get(); s; s = s->next.get()) {
    image_ptr out = draw_boxes(in.get(), s->mask.get(), s->level);
    EXPECT_NE(out->pixels, in->pixels);
    EXPECT_EQ(memcmp(out->pixels, in->pixels, 5 * 3 * 3), 0)
        << "level " << s->level;
  }
}

// The expected bytes fit (colour * alpha + in * (255 - alpha)) / 255 per channel, with the
// fraction dropped. Colour 100 at alpha 128 over 150 gives (12800 + 19050) / 255 = 124.9, so 124;
// rounding would give 125.
struct blend_case {
  const char* name;
  uint8_t colour[4];
  uint8_t in[3];
  uint8_t expected[3];
};

void PrintTo(const blend_case& c, std::ostream* os) { *os << c.name; }

// The blend of one colour over one picture pixel, checked both as the box
// colour (inside) and as the border colour (rim).
const blend_case blend_cases[] = {
    {"default_box_on_white", {0xff, 0x00, 0x00, 0x80}, {255, 255, 255},
     {255, 127, 127}},
    {"default_box_on_black", {0xff, 0x00, 0x00, 0x80}, {0, 0, 0}, {128, 0, 0}},
    {"default_border_on_white", {0x80, 0x00, 0x00, 0xff}, {255, 255, 255},
     {128, 0, 0}},
    {"default_border_on_black", {0x80, 0x00, 0x00, 0xff}, {0, 0, 0},
     {128, 0, 0}},
    {"alpha_0_leaves_the_pixel", {1, 2, 3, 0}, {40, 50, 60}, {40, 50, 60}},
    {"alpha_255_is_exactly_the_colour", {1, 2, 3, 255}, {40, 50, 60},
     {1, 2, 3}},
    {"channels_pair_and_division_truncates", {200, 100, 0, 128},
     {50, 150, 250}, {125, 124, 124}},
    {"alpha_1_on_white", {0, 0, 0, 1}, {255, 255, 255}, {254, 254, 254}},
};

class BlendCase : public DrawBoxesTest,
                  public testing::WithParamInterface<blend_case> {};

TEST_P(BlendCase, InsideAndRim) {
  const blend_case& c = GetParam();
  const std::vector<uint8_t> expected(c.expected, c.expected + 3);
  image_ptr in = solid_rgb(4, 4, c.in[0], c.in[1], c.in[2]);
  // The mask is a temporary that is gone after this statement, which is fine because scales_of()
  // builds on a copy. At level 2 the 4 x 4 picture is exactly one box, so all four rims are
  // visible.
  scale_ptr list = scales_of(mask_from_text({"F...", "....", "....", "...."}).get());
  const image* boxes = level_mask(list.get(), 2);

  // The tested colour takes one role at a time while the other role keeps an opaque colour, so a
  // mix-up of box and border colour would show in the pixels read.
  colours(c.colour, rim);
  image_ptr tinted = draw_boxes(in.get(), boxes, 2);
  EXPECT_EQ(pixel(tinted.get(), 1, 1), expected) << "inside";
  EXPECT_EQ(pixel(tinted.get(), 2, 2), expected) << "inside";

  colours(fill, c.colour);
  image_ptr outlined = draw_boxes(in.get(), boxes, 2);
  EXPECT_EQ(pixel(outlined.get(), 0, 0), expected) << "rim";
  EXPECT_EQ(pixel(outlined.get(), 3, 1), expected) << "rim";
}

INSTANTIATE_TEST_SUITE_P(Colours, BlendCase, testing::ValuesIn(blend_cases),
                         case_name);

TEST_F(DrawBoxesTest, BoxAlpha0ShowsEveryInsidePixelUnchanged) {
  const uint8_t clear[4] = {255, 0, 0, 0};
  colours(clear, rim);
  image_ptr in = gradient(8, 8);
  scale_ptr list = scales_of(mask_from_text({"F.......", "........", "........",
                                      "........", "........", "........",
                                      "........", ".......F"}).get());
  image_ptr out = draw_boxes(in.get(), level_mask(list.get(), 2), 2);
  // The inside pixels of the two occupied boxes, at the top left and bottom right: each box of
  // side 4 less its one-pixel rim. The gradient makes a pixel copied from the wrong place differ.
  const int64_t inside[][2] = {{1, 1}, {2, 1}, {1, 2}, {2, 2},
                               {5, 5}, {6, 5}, {5, 6}, {6, 6}};
  for (const auto& p : inside)
    EXPECT_EQ(pixel(out.get(), p[0], p[1]), pixel(in.get(), p[0], p[1]))
        << p[0] << "," << p[1];
  // The box's alpha must not affect the border, which is still drawn opaque.
  EXPECT_EQ(pixel(out.get(), 0, 0), std::vector<uint8_t>(rim, rim + 3));
  EXPECT_EQ(pixel(out.get(), 4, 1), pixel(in.get(), 4, 1)) << "empty box";
}

// ---- output_filename

struct name_case {
  const char* prefix;
  int32_t level;
  const char* expected;
};

TEST(OutputFilename, PrefixThenTwoDigitLevel) {
  // The prefix is used as it stands: an ending such as .png is kept, an empty prefix leaves a name
  // starting with a dot, and the path is not normalised. Two digits are a minimum, so level 3
  // becomes 03 while level 100 keeps all three digits.
  const name_case cases[] = {
      {"out", 0, "out.00.png"},
      {"out", 3, "out.03.png"},
      {"out", 10, "out.10.png"},
      {"out", 99, "out.99.png"},
      {"out", 100, "out.100.png"},
      {"out.png", 0, "out.png.00.png"},
      {"", 0, ".00.png"},
      {"some/dir/../leaf", 5, "some/dir/../leaf.05.png"},
      {"/tmp/a b/out", 1, "/tmp/a b/out.01.png"},
  };
  for (const name_case& c : cases)
    EXPECT_EQ(output_filename(c.prefix, c.level), c.expected)
        << "prefix '" << c.prefix << "' level " << c.level;
}

TEST(OutputFilename, LongPrefixIsNeverCut) {
  const std::string prefix(200, 'p');
  const std::string name = output_filename(prefix.c_str(), 0);
  // 200 bytes of prefix and the 7 of ".00.png".
  EXPECT_EQ(name.size(), 207u);
  EXPECT_EQ(name, prefix + ".00.png");
}

}  // namespace
