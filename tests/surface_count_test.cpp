// Differential box counting: every layout and both rules checked against
// a count made one box and one grid origin at a time, with n found in
// 128-bit integers, on small random pictures of every sample type; the
// exact cases (constant, plane, pixel checkerboard); and the refusals.
#include "surface/surface_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

__extension__ typedef __int128 wide;

// n of one box as the rules define it, by another road: integers as
// rationals in 128 bits, floats as the manual states.
template <class T>
int64_t brute_n(surface_method method, T hi, T lo, double base, double g,
                int64_t s, int64_t m) {
  if constexpr (std::is_floating_point_v<T>) {
    const long double d = static_cast<long double>(s) * g;
    if (method == surface_method::dbc)
      return static_cast<int64_t>(
          std::floor((static_cast<long double>(hi) - base) * m / d) -
          std::floor((static_cast<long double>(lo) - base) * m / d) + 1);
    return static_cast<int64_t>(
        std::ceil((static_cast<long double>(hi) - lo + 1) * m / d));
  } else {
    const wide d = static_cast<wide>(s) * static_cast<wide>(g);
    const wide b = static_cast<wide>(base);
    if (method == surface_method::dbc)
      return static_cast<int64_t>((static_cast<wide>(hi) - b) * m / d -
                                  (static_cast<wide>(lo) - b) * m / d + 1);
    const wide num = (static_cast<wide>(hi) - lo + 1) * m;
    return static_cast<int64_t>((num + d - 1) / d);
  }
}

// The count of the grid whose boxes start at -u, -v, box by box.
template <class T>
int64_t brute_grid(const std::vector<T>& z, int64_t w, int64_t h, int64_t s,
                   int64_t u, int64_t v, surface_method method, double base,
                   double g) {
  int64_t count = 0;
  const int64_t m = std::max(w, h);
  for (int64_t y0 = -v; y0 < h; y0 += s)
    for (int64_t x0 = -u; x0 < w; x0 += s) {
      bool any = false;
      T hi{}, lo{};
      for (int64_t y = std::max<int64_t>(y0, 0); y < std::min(y0 + s, h); ++y)
        for (int64_t x = std::max<int64_t>(x0, 0); x < std::min(x0 + s, w);
             ++x) {
          const T a = z[y * w + x];
          hi = any ? std::max(hi, a) : a;
          lo = any ? std::min(lo, a) : a;
          any = true;
        }
      if (any)
        count += brute_n(method, hi, lo, base, g, s, m);
    }
  return count;
}

// The fewest, mean and population sd over the origins a layout takes.
template <class T>
side_count brute_side(const std::vector<T>& z, int64_t w, int64_t h,
                      int64_t s, const grid_layout& layout,
                      surface_method method, double base, double g) {
  std::vector<int64_t> us;
  if (layout.kind == grid_kind::corner || layout.kind == grid_kind::shape)
    us = {0};
  else if (layout.kind == grid_kind::lattice && layout.lattice < s)
    for (int64_t a = 0; a < layout.lattice; ++a)
      us.push_back(a * s / layout.lattice);
  else
    for (int64_t u = 0; u < s; ++u)
      us.push_back(u);
  std::vector<int64_t> all;
  for (int64_t v : us)
    for (int64_t u : us)
      all.push_back(brute_grid(z, w, h, s, u, v, method, base, g));
  side_count c{.side = s, .count = *std::min_element(all.begin(), all.end())};
  long double sum = 0, squares = 0;
  for (int64_t n : all) {
    sum += n;
    squares += static_cast<long double>(n) * n;
  }
  const long double mean = sum / all.size();
  c.mean = static_cast<double>(mean);
  const long double var = squares / all.size() - mean * mean;
  c.sd = static_cast<double>(var > 0 ? std::sqrt(var) : 0);
  return c;
}

template <class T>
std::vector<T> random_picture(int64_t w, int64_t h, double top, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<T> z(static_cast<size_t>(w * h));
  std::uniform_real_distribution<double> u(0, top);
  for (T& v : z)
    v = static_cast<T>(std::is_floating_point_v<T> ? u(rng)
                                                   : std::floor(u(rng)));
  return z;
}

template <class T>
std::vector<side_count> counted(const std::vector<T>& z, int64_t w, int64_t h,
                                const std::vector<int64_t>& sides,
                                const grid_layout& layout,
                                const surface_rule& rule, int32_t workers = 1,
                                surface_range* range = nullptr) {
  std::vector<side_count> out;
  const std::string refusal = surface_counts(
      grey_view<T>{z.data(), w, h}, sides, layout, rule, workers, &out, range);
  EXPECT_EQ(refusal, "");
  return out;
}

