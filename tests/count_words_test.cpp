// The words that name the sides and the grid of a count, and their
// refusals, as gridmere-count and the Python module share them.
#include "grid/count_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/fail.h"

namespace {

using sides = std::vector<int64_t>;

// One accepted text and the whole choice it must leave behind. Both payload fields are compared in
// each row, so a list row also expects factor 0 and a geometric row an empty list.
struct sides_case {
  std::string text;
  side_source from;
  sides list;     // with list
  double factor;  // with geometric
};

TEST(ReadSides, ListsAscendAndFactorsAreNumbers) {
  // Order and leading zeros do not survive reading: "7,5,3" becomes 3, 5, 7 and "007,2" becomes 2,
  // 7. The side 2147483647 is the largest accepted; the refusals below start one higher.
  const sides_case cases[] = {
      {"1", side_source::list, {1}, 0},
      {"7,5,3", side_source::list, {3, 5, 7}, 0},
      {"007,2", side_source::list, {2, 7}, 0},
      {"2147483647", side_source::list, {2147483647}, 0},
      {"geometric:1.5", side_source::geometric, {}, 1.5},
      {"geometric:2.", side_source::geometric, {}, 2},
      {"geometric:1.0000001", side_source::geometric, {}, 1.0000001},
  };
  for (const sides_case& c : cases) {
    side_choice choice;
    ASSERT_EQ(read_sides(c.text, &choice), "") << c.text;
    EXPECT_EQ(choice.from, c.from) << c.text;
    EXPECT_EQ(choice.sides, c.list) << c.text;
    EXPECT_EQ(choice.factor, c.factor) << c.text;
  }
}

TEST(ReadSides, RefusalsQuoteTheTextAndSayWhy) {
  // A string of length 1 holding a zero byte. Appended to "2" it gives a text that a C string
  // function would read as a plain 2, so the refusal shows that the full length is examined.
  const std::string nul(1, '\0');
  const std::pair<std::string, std::string> cases[] = {
      {"", "'' is not a positive integer"},
      {"1,", "'' is not a positive integer"},
      {"0", "'0' is not a positive integer"},
      {"+4", "'+4' is not a positive integer"},
      {"-4", "'-4' is not a positive integer"},
      {"3,x", "'x' is not a positive integer"},
      {"2" + nul, "'2" + nul + "' is not a positive integer"},
      {"2147483648", "2147483648 is larger than 2147483647"},
      {"99999999999999999999", "99999999999999999999 is larger than 2147483647"},
      {"2,3,2", "2 is given twice"},
      {"02,2", "2 is given twice"},
      {"geometric:", "the factor must be a number above 1"},
      {"geometric:1", "the factor must be a number above 1"},
      {"geometric:inf", "the factor must be a number above 1"},
      {"geometric:nan", "the factor must be a number above 1"},
      {"geometric:1e3", "the factor must be a number above 1"},
      {"geometric: 2", "the factor must be a number above 1"},
      {"geometric:2" + nul, "the factor must be a number above 1"},
  };
  for (const auto& [text, why] : cases) {
    SCOPED_TRACE(printable(text));
    side_choice choice;
    // The 9 is a marker. After the refusal it must still be there and the source must still be the
    // default, which shows that a refused text leaves the caller's choice unchanged.
    choice.factor = 9;
    EXPECT_EQ(read_sides(text, &choice), "bad sides '" + text + "': " + why);
    EXPECT_EQ(choice.from, side_source::powers_of_two);
    EXPECT_EQ(choice.factor, 9);
  }
}

TEST(SidesOf, EachSourceGivesItsSeries) {
  // One choice is reused for the three sources. With 5 as the second argument, the default powers
  // run to 8, the first one that reaches 5; a list is returned whole, even its 9; the factor 2
  // stops at 4.
  side_choice choice;
  EXPECT_EQ(sides_of(choice, 5), sides({1, 2, 4, 8}));
  ASSERT_EQ(read_sides("9,3", &choice), "");
  EXPECT_EQ(sides_of(choice, 5), sides({3, 9}));
  ASSERT_EQ(read_sides("geometric:2", &choice), "");
  EXPECT_EQ(sides_of(choice, 5), sides({1, 2, 4}));
}

TEST(ReadGrid, TheFourLayoutsOrTheirRefusal) {
  const std::pair<std::string, grid_layout> good[] = {
      {"all", {grid_kind::all, 1}},
      {"corner", {grid_kind::corner, 1}},
      {"shape", {grid_kind::shape, 1}},
      {"lattice:1", {grid_kind::lattice, 1}},
      {"lattice:0012", {grid_kind::lattice, 12}},
      {"lattice:9223372036854775807", {grid_kind::lattice, INT64_MAX}},
  };
  for (const auto& [text, want] : good) {
    // Starting from corner and 5 shows that both fields are written: "all" must replace the 5 by 1
    // although it names no K.
    grid_layout layout{grid_kind::corner, 5};
    ASSERT_EQ(read_grid(text, &layout), "") << text;
    EXPECT_EQ(layout.kind, want.kind) << text;
    EXPECT_EQ(layout.lattice, want.lattice) << text;
  }
  const std::string k = "': K must be a whole number from 1 up";
  const std::string kinds = "': all, corner, shape or lattice:K";
  // The explicit lengths 10 and 4 keep the trailing zero byte in the text. The number
  // 9223372036854775808 is one more than INT64_MAX, the largest K accepted above.
  const std::pair<std::string, std::string> bad[] = {
      {"lattice:", k}, {"lattice:0", k}, {"lattice:-1", k}, {"lattice:+1", k},
      {"lattice:9223372036854775808", k}, {std::string("lattice:1\0", 10), k},
      {"every", kinds}, {"", kinds}, {"ALL", kinds},
      {std::string("all\0", 4), kinds},
  };
  for (const auto& [text, why] : bad) {
    SCOPED_TRACE(printable(text));
    // The starting values must survive each refusal, as the last two checks require.
    grid_layout layout{grid_kind::corner, 5};
    EXPECT_EQ(read_grid(text, &layout), "bad grid '" + text + why);
    EXPECT_EQ(layout.kind, grid_kind::corner);
    EXPECT_EQ(layout.lattice, 5);
  }
}

}  // namespace
