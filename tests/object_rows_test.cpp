// The rows of the per-object measure, byte for byte: the fit of each
// object's counts, the warning of an object too small for the fit, the
// error of a range the sides cannot meet, and the long form.
#include "objects/object_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "objects/object_counts.h"
#include "test_support.h"

namespace {

// A 40 x 20 picture: a filled 8 x 8 square (label 3), a lone pixel
// (label 7) and a 16-pixel-long bar (label 9), touching the square.
object_set three_objects() {
  static std::vector<uint8_t> labels;
  labels.assign(40 * 20, 0);
  for (int y = 2; y < 10; ++y)
    for (int x = 1; x < 9; ++x)
      labels[y * 40 + x] = 3;
  labels[15 * 40 + 30] = 7;
  for (int x = 9; x < 25; ++x)
    labels[5 * 40 + x] = 9;
  return label_values(labels.data(), 1, 40, 20, 1);
}

const std::vector<int64_t> sides = {1, 2, 4, 8, 16, 32, 64};

// n labels, a third of them one of 1 .. most at random, the rest 0.
template <class T>
std::vector<T> random_labels(size_t n, uint32_t most, uint32_t seed) {
  std::mt19937 bits(seed);
  std::vector<T> labels(n);
  for (T& v : labels)
    v = bits() % 3 ? 0 : static_cast<T>(1 + bits() % most);
  return labels;
}

std::string rows_of(const object_set& set, const object_rows_request& r,
                    const grid_layout& layout, std::string* error) {
  return object_rows_header(r, 1) +
         object_rows("a,b.png", set, sides,
                     count_objects(set, sides, layout, 1), r, error);
}

TEST(ObjectRows, EachObjectFittedOrWarnedOf) {
  const object_rows_request r{{1, 3, false, 0, 0}, false, false};
  std::string error;
  EXPECT_EQ(rows_of(three_objects(), r, {grid_kind::all, 1}, &error),
            "picture,label,pixels,x_min,x_max,y_min,y_max,centroid_x,"
            "centroid_y,min_side,max_side,dimension,r_squared,standard_error,"
            "low_95,high_95,warning,error\n"
            "\"a,b.png\",3,64,1,8,2,9,4.5,5.5,2,8,,,,,,"
            "the object spans 2 sides of the fit; fewer than three,\n"
            "\"a,b.png\",7,1,30,30,15,15,30,15,2,8,,,,,,"
            "the object spans 0 sides of the fit; fewer than three,\n"
            "\"a,b.png\",9,16,9,24,5,5,16.5,5,2,8,1,1,0,1,1,,\n");
  EXPECT_EQ(error, "");
}

TEST(ObjectRows, SidesThatCannotMeetTheRangeAreAnError) {
  const object_rows_request r{{7, 9, false, 0, 0}, false, false};
  std::string error;
  const std::string rows =
      rows_of(three_objects(), r, {grid_kind::all, 1}, &error);
  EXPECT_EQ(error, "radii 7 to 9 name fewer than two sides of this table");
  EXPECT_NE(rows.find(",,,,,,,,,radii 7 to 9 name fewer than two sides of "
                      "this table\n"),
            std::string::npos);
}

TEST(ObjectRows, LongFormHasARowPerObjectAndSide) {
  object_rows_request r{{1, 3, false, 0, 0}, true, true};
  std::string error;
  const std::string rows =
      rows_of(three_objects(), r, {grid_kind::all, 1}, &error);
  EXPECT_EQ(rows.substr(0, rows.find('\n', rows.find('\n') + 1) + 1),
            "picture,label,side,count,mean,sd\n\"a,b.png\",3,1,64,64,0\n");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1 + 3 * 7);
  r.spread = false;
  EXPECT_EQ(object_rows_header(r, 1), "picture,label,side,count\n");
}

TEST(ObjectRows, NoNanAndNoNegativeDimension) {
  const std::vector<uint8_t> labels = random_labels<uint8_t>(120 * 90, 200, 9);
  const object_set set = label_values(labels.data(), 1, 120, 90, 1);
  for (const bool automatic : {false, true}) {
    const object_rows_request r{{0, 2, automatic, 0, 0}, false, false};
    std::string error;
    const std::string rows = object_rows(
        "p", set, sides,
        count_objects(set, sides, {grid_kind::all, 1}, 1), r, &error);
    EXPECT_EQ(rows.find("nan"), std::string::npos);
    // The dimension, the 12th field: empty with a warning, or not negative.
    size_t line = 0;
    while (line < rows.size()) {
      const size_t end = rows.find('\n', line);
      std::vector<std::string> fields{""};
      for (size_t i = line; i < end; ++i)
        if (rows[i] == ',')
          fields.emplace_back();
        else
          fields.back().push_back(rows[i]);
      ASSERT_EQ(fields.size(), 18u);
      EXPECT_TRUE(fields[11].empty() ? !fields[16].empty()
                                     : fields[11][0] != '-')
          << rows.substr(line, end - line);
      line = end + 1;
    }
    EXPECT_EQ(error, "");
  }
}

