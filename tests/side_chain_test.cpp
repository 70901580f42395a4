// The walk of the sides 1, 2, 4, ... down the rows: its counts checked
// against every origin tried one by one, and the windows it leaves in the
// table against the ORs of the picture's rows, however its rows are cut
// into pieces and in whatever order the pieces are walked.
#include "grid/side_chain.h"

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

struct picture_case {
  int64_t width, height;
  double density;
};

// Widths across word boundaries and heights that no side divides.
const picture_case cases[] = {
    {1, 1, 1.0},   {1, 7, 0.5},    {63, 2, 0.3},   {65, 3, 0.2},
    {64, 15, 0.1}, {130, 33, 0.05}, {7, 64, 0.02}, {200, 70, 0.0},
};

// The chain of every side 2^a at most the height, up to 32, writing the
// windows of 2^level rows, walked in pieces rows apart, the pieces taken
// from the last to the first.
void check_chain(const image* mask, int32_t level, int32_t pieces,
                   std::map<int64_t, side_count>* brute) {
  const foreground_bits bits =
      pack_foreground(mask->pixels, mask->width, mask->height);
  const bits_view view{bits.bits.data(), bits.width, bits.height,
                       bits.words};
  std::vector<axis_origins> xs, ys;
  for (int64_t s = 1; s <= std::min<int64_t>(bits.height, 32); s *= 2) {
    xs.push_back(origins_of(s, bits.width, {}, 0));
    ys.push_back(origins_of(s, bits.height, {}, 0));
  }
  const int32_t count = static_cast<int32_t>(xs.size());
  if (level >= 0 && (int64_t{1} << level) > bits.height)
    return;
  band_rows bands;
  bands.start(view, std::max<int64_t>(1, int64_t{1} << std::max(level, 0)),
              1, false);
  const side_chain chain(&bands, xs, ys, level);
  std::vector<chain_share> shares;
  for (int32_t k = 0; k < pieces; ++k)
    shares.push_back(chain.new_share());
  for (int32_t k = pieces - 1; k >= 0; --k) {
    const auto [first, last] = share_of(chain.rows(), k, pieces);
    chain.add_rows(first, last, &shares[k]);
  }
  const std::vector<origin_tally> got = chain.tally(&shares);
  for (int32_t a = 0; a < count; ++a) {
    side_count c;
    finish_tally(got[a], &c);
    const side_count& want = (*brute)[int64_t{1} << a];
    EXPECT_EQ(c.count, want.count) << "side " << (1 << a);
    EXPECT_DOUBLE_EQ(c.mean, want.mean) << "side " << (1 << a);
    EXPECT_DOUBLE_EQ(c.sd, want.sd) << "side " << (1 << a);
  }
  if (level < 0)
    return;
  expect_windows(bits, int64_t{1} << level,
                 [&](int64_t r) { return bands.row_to_double(r); });
}

TEST(SideChain, AnySplitOfTheRowsCountsAsEveryOriginOneByOne) {
  for (const picture_case& p : cases) {
    image_ptr mask = random_mask(p.width, p.height, p.density, 5);
    std::map<int64_t, side_count> brute;
    for (int64_t s = 1; s <= std::max(p.width, p.height) && s <= 32; s *= 2)
      brute[s] = brute_all(mask.get(), s);
    for (int32_t pieces : {1, 2, 3, 7, 15})
      for (int32_t level : {-1, 0, 1, 3, 6}) {
        SCOPED_TRACE(testing::Message() << p.width << " x " << p.height
                                        << ", " << pieces << " pieces, level "
                                        << level);
        check_chain(mask.get(), level, pieces, &brute);
      }
  }
}

}  // namespace
