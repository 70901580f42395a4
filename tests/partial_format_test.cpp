// The file form of partial counts: round trips, and damaged or foreign
// bytes refused with their reason.
#include "tiles/partial_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

tile_partial small_partial() {
  const image_ptr mask = random_mask(9, 7, 0.3, 4u);
  const tile_geometry g{9, 7, 0, 0, 9, 7};
  const partial_request r{{1, 2, 4}, {grid_kind::all, 1}, 1024, true};
  return count_tile(pack_foreground(mask->pixels, 9, 7), g, r, 1);
}

TEST(PartialFormat, BytesReadBackToTheSamePartial) {
  const tile_partial p = small_partial();
  const std::string bytes = partial_bytes(p);
  EXPECT_EQ(bytes.rfind("gridmere-partial 1\npicture 9 7\ntile 0 0 9 7\n"
                        "grid all\npositions 1024\nlacunarity yes\nsides 3\n"
                        "side 1 grid all columns 1 rows 1\n",
                        0),
            0u);
  tile_partial q;
  ASSERT_EQ(read_partial(bytes, &q), "");
  EXPECT_EQ(partial_bytes(q), bytes);
  ASSERT_EQ(q.sides.size(), 3u);
  EXPECT_EQ(q.sides[2].counts, p.sides[2].counts);
  EXPECT_TRUE(q.sides[2].gliding_squares == p.sides[2].gliding_squares);
}

TEST(PartialFormat, DamagedBytesAreRefusedWithTheirReason) {
  const std::string good = partial_bytes(small_partial());
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string b = good;
    b.replace(b.find(from), from.size(), to);
    return b;
  };
  struct refusal {
    std::string bytes;
    std::string message;
  };
  const refusal cases[] = {
      {"", "not a partial count"},
      {"side count\n1 4\n", "not a partial count"},
      {replaced("partial 1", "partial 2"), "a partial count of version 2, not 1"},
      {replaced("tile 0 0 9 7", "tile 1 0 9 7"), "the tile reaches outside the picture"},
      {replaced("picture 9 7", "picture 09 7"), "'09' is no count"},
      {replaced("tile 0 0", "tile -0 0"), "'-0' is no count"},
      {replaced("grid all\n", "grid shape\n"),
       "the shape grid cannot be counted in tiles: its origin is the whole "
       "picture's first foreground pixel"},
      {replaced("grid all\n", "grid most\n"), "'most' is no grid"},
      {replaced("grid all\n", "grid lattice:02\n"), "'lattice:02' is no grid"},
      {replaced("side 2 grid all columns 2", "side 2 grid all columns 3"),
       "side 2 has the wrong number of positions"},
      {replaced("side 4 grid all", "side 4 grid lattice:2"),
       "side 4 takes the grid all, not lattice:2"},
      {replaced("side 4", "side 1"),
       "the sides are not ascending, each once, 1 to 2147483647"},
      {good.substr(0, good.size() - 4), "no end line where it belongs"},
      {good.substr(0, 200), "it ends early"},
  };
  for (const refusal& c : cases) {
    tile_partial p;
    EXPECT_EQ(read_partial(c.bytes, &p), c.message) << c.bytes.substr(0, 80);
  }
}

}  // namespace

namespace {

// What the fuzzer found, kept in tests/data/crashers/partial: each read
// either refused or written back as it was.
TEST(PartialFormat, FuzzerFindingsAreRefusedOrReadBackTheSame) {
  const std::vector<std::string> files = data_files("crashers/partial");
  ASSERT_FALSE(files.empty());
  for (const std::string& name : files) {
    const std::string bytes = read_file(test_data("crashers/partial/" + name));
    tile_partial p;
    if (read_partial(bytes, &p).empty()) {
      EXPECT_EQ(partial_bytes(p), bytes) << name;
    }
  }
}

}  // namespace