struct brute_case {
  int64_t width, height;
  double top;  // samples uniform in [0, top)
  surface_levels levels;
};

template <class T>
void check_against_brute(const brute_case& c, uint32_t seed,
                         const std::vector<int64_t>& sides = {1, 2, 3, 4, 5, 7,
                                                              8, 16, 40}) {
  const std::vector<T> z = random_picture<T>(c.width, c.height, c.top, seed);
  const grid_layout layouts[] = {{.kind = grid_kind::all},
                                 {.kind = grid_kind::corner},
                                 {.kind = grid_kind::shape},
                                 {.kind = grid_kind::lattice, .lattice = 3},
                                 {.kind = grid_kind::lattice, .lattice = 1}};
  for (surface_method method : {surface_method::dbc, surface_method::sdbc}) {
    for (const grid_layout& layout : layouts) {
      surface_range range;
      const std::vector<side_count> got =
          counted(z, c.width, c.height, sides, layout,
                  {.method = method, .levels = c.levels}, 1, &range);
      ASSERT_EQ(got.size(), sides.size());
      for (size_t k = 0; k < sides.size(); ++k) {
        const side_count want =
            brute_side(z, c.width, c.height, sides[k], layout, method,
                       range.base, range.levels);
        SCOPED_TRACE(::testing::Message()
                     << c.width << "x" << c.height << " side " << sides[k]
                     << " layout " << static_cast<int>(layout.kind)
                     << " method " << static_cast<int>(method));
        EXPECT_EQ(got[k].side, sides[k]);
        EXPECT_EQ(got[k].count, want.count);
        EXPECT_NEAR(got[k].mean, want.mean, 1e-9 * (1 + want.mean));
        EXPECT_NEAR(got[k].sd, want.sd, 1e-6 * (1 + want.mean));
      }
    }
  }
}

const brute_case brute_cases[] = {
    {1, 1, 256, {}},
    {7, 5, 256, {}},
    {5, 13, 256, {.automatic = true}},
    {17, 11, 40, {.automatic = true}},
    {16, 16, 256, {.value = 100}},
    {1, 9, 256, {.value = 7}},
    {23, 2, 256, {}},
    // Sides of a power of two where h or 1 / h is one too: quotients by
    // shifts, beside the other sides' tables.
    {32, 20, 256, {}},
    {64, 9, 256, {.value = 2}},
};

TEST(SurfaceCounts, EveryLayoutEqualsBoxByBoxOnUint8) {
  uint32_t seed = 1;
  for (const brute_case& c : brute_cases)
    check_against_brute<uint8_t>(c, seed++);
}

TEST(SurfaceCounts, EveryLayoutEqualsBoxByBoxOnUint16AndUint32) {
  uint32_t seed = 100;
  check_against_brute<uint16_t>({9, 14, 65536, {}}, seed++);
  check_against_brute<uint16_t>({12, 7, 3000, {.automatic = true}}, seed++);
  check_against_brute<uint16_t>({11, 11, 65536, {.value = 1000}}, seed++);
  // h a power of two above and below 1, and past the samples' 16 bits.
  check_against_brute<uint16_t>({32, 32, 65536, {}}, seed++);
  check_against_brute<uint16_t>({64, 5, 65536, {.value = 16}}, seed++);
  check_against_brute<uint16_t>({4, 3, 65536, {}}, seed++);
  check_against_brute<uint32_t>({32, 8, 4294967296.0, {}}, seed++);
  check_against_brute<uint32_t>({10, 6, 4294967296.0, {}}, seed++);
  check_against_brute<uint32_t>({6, 10, 4294967296.0, {.automatic = true}},
                                seed++);
  // A spread past the tables of quotients: every n divided out.
  check_against_brute<uint32_t>({8, 9, 3000000, {.value = 5000}}, seed++);
}

TEST(SurfaceCounts, EveryLayoutEqualsBoxByBoxOnFloats) {
  check_against_brute<float>({9, 8, 1, {.value = 1}}, 200);
  check_against_brute<double>({13, 6, 50, {.value = 64}}, 201);
}

