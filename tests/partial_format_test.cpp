// The file form of partial counts: round trips, and damaged or foreign
// bytes refused with their reason.
#include "tiles/partial_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "tiles/tile_masses.h"

namespace {

// The one tile is the whole picture, so no box needs pixels of a neighbouring tile and the mask is
// packed as it stands.
tile_partial small_partial() {
  const image_ptr mask = random_mask(9, 7, 0.3, 4u);
  const tile_geometry g{9, 7, 0, 0, 9, 7};
  const partial_request r{{1, 2, 4}, {grid_kind::all, 1}, 1024, true};
  return count_tile(pack_foreground(mask->pixels, 9, 7), g, r, 1);
}

TEST(PartialFormat, BytesReadBackToTheSamePartial) {
  const tile_partial p = small_partial();
  const std::string bytes = partial_bytes(p);
  // rfind from position 0 gives 0 only when the bytes begin with this text, so the order and
  // spelling of the opening lines are pinned; the counts behind them are left to the round trip.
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
  // Changes the first match only. from must occur in good: otherwise find gives npos and replace
  // throws.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string b = good;
    b.replace(b.find(from), from.size(), to);
    return b;
  };
  struct refusal {
    std::string bytes;
    std::string message;
  };
  // A tile 9 wide at x = 1 would reach 10 in a picture 9 wide, and side 4 renamed makes the sides
  // 1, 2, 1. Leading zeros and minus signs are refused, so that a number has one spelling. The
  // text up to the first side line is 124 bytes, so the cut at 200 falls behind it.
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

// A partial of corner counts with the histograms of masses 3 x 2 boxes
// and 5 x 1 at side 1, 11 x 1 at side 2.
tile_partial partial_with_masses() {
  tile_partial p;
  p.geometry = {2, 2, 0, 0, 2, 2};
  p.request.sides = {1, 2};
  p.request.layout = {grid_kind::corner, 1};
  p.request.masses = tile_weights::grey;
  p.masses = {{1, {{3, 2}, {5, 1}}}, {2, {{11, 1}}}};
  // Fills the sides' counts from the histograms, so it has to come after they are set: side 1 gets
  // 2 + 1 = 3 occupied boxes.
  counts_of_masses(&p);
  return p;
}

TEST(PartialFormat, HistogramsFollowTheSidesAndReadBack) {
  const tile_partial p = partial_with_masses();
  const std::string bytes = partial_bytes(p);
  // Each entry is 16 bytes, the mass and then its number of boxes, both least significant byte
  // first. The length is passed because the zeros would otherwise end the string after its first
  // byte.
  const std::string side_1 = std::string("side 1 masses 2\n") +
                             std::string("\3\0\0\0\0\0\0\0\2\0\0\0\0\0\0\0", 16) +
                             std::string("\5\0\0\0\0\0\0\0\1\0\0\0\0\0\0\0", 16) +
                             "\n";
  EXPECT_NE(bytes.find("\nmasses grey\n" + side_1 + "side 2 masses 1\n"),
            std::string::npos);
  tile_partial q;
  ASSERT_EQ(read_partial(bytes, &q), "");
  EXPECT_EQ(partial_bytes(q), bytes);
  EXPECT_EQ(q.request.masses, tile_weights::grey);
  ASSERT_EQ(q.masses.size(), 2u);
  EXPECT_EQ(q.masses[0].occupied(), 3);
  EXPECT_EQ(q.sides[0].counts, std::vector<int64_t>{3});
  // Without the histograms the bytes are those of a partial of counts.
  EXPECT_EQ(partial_bytes(small_partial()).find("masses"), std::string::npos);
}

TEST(PartialFormat, DamagedHistogramsAreRefusedWithTheirReason) {
  const std::string good = partial_bytes(partial_with_masses());
  // The line is 16 characters long, so at is where the entries begin: bytes 0 to 7 from there are
  // the first mass, 8 to 15 its boxes, 16 to 23 the second mass.
  const size_t at = good.find("side 1 masses 2\n") + 16;
  auto with_byte = [&](size_t k, char c) {
    std::string b = good;
    b[at + k] = c;
    return b;
  };
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string b = good;
    b.replace(b.find(from), from.size(), to);
    return b;
  };
  const std::string not_ascending =
      "the masses of side 1 are not ascending, each once, 1 to 2^62 - 1 in 1 "
      "to 2^62 - 1 boxes";
  // In turn the byte edits give the mass 5 twice, a mass in 0 boxes, the mass 0, the mass 2^62 +
  // 5, and 2^62 + 2 boxes. Nine entries would take 144 bytes, more than the file has left; one
  // entry ends after 16 bytes, where the second mass stands instead of the newline.
  const std::pair<std::string, std::string> cases[] = {
      {replaced("masses grey", "masses heavy"),
       "no masses line where it belongs"},
      {replaced("side 2 masses", "side 4 masses"),
       "the masses' sides are not the counts' sides"},
      {with_byte(0, '\5'), not_ascending},
      {with_byte(8, '\0'), not_ascending},
      {with_byte(0, '\0'), not_ascending},
      {with_byte(23, '\x40'), not_ascending},
      {with_byte(15, '\x40'), not_ascending},
      {replaced("side 1 masses 2", "side 1 masses 9"), "it ends early"},
      {replaced("side 1 masses 2", "side 1 masses 1"),
       "the masses of side 1 do not end where they should"},
  };
  for (const auto& [bytes, message] : cases) {
    tile_partial p;
    EXPECT_EQ(read_partial(bytes, &p), message);
  }
}

}  // namespace

namespace {

// What the fuzzer found, kept in tests/data/crashers/partial: each read
// either refused or written back as it was.
TEST(PartialFormat, FuzzerFindingsAreRefusedOrReadBackTheSame) {
  const std::vector<std::string> files = data_files("crashers/partial");
  // Without this an empty list would pass with nothing read.
  ASSERT_FALSE(files.empty());
  for (const std::string& name : files) {
    const std::string bytes = read_file(test_data("crashers/partial/" + name));
    tile_partial p;
    // A refusal passes whatever its reason. Bytes that are accepted must be exactly what the
    // writer makes of the partial, so a reader that lets a second spelling through fails here.
    if (read_partial(bytes, &p).empty()) {
      EXPECT_EQ(partial_bytes(p), bytes) << name;
    }
  }
}

}  // namespace
