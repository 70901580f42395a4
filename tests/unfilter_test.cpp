// The row filters: unfilter_row against the PNG standard's definition
// written out byte by byte, and the fast decoder against libpng on rows
// stored under every filter type, in every colour type it takes, at odd
// widths, from random samples and from drawings of long runs.

#include "png/unfilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "png/png_io.h"
#include "test_support.h"

namespace {

using bytes = std::vector<uint8_t>;

// The predictors of the standard; a, b, c are left, above, above-left.
int predict(int filter, int a, int b, int c) {
  switch (filter) {
    case 1: return a;
    case 2: return b;
    case 3: return (a + b) / 2;
    case 4: {
      const int p = a + b - c;
      const int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
      return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    default: return 0;
  }
}

// What the standard says a row is, given its differences, byte by byte.
bytes reference_unfilter(int filter, const bytes& in, const bytes* above,
                         int bpp) {
  bytes out(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const int a = i >= size_t(bpp) ? out[i - bpp] : 0;
    const int b = above ? (*above)[i] : 0;
    const int c = above && i >= size_t(bpp) ? (*above)[i - bpp] : 0;
    out[i] = static_cast<uint8_t>(in[i] + predict(filter, a, b, c));
  }
  return out;
}

// The differences a writer stores for row under filter.
bytes filter_row(int filter, const bytes& row, const bytes* above, int bpp) {
  bytes out(row.size());
  for (size_t i = 0; i < row.size(); ++i) {
    const int a = i >= size_t(bpp) ? row[i - bpp] : 0;
    const int b = above ? (*above)[i] : 0;
    const int c = above && i >= size_t(bpp) ? (*above)[i - bpp] : 0;
    out[i] = static_cast<uint8_t>(row[i] - predict(filter, a, b, c));
  }
  return out;
}

// What the rows of a test picture hold: noise; a drawing of a few colours
// that mostly continue the row above, as strokes on a page do; or long
// runs of one colour under runs of one colour, as the wide white of a
// page, each row the one above with a stretch painted over.
enum class rows_kind { noise, drawing, runs };

std::vector<bytes> picture_rows(size_t width, size_t height, int bpp,
                                rows_kind kind, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<bytes> rows(height, bytes(width * bpp));
  const uint8_t inks[3] = {255, 0, 128};
  if (kind == rows_kind::runs) {
    auto paint = [&](bytes& row, size_t from, size_t to) {
      const uint8_t ink = inks[random() % 3];
      for (size_t i = from * bpp; i < to * bpp; ++i)
        row[i] = static_cast<uint8_t>(ink + (i % bpp));
    };
    for (size_t x = 0; x < width;) {
      const size_t run = std::min(width - x, size_t{1} + random() % 150);
      paint(rows[0], x, x + run);
      x += run;
    }
    for (size_t y = 1; y < height; ++y) {
      rows[y] = rows[y - 1];
      if (random() % 2 != 0) {
        const size_t from = random() % width;
        paint(rows[y], from, std::min(width, from + 1 + random() % 60));
      }
    }
    return rows;
  }
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      for (int k = 0; k < bpp; ++k) {
        uint8_t& v = rows[y][x * bpp + k];
        if (kind == rows_kind::noise)
          v = static_cast<uint8_t>(random());
        else if (y > 0 && random() % 8 != 0)
          v = rows[y - 1][x * bpp + k];
        else if (x > 0 && random() % 6 != 0)
          v = rows[y][(x - 1) * bpp + k];
        else
          v = inks[random() % 3];
      }
    }
  }
  return rows;
}

// ---------------------------------------------------------------------------
// unfilter_row alone.

struct row_case {
  const char* name;
  rows_kind kind;
  bool first_row;
};

const row_case row_cases[] = {
    {"Noise", rows_kind::noise, false},
    {"NoiseFirstRow", rows_kind::noise, true},
    {"Drawing", rows_kind::drawing, false},
    {"DrawingFirstRow", rows_kind::drawing, true},
    {"Runs", rows_kind::runs, false},
    {"RunsFirstRow", rows_kind::runs, true},
};

void PrintTo(const row_case& c, std::ostream* os) { *os << c.name; }

class UnfilterRow : public testing::TestWithParam<row_case> {};