// Each side twice the last takes its running extremes from the last's,
// with blocks cut where the picture ends at every side; a repeat keeps
// them, and a side that does not double starts again from the picture.
TEST(SurfaceCounts, SidesThatDoubleEqualBoxByBox) {
  const std::vector<int64_t> sides = {2, 4, 8, 16, 32, 64, 128, 128, 3, 6, 12};
  check_against_brute<uint8_t>({37, 45, 256, {}}, 300, sides);
  check_against_brute<uint8_t>({70, 19, 256, {.automatic = true}}, 301, sides);
  check_against_brute<uint16_t>({29, 100, 65536, {}}, 302, sides);
  check_against_brute<float>({33, 31, 1, {.value = 1}}, 303, sides);
}

TEST(SurfaceCounts, ThreadsChangeNothing) {
  const std::vector<uint16_t> z = random_picture<uint16_t>(97, 61, 65536, 7);
  const std::vector<int64_t> sides = {1, 2, 3, 8, 33, 97, 200};
  for (const grid_layout& layout :
       {grid_layout{.kind = grid_kind::all},
        grid_layout{.kind = grid_kind::lattice, .lattice = 5}}) {
    const std::vector<side_count> one = counted(z, 97, 61, sides, layout, {});
    for (int32_t workers : {2, 3, 8}) {
      const std::vector<side_count> many =
          counted(z, 97, 61, sides, layout, {}, workers);
      for (size_t k = 0; k < sides.size(); ++k) {
        EXPECT_EQ(many[k].count, one[k].count);
        EXPECT_EQ(many[k].mean, one[k].mean);
        EXPECT_EQ(many[k].sd, one[k].sd);
      }
    }
  }
}

// A picture large enough that several workers are started: the small
// sides of every position and the one row of the corner have fewer rows
// of grids than workers, and share each row's bands out in runs.
TEST(SurfaceCounts, ThreadsChangeNothingWhereRowsAreSplit) {
  const std::vector<uint16_t> z = random_picture<uint16_t>(600, 450, 3000, 8);
  const std::vector<int64_t> sides = {2, 3, 5, 16, 450, 600};
  for (const grid_layout& layout :
       {grid_layout{.kind = grid_kind::all},
        grid_layout{.kind = grid_kind::corner},
        grid_layout{.kind = grid_kind::lattice, .lattice = 2}}) {
    for (const surface_rule& rule :
         {surface_rule{}, surface_rule{.method = surface_method::sdbc,
                                       .levels = {.automatic = true}}}) {
      const std::vector<side_count> one =
          counted(z, 600, 450, sides, layout, rule);
      for (int32_t workers : {2, 3, 7, 15}) {
        const std::vector<side_count> many =
            counted(z, 600, 450, sides, layout, rule, workers);
        for (size_t k = 0; k < sides.size(); ++k) {
          SCOPED_TRACE(::testing::Message() << "side " << sides[k] << " on "
                                            << workers << " workers");
          EXPECT_EQ(many[k].count, one[k].count);
          EXPECT_EQ(many[k].mean, one[k].mean);
          EXPECT_EQ(many[k].sd, one[k].sd);
        }
      }
    }
  }
}

// The passes share their rows out among workers only on pictures of a
// million pixels or so: there, box by box, every path of the tables (the
// picture itself, the levels that double, the sides between two levels,
// the sides past the picture's extent, chains of rows split in runs)
// and of n (shifts, a table, quotients one box at a time, n = 1), on
// every number of workers, with sides that do not divide the picture.
struct workers_case {
  int64_t width, height;
  double top;  // samples uniform in [0, top)
  surface_levels levels;
};

template <class T>
void check_workers_against_brute(const workers_case& c, uint32_t seed) {
  const std::vector<T> z = random_picture<T>(c.width, c.height, c.top, seed);
  const struct {
    grid_layout layout;
    std::vector<int64_t> sides;
  } runs[] = {
      {{.kind = grid_kind::all}, {2, 3}},
      {{.kind = grid_kind::lattice, .lattice = 2}, {1, 5, 16, 45, 512, 1100}},
      {{.kind = grid_kind::corner}, {4, 64, 1000, 2048}},
  };
  for (surface_method method : {surface_method::dbc, surface_method::sdbc}) {
    const surface_rule rule{.method = method, .levels = c.levels};
    for (const auto& run : runs) {
      surface_range range;
      const std::vector<side_count> one = counted(
          z, c.width, c.height, run.sides, run.layout, rule, 1, &range);
      for (size_t k = 0; k < run.sides.size(); ++k) {
        const side_count want =
            brute_side(z, c.width, c.height, run.sides[k], run.layout, method,
                       range.base, range.levels);
        SCOPED_TRACE(::testing::Message()
                     << c.width << "x" << c.height << " side " << run.sides[k]
                     << " layout " << static_cast<int>(run.layout.kind)
                     << " method " << static_cast<int>(method));
        EXPECT_EQ(one[k].count, want.count);
        EXPECT_NEAR(one[k].mean, want.mean, 1e-9 * (1 + want.mean));
        EXPECT_NEAR(one[k].sd, want.sd, 1e-6 * (1 + want.mean));
      }
      for (int32_t workers : {2, 3, 7, 15}) {
        const std::vector<side_count> many = counted(
            z, c.width, c.height, run.sides, run.layout, rule, workers);
        for (size_t k = 0; k < run.sides.size(); ++k) {
          SCOPED_TRACE(::testing::Message() << "side " << run.sides[k]
                                            << " on " << workers << " workers");
          EXPECT_EQ(many[k].count, one[k].count);
          EXPECT_EQ(many[k].mean, one[k].mean);
          EXPECT_EQ(many[k].sd, one[k].sd);
        }
      }
    }
  }
}

