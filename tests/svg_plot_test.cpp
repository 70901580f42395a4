// The fit drawn as an SVG plot.
#include "svg_plot.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "count_table.h"
#include "fit_support.h"
#include "least_squares.h"

namespace {

// Each search resumes one character past the last match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1))
    ++n;
  return n;
}

TEST(SvgPlot, HoldsPointsLineAxesAndLegend) {
  const fit_table t = table_of(geometric(3, 6), "a<b&c");
  // The range {1, 3} includes both ends, so three of the six points are expected as fitted and
  // three as other. The expected dimension, 1.58496, is log2 3.
  const std::string svg = svg_plot(t, fit_levels(t.counts, {1, 3}));
  // rfind from position 0 can match only at the start of the text, which makes this a prefix test.
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0),
            0u);
  EXPECT_NE(svg.find("<title>a&lt;b&amp;c</title>"), std::string::npos);
  EXPECT_NE(svg.find(">dimension 1.58496<"), std::string::npos);
  EXPECT_NE(svg.find(">r\xc2\xb2 1<"), std::string::npos);
  EXPECT_NE(svg.find(">box side (pixels, logarithmic)<"), std::string::npos);
  EXPECT_NE(svg.find(">occupied boxes (count, logarithmic)<"),
            std::string::npos);
  EXPECT_EQ(occurrences(svg, "r=\"4\" class=\"fitted\"/>"), 3u);
  EXPECT_EQ(occurrences(svg, "r=\"4\" class=\"other\"/>"), 3u);
  EXPECT_NE(svg.find("class=\"line\"/>"), std::string::npos);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

TEST(SvgPlot, EmptyPictureDrawsNoPointAndNoNanCoordinate) {
  const fit_table t = table_of({0, 0, 0, 0});
  const std::string svg = svg_plot(t, fit_levels(t.counts, {1, 3}));
  EXPECT_EQ(svg.find("<circle"), std::string::npos);
  // The legend does say nan here, so these two checks look for it right after an opening quote,
  // where an attribute value begins.
  EXPECT_EQ(svg.find("\"nan"), std::string::npos);
  EXPECT_EQ(svg.find("\"-nan"), std::string::npos);
  EXPECT_NE(svg.find(">dimension nan<"), std::string::npos);
}

TEST(SvgPlot, ControlCharactersOfTheNameAreReplaced) {
  // A \x escape takes in the hex digits that follow it; z is not one, so the escape ends at the
  // byte 1.
  const fit_table t = table_of({4, 1}, "a\x01z");
  const std::string svg = svg_plot(t, fit_levels(t.counts, {0, 1}));
  EXPECT_NE(svg.find("<title>a?z</title>"), std::string::npos);
}

TEST(FitSides, PlotLabelsTheTablesOwnSides) {
  const fit_table t = sides_table({1, 2, 3, 5, 8, 16, 17}, {900, 230, 100, 40,
                                                          14, 4, 3});
  const std::string svg =
      svg_plot(t, fit_sides(t.counts, log2_sides(t), {1, 5}));
  for (const char* label : {">1<", ">2<", ">3<", ">5<", ">8<", ">16<"})
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  // 17 lies too close to 16 for a label of its own.
  EXPECT_EQ(svg.find(">17<"), std::string::npos);
  EXPECT_NE(svg.find(">sides 2 to 16<"), std::string::npos);
  // {1, 5} counts rows, not sides: rows 1 to 5 hold the sides 2, 3, 5, 8 and 16, hence five fitted
  // points.
  EXPECT_EQ(occurrences(svg, "r=\"4\" class=\"fitted\"/>"), 5u);
}

}  // namespace