TEST_P(UnfilterRow, GivesWhatTheStandardDefines) {
  const row_case& c = GetParam();
  uint32_t seed = 1;
  for (int bpp = 1; bpp <= 4; ++bpp) {
    // Widths around the 48 bytes a run step takes, and long rows.
    for (size_t width : {1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 16, 17, 24, 31, 32,
                         33, 47, 48, 49, 95, 96, 97, 100, 1001, 4000}) {
      const std::vector<bytes> rows = picture_rows(width, 2, bpp, c.kind, ++seed);
      const bytes* above = c.first_row ? nullptr : &rows[0];
      for (int filter = 0; filter <= 4; ++filter) {
        SCOPED_TRACE("bpp " + std::to_string(bpp) + ", width " +
                     std::to_string(width) + ", filter " + std::to_string(filter));
        // Both the differences of a real row and arbitrary ones.
        for (const bytes& in : {filter_row(filter, rows[1], above, bpp), rows[0]}) {
          bytes out(in.size() + 8, 0xee);
          ASSERT_TRUE(unfilter_row(static_cast<uint8_t>(filter), in.data(),
                                   above ? above->data() : nullptr, out.data(),
                                   in.size(), bpp));
          EXPECT_EQ(bytes(out.begin(), out.begin() + in.size()),
                    reference_unfilter(filter, in, above, bpp));
          EXPECT_EQ(bytes(out.begin() + in.size(), out.end()), bytes(8, 0xee))
              << "written past the row";
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, UnfilterRow, testing::ValuesIn(row_cases),
                         case_name);

TEST(UnfilterRowRefuses, FilterTypesBeyondPaeth) {
  const bytes in(12, 1), above(12, 2);
  bytes out(12);
  for (int filter : {5, 6, 64, 255}) {
    SCOPED_TRACE(filter);
    EXPECT_FALSE(unfilter_row(static_cast<uint8_t>(filter), in.data(),
                              above.data(), out.data(), 12, 3));
  }
}

// ---------------------------------------------------------------------------
// The fast decoder against libpng, on files of filtered rows made here.

struct kind {
  const char* name;
  uint8_t colour_type;
  int bpp;
};

const kind kinds[] = {
    {"Grey", 0, 1},      {"Rgb", 2, 3},        {"Palette", 3, 1},
    {"GreyAlpha", 4, 2}, {"RgbAlpha", 6, 4},
};

// A PNG of rows, each stored under filters[y % filters.size()]; palette
// files get 256 entries.
std::string stored_png(const kind& k, size_t width,
                       const std::vector<bytes>& rows,
                       const std::vector<int>& filters) {
  std::string raw;
  for (size_t y = 0; y < rows.size(); ++y) {
    const int filter = filters[y % filters.size()];
    const bytes stored = filter_row(filter, rows[y], y ? &rows[y - 1] : nullptr, k.bpp);
    raw += static_cast<char>(filter);
    raw.append(stored.begin(), stored.end());
  }
  std::string file = png_file(
      {static_cast<uint32_t>(width), static_cast<uint32_t>(rows.size()), 8,
       k.colour_type},
      raw);
  if (k.colour_type == 3) {
    std::string palette;
    for (int i = 0; i < 256; ++i)
      palette += {static_cast<char>(i), static_cast<char>(255 - i),
                  static_cast<char>(i * 7)};
    file.insert(8 + 25, png_chunk("PLTE", palette));
  }
  return file;
}

void PrintTo(const kind& k, std::ostream* os) { *os << k.name; }

class FastDecoderKind : public testing::TestWithParam<kind> {};

TEST_P(FastDecoderKind, DecodesEveryFilterAsLibpngDoes) {
  const kind& k = GetParam();
  const std::vector<std::vector<int>> filter_choices = {
      {0}, {1}, {2}, {3}, {4}, {4, 0, 3, 1, 2}};
  scratch_dir dir;
  const std::string path = dir.file("rows.png");
  uint32_t seed = 100;
  for (size_t width : {1, 2, 3, 5, 7, 15, 16, 17, 33, 100, 257}) {
    for (size_t height : {1, 2, 9}) {
      for (rows_kind kind : {rows_kind::noise, rows_kind::drawing, rows_kind::runs}) {
        const std::vector<bytes> rows = picture_rows(width, height, k.bpp, kind, ++seed);
        for (const std::vector<int>& filters : filter_choices) {
          SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) +
                       " kind " + std::to_string(static_cast<int>(kind)) + ", first filter " +
                       std::to_string(filters[0]));
          write_file(path, stored_png(k, width, rows, filters));
          image_ptr libpng = read_png_with(png_decoder::libpng, path.c_str());
          image_ptr fast = read_png_with(png_decoder::fast, path.c_str());
          ASSERT_NE(libpng, nullptr);
          ASSERT_NE(fast, nullptr);
          ASSERT_EQ(fast->width, libpng->width);
          ASSERT_EQ(fast->height, libpng->height);
          ASSERT_EQ(fast->channels, 3);
          const size_t n = size_t(fast->width * fast->height * 3);
          ASSERT_EQ(bytes(fast->pixels, fast->pixels + n),
                    bytes(libpng->pixels, libpng->pixels + n));
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FastDecoderKind, testing::ValuesIn(kinds),
                         case_name);

}  // namespace