TEST(SurfaceCounts, EveryPathEqualsBoxByBoxOnAnyNumberOfWorkers) {
  // 16-bit samples of the type's range on a side of 1024: h a power of
  // two, quotients by shifts; 1000 levels: a table of quotients.
  check_workers_against_brute<uint16_t>({1024, 1001, 65536, {}}, 400);
  check_workers_against_brute<uint16_t>({1030, 1003, 65536, {.value = 1000}},
                                        401);
  check_workers_against_brute<uint8_t>({1020, 1030, 256, {.automatic = true}},
                                       402);
  // A spread past the tables: every n divided out.
  check_workers_against_brute<uint32_t>({1001, 1020, 3000000, {.value = 5000}},
                                        403);
  check_workers_against_brute<float>({1000, 1003, 1, {.value = 1}}, 404);
}

TEST(SurfaceCounts, SidesInAnyOrderWithRepeats) {
  const std::vector<uint8_t> z = random_picture<uint8_t>(20, 20, 256, 9);
  const std::vector<side_count> a =
      counted(z, 20, 20, {8, 2, 8, 1}, {.kind = grid_kind::all}, {});
  const std::vector<side_count> b =
      counted(z, 20, 20, {1, 2, 8}, {.kind = grid_kind::all}, {});
  EXPECT_EQ(a[0].count, b[2].count);
  EXPECT_EQ(a[1].count, b[1].count);
  EXPECT_EQ(a[2].mean, b[2].mean);
  EXPECT_EQ(a[3].count, b[0].count);
}

// The slope of log count against log side between two sides.
double slope(const side_count& a, const side_count& b) {
  return (std::log2(static_cast<double>(b.count)) -
          std::log2(static_cast<double>(a.count))) /
         (std::log2(static_cast<double>(b.side)) -
          std::log2(static_cast<double>(a.side)));
}

TEST(SurfaceCounts, ConstantAndPlaneAreFlat) {
  const int64_t n = 256;
  std::vector<uint8_t> constant(n * n, 77), plane(n * n);
  for (int64_t y = 0; y < n; ++y)
    for (int64_t x = 0; x < n; ++x)
      plane[y * n + x] = static_cast<uint8_t>(x);
  const std::vector<int64_t> sides = surface_sides(n);
  for (surface_method method : {surface_method::dbc, surface_method::sdbc}) {
    for (const std::vector<uint8_t>* z : {&constant, &plane}) {
      const std::vector<side_count> c =
          counted(*z, n, n, sides, {.kind = grid_kind::corner},
                  {.method = method, .levels = {}});
      for (size_t k = 0; k < c.size(); ++k) {
        // Every box of a ramp of one level a pixel spans s levels, one
        // box of height s under either rule, when the grid starts at 0.
        EXPECT_EQ(c[k].count, (n / c[k].side) * (n / c[k].side));
        if (k > 0) {
          EXPECT_NEAR(slope(c[k - 1], c[k]), -2, 1e-9);
        }
      }
    }
  }
}

TEST(SurfaceCounts, PixelCheckerboardFillsTheCube) {
  const int64_t n = 256;
  std::vector<uint8_t> z(n * n);
  for (int64_t y = 0; y < n; ++y)
    for (int64_t x = 0; x < n; ++x)
      z[y * n + x] = (x + y) % 2 ? 255 : 0;
  const std::vector<int64_t> sides = surface_sides(n);
  ASSERT_EQ(sides.front(), 2);
  ASSERT_EQ(sides.back(), 256);
  const std::vector<side_count> c =
      counted(z, n, n, sides, {.kind = grid_kind::corner},
              {.method = surface_method::dbc, .levels = {.value = 256}});
  for (size_t k = 0; k < c.size(); ++k) {
    const int64_t boxes = n / c[k].side;
    EXPECT_EQ(c[k].count, boxes * boxes * boxes) << "side " << c[k].side;
    if (k > 0) {
      EXPECT_DOUBLE_EQ(slope(c[k - 1], c[k]), -3);
    }
  }
}