TEST(ObjectRows, BandsAndThreadsChangeNoByte) {
  const std::vector<uint16_t> labels =
      random_labels<uint16_t>(300 * 200, 60000, 12);
  const object_set set = label_values(labels.data(), 2, 300, 200, 1);
  ASSERT_GT(set.objects.size(), 10000u);
  const grid_layout layout{grid_kind::all, 1};
  const std::vector<side_count> counts = count_objects(set, sides, layout, 1);
  for (const bool long_form : {false, true})
    for (const int32_t start : {0, 7}) {
      const object_rows_request r{{start, start + 2, false, 0, 0}, long_form,
                                  true};
      std::string one_error;
      const std::string one = object_rows("p", set, sides, counts, r,
                                          &one_error);
      for (const size_t band : {size_t{1000}, size_t{4096}}) {
        std::string banded, error;
        for (size_t first = 0; first < set.objects.size(); first += band) {
          const size_t last = std::min(set.objects.size(), first + band);
          banded += object_rows(
              "p", set, first, last, sides,
              count_object_range(set, first, last, sides, layout, 4), r, 4,
              &error);
        }
        EXPECT_EQ(banded, one) << band;
        EXPECT_EQ(error, one_error) << band;
      }
    }
}

TEST(ObjectRows, VolumesHaveTheThirdAxis) {
  const object_rows_request r{{1, 3, false, 0, 0}, false, false};
  EXPECT_EQ(object_rows_header(r, 2),
            "picture,label,pixels,x_min,x_max,y_min,y_max,z_min,z_max,"
            "centroid_x,centroid_y,centroid_z,min_side,max_side,dimension,"
            "r_squared,standard_error,low_95,high_95,warning,error\n");
}

// The dimension field of each row of objects (rows without a header).
std::vector<double> dimensions(const std::string& rows) {
  std::vector<double> out;
  size_t at = 0;
  while (at < rows.size()) {
    const size_t end = rows.find('\n', at);
    size_t field = at;
    for (int k = 0; k < 11; ++k)
      field = rows.find(',', field) + 1;
    out.push_back(std::stod(rows.substr(field, rows.find(',', field) - field)));
    at = end + 1;
  }
  return out;
}

// 32 Sierpinski triangles of side 256 and 32 filled squares of 64 at
// random offsets in one 4096 x 4096 picture: at every position every
// triangle has 3^(8 - k) boxes of side 2^k and the dimension log2 3, every
// square (64 / s)^2 and 2, whatever its offset; the corner grid tells the
// copies apart.
TEST(ObjectRows, CopiesAnywhereHaveTheirShapesDimension) {
  const int64_t w = 4096;
  const std::vector<uint16_t> picture = triangles_and_squares(w, 8, 64, 2027);
  const object_set set = label_values(picture.data(), 2, w, w, 1);
  ASSERT_EQ(set.objects.size(), 64u);
  const std::vector<int64_t> sides = {1, 2, 4, 8, 16, 32, 64, 128, 256};
  const std::vector<side_count> every =
      count_objects(set, sides, {grid_kind::all, 1}, 4);
  const std::vector<side_count> corner =
      count_objects(set, sides, {grid_kind::corner, 1}, 4);
  bool corners_differ = false;
  for (size_t k = 0; k < 64; ++k)
    for (size_t j = 0; j < sides.size(); ++j) {
      const int64_t s = sides[j];
      const int64_t want =
          k % 2 == 0 ? static_cast<int64_t>(std::pow(3, 8 - j))
                     : std::max<int64_t>(1, (64 / s) * (64 / s));
      EXPECT_EQ(every[k * sides.size() + j].count, want)
          << "object " << k + 1 << " side " << s;
      corners_differ |= corner[k * sides.size() + j].count !=
                        corner[(k % 2) * sides.size() + j].count;
    }
  EXPECT_TRUE(corners_differ);
  // gridmere-count's default fit for objects: --auto over boxes of 4
  // pixels and more, which leaves out a square's sides past its own.
  const object_rows_request r{{1, 3, true, 4, 0}, false, false};
  std::string error;
  const std::vector<double> d =
      dimensions(object_rows("p", set, sides, every, r, &error));
  ASSERT_EQ(error, "");
  ASSERT_EQ(d.size(), 64u);
  for (size_t k = 0; k < 64; ++k)
    EXPECT_NEAR(d[k], k % 2 == 0 ? std::log2(3.0) : 2.0, 1e-5)
        << "object " << k + 1;
}

}  // namespace
