/*
 * Parses the words for box sides, grid layout and tile, and turns a parsed choice of sides into
 * the list for a picture. The readers return an empty string on success and a message quoting the
 * text on refusal. read_sides and read_grid store a result only once the whole text has passed,
 * and sides_of then needs the picture's extent for the two computed series.
 */
#include "grid/count_words.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "grid/side_series.h"
#include "util/arguments.h"
#include "util/fail.h"

namespace {

constexpr std::string_view geometric_prefix = "geometric:";
constexpr std::string_view lattice_prefix = "lattice:";

}  // namespace

std::string read_sides(std::string_view text, side_choice* choice) {
  const std::string quoted = "bad sides '" + std::string(text) + "': ";
  if (text.starts_with(geometric_prefix)) {
    const std::string_view digits = text.substr(geometric_prefix.size());
    double factor = 0;
    const char* end = digits.data() + digits.size();
    const std::from_chars_result r =
        std::from_chars(digits.data(), end, factor, std::chars_format::fixed);
    // Comparing r.ptr with end refuses trailing characters, as in "geometric:2x". Writing the test
    // as !(factor > 1) refuses NaN as well, since every comparison with NaN is false.
    if (digits.empty() || r.ec != std::errc() || r.ptr != end ||
        !(factor > 1) || !std::isfinite(factor))
      return quoted + "the factor must be a number above 1";
    *choice = {.from = side_source::geometric, .sides = {}, .factor = factor};
    return "";
  }
  std::vector<int64_t> sides;
  size_t at = 0;
  while (true) {
    const size_t comma = text.find(',', at);
    const std::string_view item = text.substr(
        at, comma == std::string_view::npos ? std::string_view::npos
                                            : comma - at);
    int64_t side = 0;
    const whole_reading w = read_whole(item, &side);
    // A number read_whole finds too large and one it can read but above max_grid_side get the same
    // message, so this test comes before the general refusal.
    if (w == whole_reading::too_large ||
        (w == whole_reading::ok && side > max_grid_side))
      return quoted + std::string(item) + " is larger than " +
             std::to_string(max_grid_side);
    if (w != whole_reading::ok || side < 1)
      return quoted + "'" + std::string(item) + "' is not a positive integer";
    if (std::find(sides.begin(), sides.end(), side) != sides.end())
      return quoted + std::string(item) + " is given twice";
    sides.push_back(side);
    if (comma == std::string_view::npos)
      break;
    at = comma + 1;
  }
  // Sorted only after every item is accepted, so "8,2,4" is stored as 2, 4, 8 whatever order it
  // was given in.
  std::sort(sides.begin(), sides.end());
  *choice = {.from = side_source::list, .sides = std::move(sides)};
  return "";
}

std::vector<int64_t> sides_of(const side_choice& choice, int64_t extent) {
  switch (choice.from) {
    case side_source::list:
      return choice.sides;
    case side_source::geometric:
      return geometric_sides(choice.factor, extent);
    // Leaves the switch for the return below it, which also covers a value outside the
    // enumeration.
    case side_source::powers_of_two:
      break;
  }
  return power_of_two_sides(extent);
}

std::string read_grid(std::string_view text, grid_layout* layout) {
  if (text == "all") {
    *layout = {.kind = grid_kind::all};
  } else if (text == "corner") {
    *layout = {.kind = grid_kind::corner};
  } else if (text == "shape") {
    *layout = {.kind = grid_kind::shape};
  } else if (text.starts_with(lattice_prefix)) {
    int64_t k = 0;
    if (read_whole(text.substr(lattice_prefix.size()), &k) !=
            whole_reading::ok ||
        k < 1)
      return "bad grid '" + std::string(text) +
             "': K must be a whole number from 1 up";
    *layout = {.kind = grid_kind::lattice, .lattice = k};
  } else {
    return "bad grid '" + std::string(text) +
           "': all, corner, shape or lattice:K";
  }
  return "";
}

std::string read_tile(std::string_view text, int64_t* tile) {
  std::string_view rest = text;
  for (int k = 0; k < 4; ++k) {
    // The fourth word takes all that is left, so in "0,0,10,5,7" it is "5,7"; from_chars stops at
    // the comma, short of end, and the text is refused.
    const size_t comma = k < 3 ? rest.find(',') : rest.size();
    const std::string_view word = rest.substr(0, comma);
    const char* end = word.data() + word.size();
    const auto r = std::from_chars(word.data(), end, tile[k]);
    // The origin may be 0 but the width and height start at 1. tile[k] is written as each word is
    // read, so a refusal can leave the earlier numbers in tile.
    if (comma == std::string_view::npos || word.empty() ||
        r.ec != std::errc() || r.ptr != end || tile[k] < (k < 2 ? 0 : 1))
      return "bad tile '" + printable(text) +
             "': X,Y,W,H wanted, the origin and the size in pixels";
    rest.remove_prefix(k < 3 ? comma + 1 : comma);
  }
  return "";
}