TEST(SurfaceCounts, LevelsAndBaseAsTheManualSays) {
  const std::vector<uint16_t> z = {300, 301, 900, 1000};
  surface_range r;
  counted(z, 2, 2, {2}, {.kind = grid_kind::corner},
          {.method = surface_method::dbc, .levels = {.automatic = true}}, 1,
          &r);
  EXPECT_EQ(r.levels, 701);
  EXPECT_EQ(r.base, 300);
  counted(z, 2, 2, {2}, {.kind = grid_kind::corner}, {}, 1, &r);
  EXPECT_EQ(r.levels, 65536);
  EXPECT_EQ(r.base, 0);
  EXPECT_EQ(r.least, 300);
  EXPECT_EQ(r.greatest, 1000);
}

TEST(SurfaceCounts, RefusesWhatHasNoRule) {
  struct refusal_case {
    std::vector<float> z;
    surface_levels levels;
    std::string message;
  };
  const refusal_case cases[] = {
      {{0.5f, 1.5f}, {}, "float samples need a number of levels"},
      {{0.5f, 1.5f}, {.automatic = true},
       "float samples need a number of levels"},
      {{0.5f, NAN}, {.value = 1},
       "a sample of the picture is not a finite number"},
      {{INFINITY, 1}, {.value = 1},
       "a sample of the picture is not a finite number"},
      {{0, 3e38f}, {.value = 1e-30},
       "the counts would not fit 64 bits: too few levels for the picture's "
       "spread"},
  };
  for (const refusal_case& c : cases) {
    std::vector<side_count> out;
    EXPECT_EQ(surface_counts(grey_view<float>{c.z.data(), 2, 1}, {1, 2},
                             {.kind = grid_kind::all},
                             {.method = surface_method::dbc, .levels = c.levels},
                             1, &out),
              c.message);
  }
  const std::vector<uint8_t> z = {1, 2};
  std::vector<side_count> out;
  for (double g : {2.5, 4294967297.0})
    EXPECT_EQ(surface_counts(grey_view<uint8_t>{z.data(), 2, 1}, {1},
                             {.kind = grid_kind::all},
                             {.method = surface_method::dbc,
                              .levels = {.value = g}},
                             1, &out),
              "integer samples need a whole number of levels from 1 to "
              "4294967296");
}

TEST(ReadLevels, AutoOrANumberAboveZero) {
  struct levels_case {
    std::string text;
    std::string message;  // "" when read
    surface_levels want;
  };
  const std::string bad = "': the levels must be auto or a number above 0";
  const levels_case cases[] = {
      {"auto", "", {.automatic = true}},
      {"256", "", {.value = 256}},
      {"0.25", "", {.value = 0.25}},
      {"0", "bad levels '0" + bad, {}},
      {"-3", "bad levels '-3" + bad, {}},
      {"", "bad levels '" + bad, {}},
      {"1e3", "bad levels '1e3" + bad, {}},
      {"inf", "bad levels 'inf" + bad, {}},
      {"nan", "bad levels 'nan" + bad, {}},
      {"Auto", "bad levels 'Auto" + bad, {}},
      {"12x", "bad levels '12x" + bad, {}},
  };
  for (const levels_case& c : cases) {
    surface_levels got{.automatic = false, .value = -1};
    EXPECT_EQ(read_levels(c.text, &got), c.message) << c.text;
    if (c.message.empty()) {
      EXPECT_EQ(got.automatic, c.want.automatic) << c.text;
      EXPECT_EQ(got.value, c.want.value) << c.text;
    } else {
      EXPECT_EQ(got.value, -1) << c.text;
    }
  }
}

TEST(SurfaceSides, PowersOfTwoFromTwo) {
  EXPECT_EQ(surface_sides(1), std::vector<int64_t>({1}));
  EXPECT_EQ(surface_sides(2), std::vector<int64_t>({2}));
  EXPECT_EQ(surface_sides(5), std::vector<int64_t>({2, 4, 8}));
  EXPECT_EQ(surface_sides(256),
            std::vector<int64_t>({2, 4, 8, 16, 32, 64, 128, 256}));
}

}  // namespace
