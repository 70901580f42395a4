// The counting of doubling sides a class of rows at a time: its counts
// checked against every origin tried one by one, and the windows it
// writes back against the ORs of the picture's rows, however the classes
// are cut into pieces.
#include "grid/side_bands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "brute_counts.h"
#include "grid/foreground_bits.h"
#include "grid/grid_origins.h"
#include "util/workers.h"
#include "test_support.h"

namespace {

struct class_case {
  int64_t width, height;
  int64_t window;  // p, the table's window
  int32_t from;    // the first side counted, 2^from p
};

// Heights that no side divides, widths across word boundaries, sides past
// the width.
const class_case cases[] = {
    {3, 2, 1, 0},    {65, 3, 1, 1},  {70, 15, 2, 0},   {130, 33, 4, 0},
    {129, 33, 4, 1}, {200, 64, 8, 0}, {300, 70, 16, 1}, {64, 40, 2, 2},
};

void check_classes(const image* mask, const class_case& c, int32_t level,
                   int32_t pieces,
                   std::map<int64_t, side_count>* brute) {
  const foreground_bits bits =
      pack_foreground(mask->pixels, mask->width, mask->height);
  ASSERT_FALSE(bits.turned);
  const bits_view view{bits.bits.data(), bits.width, bits.height,
                       bits.words};
  const int64_t p = c.window;
  std::vector<axis_origins> xs, ys;
  for (int64_t s = p << c.from; s <= bits.height; s *= 2) {
    xs.push_back(origins_of(s, bits.width, {}, 0));
    ys.push_back(origins_of(s, bits.height, {}, 0));
  }
  const int32_t count = static_cast<int32_t>(xs.size());
  ASSERT_GE(count, 1);
  if (level > c.from + count || (level >= 0 && (p << level) > bits.height))
    return;
  band_rows bands;
  bands.start(view, std::max(2 * p, level >= 0 ? p << level : 1));
  bands.widen(2 * p, 1);
  ASSERT_EQ(bands.window(), p);
  std::vector<origin_tally> got(count);
  std::vector<uint64_t> rows;
  std::vector<int64_t> diff(static_cast<size_t>(bits.width) + 1, 0);
  for (int32_t k = pieces - 1; k >= 0; --k) {
    const auto [first, last] = share_of(p, k, pieces);
    count_classes(bands, c.from, xs, ys, level, first, last, &rows,
                  diff.data(), &got);
  }
  EXPECT_TRUE(std::all_of(diff.begin(), diff.end(),
                          [](int64_t d) { return d == 0; }));
  for (int32_t i = 0; i < count; ++i) {
    const int64_t s = p << (c.from + i);
    side_count got_count;
    finish_tally(got[i], &got_count);
    const side_count& want = (*brute)[s];
    EXPECT_EQ(got_count.count, want.count) << "side " << s;
    EXPECT_DOUBLE_EQ(got_count.mean, want.mean) << "side " << s;
    EXPECT_DOUBLE_EQ(got_count.sd, want.sd) << "side " << s;
  }
  if (level < 0)
    return;
  bands.take_windows(p << level);
  expect_windows(bits, p << level, [&](int64_t r) { return bands.row(r); });
}

TEST(SideBands, ClassesInAnyPiecesCountAsEveryOriginOneByOne) {
  for (const class_case& c : cases) {
    image_ptr mask = random_mask(c.width, c.height, 0.1, 9);
    std::map<int64_t, side_count> brute;
    for (int64_t s = c.window << c.from; s <= c.height; s *= 2)
      brute[s] = brute_all(mask.get(), s);
    for (int32_t pieces : {1, 2, 3, 7, 15})
      for (int32_t level : {-1, 0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message()
                     << c.width << " x " << c.height << ", window "
                     << c.window << ", from " << c.from << ", " << pieces
                     << " pieces, level " << level);
        check_classes(mask.get(), c, level, pieces, &brute);
      }
  }
}

}  // namespace
