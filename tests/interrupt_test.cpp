// Stopping a stage: a stop requested before or during the work ends every
// counting stage with stage_interrupted, on any number of threads, and
// one never requested changes no result.
#include "util/interrupt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "grid/foreground_bits.h"
#include "grid/grid_count.h"
#include "grid/lacunarity.h"
#include "test_support.h"
#include "volume/volume_grid.h"
#include "volume/volume_lacunarity.h"

namespace {

using std::chrono::milliseconds;

// The callback answers true from its second call on, and the counter shows which calls to
// requested() reach it: the first asks (asked is 1, false), the one from another thread does not,
// the next on this thread asks again (asked is 2, true). After that both threads get true and
// asked stays at 2.
TEST(Interruption, AskedOnlyOnTheCallingThreadAndThenForGood) {
  int asked = 0;
  interruption stop([&] { return ++asked >= 2; }, milliseconds(0));
  EXPECT_FALSE(stop.requested());
  // Starts as true, so the false expected below can only have been written by the thread.
  bool elsewhere = true;
  std::thread([&] { elsewhere = stop.requested(); }).join();
  EXPECT_FALSE(elsewhere);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(stop.requested());
  // Here elsewhere is still false, so true must come from the stop already seen on the calling
  // thread.
  std::thread([&] { elsewhere = stop.requested(); }).join();
  EXPECT_TRUE(elsewhere);
  EXPECT_TRUE(stop.requested());
  EXPECT_EQ(asked, 2);
}

TEST(Interruption, EveryStageStopsAndNoneChangesWithoutIt) {
  image_ptr mask = random_mask(300, 200, 0.3, 5);
  const foreground_bits bits =
      pack_foreground(mask->pixels, mask->width, mask->height);
  const volume_bytes v = random_volume(20, 18, 16, 0.3, 6);
  const std::vector<int64_t> sides = {1, 2, 3, 7, 16, 64, 200};
  const grid_layout all{};
  for (int32_t workers : {1, 4}) {
    SCOPED_TRACE(workers);
    interruption now([] { return true; }, milliseconds(0));
    EXPECT_THROW(count_sides(bits, sides, all, workers, &now),
                 stage_interrupted);
    // The same object has already answered true in count_sides, so this stage starts with its stop
    // already made.
    EXPECT_THROW(lacunarity(bits, sides, workers, &now), stage_interrupted);
    // Requested part way: after a few looks.
    int looks = 0;
    // Looks 1 to 3 answer false and the fourth true, so the throw also proves that count_sides
    // looks at least four times. A plain int is enough with 4 workers, as only the calling thread
    // runs the callback.
    interruption later([&] { return ++looks > 3; }, milliseconds(0));
    EXPECT_THROW(count_sides(bits, sides, all, workers, &later),
                 stage_interrupted);
    interruption never([] { return false; }, milliseconds(0));
    const std::vector<side_count> got =
        count_sides(bits, sides, all, workers, &never);
    const std::vector<side_count> want = count_sides(bits, sides, all, workers);
    const std::vector<double> lambda = lacunarity(bits, sides, workers, &never);
    const std::vector<double> lambda_want = lacunarity(bits, sides, workers);
    for (size_t k = 0; k < sides.size(); ++k) {
      // Compared without a tolerance: passing an interruption may not change even the last bit.
      EXPECT_EQ(got[k].count, want[k].count);
      EXPECT_EQ(got[k].mean, want[k].mean);
      EXPECT_EQ(got[k].sd, want[k].sd);
      // NaN is unequal to itself, so two NaN results have to be matched separately.
      EXPECT_TRUE(lambda[k] == lambda_want[k] ||
                  (std::isnan(lambda[k]) && std::isnan(lambda_want[k])));
    }
  }
  interruption now([] { return true; }, milliseconds(0));
  EXPECT_THROW(count_volume_sides(v.view(), {2, 3}, {}, 0, &now),
               stage_interrupted);
  EXPECT_THROW(volume_lacunarity(v.view(), {2, 3}, &now), stage_interrupted);
  interruption never([] { return false; }, milliseconds(0));
  const std::vector<side_count> got =
      count_volume_sides(v.view(), {2, 3, 5}, {}, 0, &never);
  const std::vector<side_count> want = count_volume_sides(v.view(), {2, 3, 5}, {});
  for (size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].count, want[k].count);
    EXPECT_EQ(got[k].mean, want[k].mean);
  }
  // Vector equality is exact and has no allowance for NaN, so both sides must give a number here.
  EXPECT_EQ(volume_lacunarity(v.view(), {2, 3}, &never),
            volume_lacunarity(v.view(), {2, 3}));
}

}  // namespace
