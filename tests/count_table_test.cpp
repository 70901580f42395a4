// gridmere-fit's module: reading tables, the fit and its statistics, the
// t quantiles, the automatic range, and the text, CSV and SVG forms.
#include "auto_range.h"
#include "count_table.h"
#include "fit_options.h"
#include "least_squares.h"
#include "report.h"
#include "student_t.h"
#include "svg_plot.h"
#include "table_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "levels/dimension.h"
#include "util/fail.h"
#include "levels/mask.h"
#include "levels/pyramid.h"
#include "util/image.h"

namespace {

// Reads text as a table through a FILE, as the program reads its files.
bool read_text(const std::string& text, fit_table* table, table_error* error) {
  FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (text.empty())
    in = fopen("/dev/null", "r");  // fmemopen refuses a size of 0
  const bool ok = read_table(in, table, error);
  fclose(in);
  return ok;
}

fit_table table_of(std::vector<int64_t> counts, std::string name = "t") {
  return fit_table{std::move(name), std::move(counts), {}, {}};
}

// Counts c * ratio^(levels - 1 - k): a shape whose every halving keeps the
// same share of boxes.
std::vector<int64_t> geometric(int64_t ratio, int32_t levels) {
  std::vector<int64_t> counts(levels, 1);
  for (int32_t k = levels - 2; k >= 0; --k)
    counts[k] = counts[k + 1] * ratio;
  return counts;
}

fit_result fit_of(const std::vector<int64_t>& counts, int32_t start,
                  int32_t end) {
  return fit_levels(counts, {start, end});
}

// ---------------------------------------------------------------- tables

struct good_table {
  const char* text;
  std::vector<int64_t> counts;
};

// Names the case in test reports, instead of its bytes.
void PrintTo(const good_table& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ReadGoodTable : public testing::TestWithParam<good_table> {};

TEST_P(ReadGoodTable, KeepsTheCountsInLevelOrder) {
  fit_table table;
  table_error error;
  ASSERT_TRUE(read_text(GetParam().text, &table, &error)) << error.cause;
  EXPECT_EQ(table.counts, GetParam().counts);
}

const good_table good_tables[] = {
    {"0 16\n1 4\n2 1\n", {16, 4, 1}},               // as gridmere -v prints
    {"0 16\n1 4", {16, 4}},                         // no final newline
    {"  0\t16 \r\n1  4\t\r\n", {16, 4}},            // blanks and CRLF
    {"0 3\n1 -0\n", {3, 0}},                        // a minus sign
    {"0 9223372036854775807\n1 0\n", {INT64_MAX, 0}},
    {"# remark\n0 16\n1 4\n", {16, 4}},
};
INSTANTIATE_TEST_SUITE_P(Texts, ReadGoodTable, testing::ValuesIn(good_tables));

struct bad_table {
  const char* text;
  int64_t line;
  const char* cause;
};

// Names the case in test reports, instead of its bytes.
void PrintTo(const bad_table& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ReadBadTable : public testing::TestWithParam<bad_table> {};

TEST_P(ReadBadTable, NamesTheLineAndTheFault) {
  fit_table table;
  table_error error;
  ASSERT_FALSE(read_text(GetParam().text, &table, &error));
  EXPECT_EQ(error.line, GetParam().line);
  EXPECT_EQ(error.cause, GetParam().cause);
}

const char two_integers[] = "expected two integers, level and count";

const bad_table bad_tables[] = {
    {"", 1, "fewer than two levels"},
    {"0 5\n", 1, "fewer than two levels"},
    {"0 5\n\n1 2\n", 2, two_integers},               // an empty line
    {"0\n1 2\n", 1, two_integers},                   // one number
    {"0 5 7\n", 1, two_integers},                    // three numbers
    {"0 5x\n", 1, two_integers},
    {"0,5\n", 1, two_integers},
    {"0 1.5\n", 1, two_integers},
    {"level count\n0 5\n", 1, two_integers},         // a header line
    {"0 5\n1 -\n", 2, two_integers},
    {"0 99999999999999999999\n", 1, "number out of range"},
    {"0 5\n-1 2\n", 2, "level -1 where 1 was expected"},
    {"1 5\n2 3\n", 1, "level 1 where 0 was expected"},
    {"0 5\n2 3\n", 2, "level 2 where 1 was expected"},
    {"0 5\n1 3\n1 1\n", 3, "level 1 where 2 was expected"},
    {"0 5\n1 -3\n", 2, "negative count -3"},
    // No plus sign, as in a table of sides: the format is strict.
    {"0 5\n1 +3\n", 2, two_integers},
    {"+0 5\n1 3\n", 1, two_integers},
    // Remarks open a table of levels too, numbered, and only open it.
    {"# a\n0 5\n1 x\n", 3, two_integers},
    {"0 5\n# a\n1 3\n", 2, two_integers},
    {"# a\n", 1, "fewer than two levels"},
};
INSTANTIATE_TEST_SUITE_P(Texts, ReadBadTable, testing::ValuesIn(bad_tables));

TEST(ReadTable, LongLineIsRejectedWithoutBeingKept) {
  fit_table table;
  table_error error;
  ASSERT_FALSE(read_text("0 5\n1 " + std::string(100000, '7') + "\n", &table,
                         &error));
  EXPECT_EQ(error.line, 2);
  EXPECT_EQ(error.cause, two_integers);
}

// The numbers are read from the line as a C string, which ends at a NUL:
// wherever one stands, the line is refused for it, not read up to it.
TEST(ReadTable, NulByteAnywhereInALineIsItsOwnFault) {
  const std::string nul(1, '\0');
  const std::string lines[] = {"0 64" + nul + "garbage", nul + "0 64",
                               "0" + nul + " 64",        "0 64" + nul,
                               nul};
  for (const std::string& line : lines) {
    SCOPED_TRACE(printable(line));
    fit_table table;
    table_error error;
    ASSERT_FALSE(read_text("0 5\n" + line + "\n1 2\n", &table, &error));
    EXPECT_EQ(error.line, 2);
    EXPECT_EQ(error.cause, "a NUL byte in the line");
  }
  // A line too long to be kept is a syntax fault, whatever it holds.
  fit_table table;
  table_error error;
  ASSERT_FALSE(read_text("0 5\n1 2" + nul + std::string(300, ' ') + "\n",
                         &table, &error));
  EXPECT_EQ(error.cause, two_integers);
}

// A message quoting the field would end at the NUL: wherever one stands in
// a table of sides, its header included, the line is refused for it, as
// in a table of levels.
TEST(ReadTable, NulByteAnywhereInALineOfSidesIsItsOwnFault) {
  const std::string nul(1, '\0');
  const std::pair<std::string, int64_t> tables[] = {
      {"side count\n1 100" + nul + "\n2 5\n", 2},
      {"side count\n1 5\n2 " + nul + "5\n", 3},
      {"side count\n" + nul + "1 5\n2 1\n", 2},
      {"side count\n1 5 " + nul + "\n2 1\n", 2},
      {"side count\n1 5\n" + nul + "\n", 3},
      {"side count" + nul + "\n1 5\n2 1\n", 1},
      {"side count mean" + nul + "x\n1 5 5\n2 1 1\n", 1},
  };
  for (const auto& [text, line] : tables) {
    SCOPED_TRACE(printable(text));
    fit_table table;
    table_error error;
    ASSERT_FALSE(read_text(text, &table, &error));
    EXPECT_EQ(error.line, line);
    EXPECT_EQ(error.cause, "a NUL byte in the line");
  }
  // A line too long to be kept is refused for its length, whatever it holds.
  fit_table table;
  table_error error;
  ASSERT_FALSE(read_text("side count\n1 2" + nul + std::string(300, ' ') +
                             "\n",
                         &table, &error));
  EXPECT_EQ(error.cause, "line too long");
}

TEST(ReadTable, SixtyFifthLevelIsTooMany) {
  std::string text;
  for (int k = 0; k <= 64; ++k)
    text += std::to_string(k) + " 1\n";
  fit_table table;
  table_error error;
  ASSERT_FALSE(read_text(text, &table, &error));
  EXPECT_EQ(error.line, 65);
  EXPECT_EQ(error.cause, "more than 64 levels");
}

// A table in memory is held to the rules a file is, in the same words, the
// row named where a file names the line.
TEST(TableRefusal, LevelsInMemory) {
  const std::pair<std::vector<int64_t>, std::string> cases[] = {
      {{16, 4, 1}, ""},
      {std::vector<int64_t>(64, 1), ""},
      {{0, 0}, ""},
      {{}, "fewer than two levels"},
      {{5}, "fewer than two levels"},
      {std::vector<int64_t>(65, 1), "more than 64 levels"},
      {std::vector<int64_t>(65, -1), "more than 64 levels"},
      {{4, -1, -2}, "negative count -1 at level 1"},
  };
  for (const auto& [counts, want] : cases)
    EXPECT_EQ(level_table_refusal(counts), want) << counts.size();
}

TEST(TableRefusal, SidesInMemory) {
  using v = std::vector<int64_t>;
  const struct {
    v sides, counts;
    std::string want;
  } cases[] = {
      {{1, 3}, {9, 1}, ""},
      {{}, {}, "fewer than two sides"},
      {{2}, {4}, "fewer than two sides"},
      {v(1000001, 1), v(1000001, 1), "more than 1000000 sides"},
      {{0, 2}, {4, 1}, "side 0 is not a positive integer"},
      {{1, -2}, {-4, 1}, "negative count -4 at side 1"},
      {{2, 2}, {4, 1}, "side 2 after side 2: sides must ascend"},
      {{4, 2}, {4, -1}, "side 2 after side 4: sides must ascend"},
      {{1, 2}, {4, -1}, "negative count -1 at side 2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(side_table_refusal(c.sides, c.counts), c.want) << c.want;
}

TEST(TableErrorText, LineFaultsAndUnreadableFiles) {
  EXPECT_EQ(table_error_text("leaf.txt", {3, "negative count -1"}),
            "leaf.txt:3: negative count -1");
  EXPECT_EQ(table_error_text("leaf.txt", {0, "couldn't read"}),
            "couldn't read leaf.txt");
}

// ---------------------------------------------------- the dimension itself

// The dimension gridmere itself computes from the same counts.
double gridmere_dimension(const std::vector<int64_t>& counts, int32_t start,
                          int32_t end) {
  scale_ptr head;
  for (size_t k = counts.size(); k-- > 0;) {
    scale_ptr s = std::make_unique<scale>();
    s->level = static_cast<int32_t>(k);
    s->count = counts[k];
    s->next = std::move(head);
    head = std::move(s);
  }
  return estimate_dimension(head.get(), start, end);
}

TEST(FitLevels, DimensionIsEstimateDimensionBitForBit) {
  const std::vector<std::vector<int64_t>> tables = {
      {100, 30, 9, 3, 1},
      {5081, 1796, 611, 208, 71, 25, 9, 4, 1},
      {262140, 65536, 16380, 4095, 1030, 257, 64, 16, 4, 1},
      {3844, 1914, 803, 344, 158, 63, 29, 9, 3, 2, 1},
      {7, 7, 7, 7},
      {0, 0, 0, 0},
  };
  for (const auto& counts : tables) {
    const int32_t n = static_cast<int32_t>(counts.size());
    for (int32_t start = 0; start < n; ++start)
      for (int32_t end = start + 1; end < n; ++end) {
        const double expected = gridmere_dimension(counts, start, end);
        const double got = fit_of(counts, start, end).dimension;
        if (std::isnan(expected))
          EXPECT_TRUE(std::isnan(got));
        else
          EXPECT_EQ(got, expected) << counts[0] << ": " << start << ".." << end;
      }
  }
}

TEST(FitLevels, WorkedExamplePrintsAsGridmereDoes) {
  EXPECT_EQ(format_number(fit_of({500, 100, 30, 9, 2}, 1, 3).dimension),
            "1.73697");
}

// ------------------------------------------------------------- statistics

TEST(FitLevels, StatisticsOfAnUnevenFit) {
  // log2 counts 4, 2, 1, 0: slope -1.3, intercept 3.7, residuals 0.3, -0.4,
  // -0.1, 0.2, so SSres 0.3 against SStot 8.75, and SE sqrt(0.3 / 2 / 5).
  const fit_result f = fit_of({16, 4, 2, 1}, 0, 3);
  EXPECT_EQ(f.points, 4);
  EXPECT_DOUBLE_EQ(f.slope, -1.3);
  EXPECT_DOUBLE_EQ(f.dimension, 1.3);
  EXPECT_DOUBLE_EQ(f.intercept, 3.7);
  EXPECT_DOUBLE_EQ(f.r_squared, 1 - 0.3 / 8.75);
  ASSERT_TRUE(f.has_interval);
  EXPECT_DOUBLE_EQ(f.standard_error, std::sqrt(0.03));
  EXPECT_EQ(format_number(f.t), "4.30265");
  EXPECT_DOUBLE_EQ(f.low, 1.3 - f.t * std::sqrt(0.03));
  EXPECT_DOUBLE_EQ(f.high, 1.3 + f.t * std::sqrt(0.03));
}

TEST(FitLevels, InterceptIsAtLevelZeroWhateverTheStart) {
  // log2 counts 9 - level: the line meets level 0 at 9 from any range.
  const std::vector<int64_t> counts = geometric(2, 10);
  EXPECT_EQ(fit_of(counts, 4, 7).intercept, 9);
  EXPECT_EQ(fit_of(counts, 0, 1).intercept, 9);
}

TEST(FitLevels, EqualCountsGiveRSquaredOneAndNoWidth) {
  // SStot is 0: the flat line goes through every point.
  const fit_result f = fit_of({1, 1, 1, 1, 1}, 1, 3);
  EXPECT_EQ(format_number(f.dimension), "0");
  EXPECT_EQ(f.r_squared, 1);
  EXPECT_EQ(f.standard_error, 0);
  EXPECT_EQ(format_number(f.low), "0");
  EXPECT_EQ(format_number(f.high), "0");
}

TEST(FitLevels, EmptyPictureIsNanThroughout) {
  const fit_result f = fit_of({0, 0, 0, 0, 0}, 1, 3);
  for (double v : {f.dimension, f.intercept, f.r_squared, f.standard_error,
                   f.low, f.high})
    EXPECT_EQ(format_number(v), "nan");
}

TEST(FitLevels, ZeroCountInTheRangeIsNan) {
  EXPECT_EQ(format_number(fit_of({9, 3, 0, 0}, 0, 2).r_squared), "nan");
  EXPECT_EQ(format_number(fit_of({9, 3, 0, 0}, 0, 1).dimension), "1.58496");
}

TEST(FitLevels, TwoPointsHaveNoInterval) {
  const fit_result f = fit_of({16, 4, 1}, 0, 1);
  EXPECT_EQ(f.dimension, 2);
  EXPECT_EQ(f.r_squared, 1);
  EXPECT_FALSE(f.has_interval);
}

// ------------------------------------------------------------ t quantiles

struct quantile_case {
  int32_t df;
  const char* t;  // the 97.5% quantile to six digits
};

// Names the case in test reports, instead of its bytes.
void PrintTo(const quantile_case& c, std::ostream* os) { *os << "df " << c.df; }

class TQuantile : public testing::TestWithParam<quantile_case> {};

TEST_P(TQuantile, MatchesPublishedValue) {
  EXPECT_EQ(format_number(t_quantile_95(GetParam().df)), GetParam().t);
}

const quantile_case quantile_cases[] = {
    {1, "12.7062"}, {2, "4.30265"}, {3, "3.18245"},  {4, "2.77645"},
    {5, "2.57058"}, {10, "2.22814"}, {30, "2.04227"}, {61, "1.99962"},
    {1000, "1.96234"},
};
INSTANTIATE_TEST_SUITE_P(Df, TQuantile, testing::ValuesIn(quantile_cases));

TEST(TCentralProbability, ClosedFormsForOddAndEvenDf) {
  EXPECT_NEAR(t_central_probability(1, 1), 0.5, 1e-15);  // Cauchy
  EXPECT_NEAR(t_central_probability(2, 2), 2 / std::sqrt(6.0), 1e-15);
  EXPECT_NEAR(t_central_probability(std::sqrt(3.0), 3),
              0.5 + 1 / std::acos(-1.0), 1e-15);
  EXPECT_EQ(t_central_probability(0, 7), 0);
}

// ---------------------------------------------------------- --auto ranges

struct range_case {
  const char* what;
  std::vector<int64_t> counts;
  int32_t start;
  int32_t end;
};

// Names the case in test reports, instead of its bytes.
void PrintTo(const range_case& c, std::ostream* os) { *os << c.what; }

class ChooseRange : public testing::TestWithParam<range_case> {};

TEST_P(ChooseRange, PicksTheWidestStraightRun) {
  const fit_range r = choose_range(GetParam().counts);
  EXPECT_EQ(r.start_radius, GetParam().start);
  EXPECT_EQ(r.end_radius, GetParam().end);
}

const range_case range_cases[] = {
    // Exact shapes: every level down to the last with 32 boxes.
    {"sierpinski", geometric(3, 10), 0, 5},
    {"square", geometric(4, 10), 0, 6},
    {"line", geometric(2, 10), 0, 4},
    // Level 1 is 0.023 off the slope of levels 2 to 6, close enough; level
    // 0 and level 7 are not.
    {"bent_ends", {50000, 20000, 6561, 2187, 729, 243, 81, 40, 20, 10}, 1, 6},
    // Two runs of four nearly straight levels: the straighter one wins.
    {"closer_to_its_line",
     {186271, 46336, 11584, 2896, 1024, 512, 256, 128, 25},
     4,
     7},
    {"ties_go_to_the_finest", {16384, 4096, 1024, 512, 128, 32}, 0, 2},
    // No straight run: the three levels whose two slopes agree best.
    {"fallback", {100000, 30000, 6000, 1300, 200, 100}, 1, 3},
    // A shape spanning the picture fills the coarse grids: slope 2 there.
    {"full_coarse_grids", {23716, 10404, 4900, 1764, 784, 256, 100, 36, 16,
                           4, 1},
     0,
     2},
    // A small shape: one box from level 6 on, a flat run left out.
    {"flat_tail_of_a_small_shape",
     {1000, 250, 64, 20, 6, 2, 1, 1, 1, 1, 1},
     0,
     2},
    // Fewer than three levels of 32 boxes: every level takes part.
    {"small_picture", {81, 25, 9, 4, 1}, 0, 2},
    {"zeros_at_the_end", {27, 9, 3, 1, 0}, 0, 3},
    {"two_levels", {4, 1}, 0, 1},
    {"empty", {0, 0, 0, 0}, 0, 2},
};
INSTANTIATE_TEST_SUITE_P(Tables, ChooseRange, testing::ValuesIn(range_cases),
                         [](const auto& info) { return info.param.what; });

TEST(ChooseRange, SierpinskiAndSquareGiveTheirExactDimensions) {
  for (auto [ratio, dimension] : {std::pair{3, "1.58496"}, {4, "2"}}) {
    const std::vector<int64_t> counts = geometric(ratio, 10);
    const fit_result f =
        fit_levels(counts, choose_range(counts));
    EXPECT_EQ(format_number(f.dimension), dimension);
  }
}

// --------------------------------------------------------------- outputs

TEST(FormatNumber, PrintsAsPercentG) {
  EXPECT_EQ(format_number(1.584962500721156), "1.58496");
  EXPECT_EQ(format_number(0.00001234), "1.234e-05");
  EXPECT_EQ(format_number(NAN), "nan");
  EXPECT_EQ(format_number(-NAN), "nan");
  EXPECT_EQ(format_number(-0.0), "0");
  EXPECT_EQ(format_number(-INFINITY), "-inf");
}

TEST(FormatReport, AlignsTheLevelsAndListsTheFit) {
  const fit_table t = table_of({16, 4, 2, 1}, "x.txt");
  EXPECT_EQ(format_report(t, fit_levels(t.counts, {0, 3})),
            "table x.txt\n"
            "level  side  count  log2 count  local slope  fit\n"
            "    0     1     16           4           -2  yes\n"
            "    1     2      4           2           -1  yes\n"
            "    2     4      2           1           -1  yes\n"
            "    3     8      1           0            -  yes\n"
            "fit over levels 0 to 3 (4 points, boxes of 1 to 8 pixels)\n"
            "  dimension       1.3\n"
            "  intercept       3.7\n"
            "  r^2             0.965714\n"
            "  standard error  0.173205\n"
            "  95% interval    0.554759 to 2.04524 (t 4.30265, 2 degrees of "
            "freedom)\n");
}

// A name (a label, or a file name) holding control characters must not
// break the report's lines: they are shown escaped, the rest as it is.
TEST(FormatReport, NameIsShownWithControlCharactersEscaped) {
  const fit_table t = table_of({16, 4, 2, 1}, "leaf\n7\t\x1b[0m f\xc3\xa9\\");
  const std::string report = format_report(t, fit_levels(t.counts, {0, 3}));
  EXPECT_EQ(report.substr(0, report.find("level")),
            "table leaf\\n7\\t\\x1b[0m f\xc3\xa9\\\n");
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 12);
}

TEST(FormatReport, SaysWhyTwoPointsHaveNoInterval) {
  const fit_table t = table_of({16, 4, 1});
  const std::string report = format_report(t, fit_levels(t.counts, {0, 1}));
  EXPECT_NE(report.find("  standard error  none: two points leave no degree "
                        "of freedom\n"
                        "  95% interval    none: two points leave no degree "
                        "of freedom\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("    2     4      1           0            -\n"),
            std::string::npos)
      << report;
}

struct field_case {
  const char* text;
  const char* field;
};

// Names the case in test reports, instead of its bytes.
void PrintTo(const field_case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class CsvField : public testing::TestWithParam<field_case> {};

TEST_P(CsvField, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(csv_field(GetParam().text), GetParam().field);
}

const field_case field_cases[] = {
    {"leaf.png", "leaf.png"},
    {"a b;c", "a b;c"},
    {"", ""},
    {"a,b.png", "\"a,b.png\""},
    {"say \"hi\".png", "\"say \"\"hi\"\".png\""},
    {"two\nlines", "\"two\nlines\""},
    {"cr\r", "\"cr\r\""},
};
INSTANTIATE_TEST_SUITE_P(Labels, CsvField, testing::ValuesIn(field_cases));

TEST(CsvRow, FieldsInHeaderOrder) {
  EXPECT_EQ(csv_header(),
            "table,start_radius,end_radius,dimension,r_squared,"
            "standard_error,low_95,high_95\n");
  const fit_table t = table_of({16, 4, 2, 1}, "a,b");
  EXPECT_EQ(csv_row(t, fit_levels(t.counts, {0, 3})),
            "\"a,b\",0,3,1.3,0.965714,0.173205,0.554759,2.04524\n");
  EXPECT_EQ(csv_row(t, fit_levels(t.counts, {0, 1})),
            "\"a,b\",0,1,2,1,,,\n");
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1))
    ++n;
  return n;
}

TEST(SvgPlot, HoldsPointsLineAxesAndLegend) {
  const fit_table t = table_of(geometric(3, 6), "a<b&c");
  const std::string svg = svg_plot(t, fit_levels(t.counts, {1, 3}));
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
  EXPECT_EQ(svg.find("\"nan"), std::string::npos);
  EXPECT_EQ(svg.find("\"-nan"), std::string::npos);
  EXPECT_NE(svg.find(">dimension nan<"), std::string::npos);
}

TEST(SvgPlot, ControlCharactersOfTheNameAreReplaced) {
  const fit_table t = table_of({4, 1}, "a\x01z");
  const std::string svg = svg_plot(t, fit_levels(t.counts, {0, 1}));
  EXPECT_NE(svg.find("<title>a?z</title>"), std::string::npos);
}

// ---------------------------------------------------------- command line

struct words {
  std::vector<std::string> text;
  std::vector<char*> argv;
  explicit words(std::vector<std::string> w) : text(std::move(w)) {
    for (std::string& s : text)
      argv.push_back(s.data());
    argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(text.size()); }
};

TEST(ScanFitWords, DefaultsAreGridmeresRadii) {
  words w({"gridmere-fit"});
  fit_settings s;
  const fit_scan_result r = scan_fit_words(&s, w.argc(), w.argv.data());
  EXPECT_EQ(r.ending, fit_scan_ending::done);
  EXPECT_EQ(r.first_table, 1);
  EXPECT_EQ(s.start_radius, default_start_radius);
  EXPECT_EQ(s.end_radius, default_end_radius);
  EXPECT_EQ(s.auto_range + s.csv + s.no_header + s.help + s.version, 0);
}

TEST(ScanFitWords, OptionsAndTablesInAnyOrder) {
  words w({"gridmere-fit", "a.txt", "-r", "2", "--end-radius=5x", "--auto",
           "-c", "--no-header", "--label", "L", "--svg=p.svg", "b.txt"});
  fit_settings s;
  const fit_scan_result r = scan_fit_words(&s, w.argc(), w.argv.data());
  ASSERT_EQ(r.ending, fit_scan_ending::done);
  EXPECT_EQ(s.start_radius, 2);
  EXPECT_EQ(s.end_radius, 5);  // read as atoi reads it
  EXPECT_EQ(s.auto_range, 1);
  EXPECT_EQ(s.csv, 1);
  EXPECT_EQ(s.no_header, 1);
  EXPECT_STREQ(s.label, "L");
  EXPECT_STREQ(s.svg, "p.svg");
  ASSERT_EQ(r.first_table, w.argc() - 2);
  EXPECT_STREQ(w.argv[r.first_table], "a.txt");
  EXPECT_STREQ(w.argv[r.first_table + 1], "b.txt");
}

TEST(ScanFitWords, RadiiOrderIsCheckedAfterEveryOption) {
  words w({"gridmere-fit", "-R", "1", "-r", "0"});
  fit_settings s;
  EXPECT_EQ(scan_fit_words(&s, w.argc(), w.argv.data()).ending,
            fit_scan_ending::done);
  words bad({"gridmere-fit", "-r", "3", "--help"});
  fit_settings t;
  EXPECT_EQ(scan_fit_words(&t, bad.argc(), bad.argv.data()).ending,
            fit_scan_ending::radii_order);
}

TEST(ScanFitWords, UnknownOptionAsksForHelp) {
  words w({"gridmere-fit", "--bogus"});
  fit_settings s;
  scan_fit_words(&s, w.argc(), w.argv.data());
  EXPECT_EQ(s.help, 1);
}

TEST(FitUsageText, NamesTheProgramAndEveryOption) {
  const std::string usage = fit_usage_text("gridmere-fit");
  EXPECT_EQ(usage.rfind("usage: gridmere-fit [options] [table ...]\n", 0), 0u);
  for (const char* option : {"--help", "--version", "--start-radius",
                             "--end-radius", "--auto", "--csv", "--no-header",
                             "--label", "--svg"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// ------------------------------------------ gridmere-count's tables of sides

fit_table sides_table(std::vector<int64_t> sides, std::vector<int64_t> counts,
                      std::string name = "t") {
  return fit_table{std::move(name), std::move(counts), std::move(sides),
                   {}};
}

struct good_sides {
  const char* text;
  std::vector<int64_t> sides;
  std::vector<int64_t> counts;
};

void PrintTo(const good_sides& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ReadSidesTable : public testing::TestWithParam<good_sides> {};

TEST_P(ReadSidesTable, KeepsSidesAndTheCountColumn) {
  fit_table table;
  table_error error;
  ASSERT_TRUE(read_text(GetParam().text, &table, &error)) << error.cause;
  EXPECT_TRUE(of_sides(table));
  EXPECT_EQ(table.sides, GetParam().sides);
  EXPECT_EQ(table.counts, GetParam().counts);
}

const good_sides good_sides_tables[] = {
    {"side count\n2 40\n3 20\n", {2, 3}, {40, 20}},
    {"side count mean sd\n1 100 100 0\n4 9 10.25 0.829156\n", {1, 4},
     {100, 9}},
    {"side count mean sd lacunarity\n1 0 0 0 nan\n2 0 0 0 nan", {1, 2},
     {0, 0}},
    {" side\tcount \r\n 1\t9 \r\n2  4\r\n", {1, 2}, {9, 4}},
    {"side count mean\n1 5 9.85935e+06\n7 1 -0\n", {1, 7}, {5, 1}},
    // Remarks before the header, as a table of a surface opens.
    {"# surface dbc\n#\n# G 256\nside count\n2 40\n4 5\n", {2, 4}, {40, 5}},
};
INSTANTIATE_TEST_SUITE_P(Texts, ReadSidesTable,
                         testing::ValuesIn(good_sides_tables));

class ReadBadSidesTable : public testing::TestWithParam<bad_table> {};

TEST_P(ReadBadSidesTable, NamesTheLineAndTheFault) {
  fit_table table;
  table_error error;
  ASSERT_FALSE(read_text(GetParam().text, &table, &error));
  EXPECT_EQ(error.line, GetParam().line);
  EXPECT_EQ(error.cause, GetParam().cause);
}

const bad_table bad_sides_tables[] = {
    {"side\n1 2\n", 1, "expected the header 'side count ...'"},
    {"side counts\n1 2\n", 1, "expected the header 'side count ...'"},
    {"side count\n", 1, "fewer than two sides"},
    {"side count\n1 5\n", 2, "fewer than two sides"},
    {"side count\n1 5\n\n2 1\n", 3, "expected 2 fields, as the header names"},
    {"side count mean sd\n1 5 5\n", 2, "expected 4 fields, as the header names"},
    {"side count\n0 5\n", 2, "side 0 is not positive"},
    {"side count\nx 5\n", 2, "side 'x' is not a whole number"},
    {"side count\n1.5 5\n", 2, "side '1.5' is not a whole number"},
    {"side count\n1 5\n2 2.5\n", 3, "count '2.5' is not a whole number"},
    {"side count\n1 -5\n", 2, "negative count -5"},
    {"side count\n1 99999999999999999999\n", 2, "number out of range"},
    {"side count\n2 5\n2 4\n", 3, "side 2 after side 2: sides must ascend"},
    {"side count\n4 5\n2 9\n", 3, "side 2 after side 4: sides must ascend"},
    {"side count sd\n1 5 abc\n", 2, "field 3 'abc' is not a number"},
    // No plus sign, as in a table of levels.
    {"side count\n1 +100\n", 2, "count '+100' is not a whole number"},
    {"side count\n+1 100\n", 2, "side '+1' is not a whole number"},
    // Remarks are numbered; after the header a '#' is a row like any other.
    {"# one\n# two\nside count\n1 5\nx 2\n", 5,
     "side 'x' is not a whole number"},
    {"# one\nside\n1 2\n", 2, "expected the header 'side count ...'"},
    {"side count\n# one\n1 5\n2 1\n", 2, "side '#' is not a whole number"},
    {"# one\nside count\n1 5\n", 3, "fewer than two sides"},
};
INSTANTIATE_TEST_SUITE_P(Texts, ReadBadSidesTable,
                         testing::ValuesIn(bad_sides_tables));

// Powers of two as sides are levels: every statistic the same, bit for bit.
TEST(FitSides, PowersOfTwoAreTheLevels) {
  const std::vector<int64_t> counts = {50000, 20000, 6561, 2187, 729, 243, 81};
  fit_table t = sides_table({1, 2, 4, 8, 16, 32, 64}, counts);
  const std::vector<double> x = log2_sides(t);
  for (auto [a, b] : {std::pair{0, 6}, {1, 3}, {2, 5}, {4, 5}}) {
    const fit_result l = fit_levels(counts, {a, b});
    const fit_result s = fit_sides(counts, x, {a, b});
    EXPECT_EQ(s.slope, l.slope);
    EXPECT_EQ(s.dimension, l.dimension);
    EXPECT_EQ(s.intercept, l.intercept);
    EXPECT_EQ(s.r_squared, l.r_squared);
    EXPECT_EQ(s.has_interval, l.has_interval);
    if (l.has_interval) {
      EXPECT_EQ(s.standard_error, l.standard_error);
      EXPECT_EQ(s.low, l.low);
      EXPECT_EQ(s.high, l.high);
    }
  }
  EXPECT_EQ(choose_range(counts, x, 0, 6).start_radius,
            choose_range(counts).start_radius);
}

// Boxes of a third hold a quarter as many: the slope is log3 4 over sides
// 1 to 27, and the intercept log2 of the count at side 1.
TEST(FitSides, SidesOfThirdsGiveTheirDimension) {
  const fit_table t = sides_table({1, 3, 9, 27}, {64, 16, 4, 1});
  const fit_result f = fit_sides(t.counts, log2_sides(t), {0, 3});
  EXPECT_EQ(format_number(f.dimension), "1.26186");
  EXPECT_DOUBLE_EQ(f.dimension, std::log(4.0) / std::log(3.0));
  EXPECT_NEAR(f.intercept, 6, 1e-12);
  EXPECT_EQ(f.r_squared, 1);
  EXPECT_EQ(local_slopes(log2_counts(t.counts), log2_sides(t))[1],
            -2 / std::log2(3.0));
}

// --auto within limits: rows outside take no part, as if the table ended.
TEST(FitSides, AutoStaysWithinTheRowsAllowed) {
  const std::vector<int64_t> counts = geometric(3, 10);
  std::vector<double> levels(10);
  for (int k = 0; k < 10; ++k)
    levels[k] = k;
  EXPECT_EQ(choose_range(counts, levels, 0, 9).end_radius, 5);
  const fit_range within = choose_range(counts, levels, 2, 4);
  EXPECT_EQ(within.start_radius, 2);
  EXPECT_EQ(within.end_radius, 4);
  const fit_range two = choose_range(counts, levels, 7, 8);
  EXPECT_EQ(two.start_radius, 7);
  EXPECT_EQ(two.end_radius, 8);
}

// Local slopes in log2 count per log2 side: (4.75489 - 6) / log2(3 / 2)
// = -2.12853; the line through log2 sides 1, 1.58496, 2 has slope
// -1.01389 / 0.504812 and meets side 1 at 7.98783.
TEST(FitSides, ReportListsSidesAndTheirRange) {
  const fit_table t = sides_table({2, 3, 4, 6}, {64, 27, 16, 8}, "c.txt");
  EXPECT_EQ(format_report(t, fit_sides(t.counts, log2_sides(t), {0, 2})),
            "table c.txt\n"
            "side  count  log2 count  local slope  fit\n"
            "   2     64           6     -2.12853  yes\n"
            "   3     27     4.75489     -1.81884  yes\n"
            "   4     16           4     -1.70951  yes\n"
            "   6      8           3            -\n"
            "fit over sides 2 to 4 (3 points)\n"
            "  dimension       2.00844\n"
            "  intercept       7.98783\n"
            "  r^2             0.99817\n"
            "  standard error  0.0859914\n"
            "  95% interval    0.915812 to 3.10106 (t 12.7062, 1 degree of "
            "freedom)\n");
}

TEST(FitSides, CsvGivesTheRangeInSides) {
  EXPECT_EQ(csv_header(true),
            "table,min_side,max_side,dimension,r_squared,standard_error,"
            "low_95,high_95\n");
  const fit_table s = sides_table({3, 9, 27}, {16, 4, 1}, "s");
  EXPECT_EQ(csv_row(s, fit_sides(s.counts, log2_sides(s), {0, 2})),
            "s,3,27,1.26186,1,0,1.26186,1.26186\n");
  // Beside a table of sides, a table of levels gives its range in sides.
  const fit_table l = table_of({16, 4, 2, 1}, "l");
  EXPECT_EQ(csv_row(l, fit_levels(l.counts, {1, 3}), true), "l,2,8,1,1,0,1,1\n");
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
  EXPECT_EQ(occurrences(svg, "r=\"4\" class=\"fitted\"/>"), 5u);
}

TEST(ScanFitWords, SideLimitsArePositiveAndInOrder) {
  words w({"gridmere-fit", "--min-side", "16", "-M512", "t.txt"});
  fit_settings s;
  const fit_scan_result r = scan_fit_words(&s, w.argc(), w.argv.data());
  EXPECT_EQ(r.ending, fit_scan_ending::done);
  EXPECT_EQ(s.min_side, 16);
  EXPECT_EQ(s.max_side, 512);
  for (const char* bad : {"0", "-4", "x", "1.5", "+3", ""}) {
    words b({"gridmere-fit", "-m", bad});
    fit_settings t;
    const fit_scan_result e = scan_fit_words(&t, b.argc(), b.argv.data());
    EXPECT_EQ(e.ending, fit_scan_ending::bad_side) << bad;
    EXPECT_EQ(e.message, "bad side '" + std::string(bad) +
                             "': a positive integer is needed");
  }
  words order({"gridmere-fit", "-m", "64", "-M", "64"});
  fit_settings o;
  const fit_scan_result e = scan_fit_words(&o, order.argc(), order.argv.data());
  EXPECT_EQ(e.ending, fit_scan_ending::sides_order);
  EXPECT_EQ(e.message, "minimum side must be less than maximum side");
}

// The options module owns every message of a refused command line; the
// driver only prints it.
TEST(ScanFitWords, EveryRefusalComesWithItsMessage) {
  words radii({"gridmere-fit", "-r", "3", "-R", "3", "-m", "4", "-M", "2"});
  fit_settings r;
  const fit_scan_result e = scan_fit_words(&r, radii.argc(), radii.argv.data());
  EXPECT_EQ(e.ending, fit_scan_ending::radii_order);
  EXPECT_EQ(e.message, "start radius must be less than end radius");
  words good({"gridmere-fit", "a.txt"});
  fit_settings g;
  EXPECT_EQ(scan_fit_words(&g, good.argc(), good.argv.data()).message, "");
  EXPECT_EQ(fit_settings_refusal(g, 2), "");
  g.label = "leaf";
  EXPECT_EQ(fit_settings_refusal(g, 1), "");
  EXPECT_EQ(fit_settings_refusal(g, 2),
            "--label names one table, but 2 are given");
  g.label = nullptr;
  g.svg = "p.svg";
  EXPECT_EQ(fit_settings_refusal(g, 3), "--svg plots one table, but 3 are given");
}

TEST(ReadSideLimit, APositiveWholeNumberOrItsRefusal) {
  int64_t side = 7;
  EXPECT_EQ(read_side_limit("9223372036854775807", &side), "");
  EXPECT_EQ(side, INT64_MAX);
  for (const std::string& bad : {std::string("0"), std::string("9223372036854775808"),
                                 std::string("4\0", 2)}) {
    side = 7;
    EXPECT_EQ(read_side_limit(bad, &side),
              "bad side '" + bad + "': a positive integer is needed");
    EXPECT_EQ(side, 7);
  }
  EXPECT_EQ(side_limits_refusal(0, 0), "");
  EXPECT_EQ(side_limits_refusal(5, 0), "");
  EXPECT_EQ(side_limits_refusal(0, 5), "");
  EXPECT_EQ(side_limits_refusal(4, 5), "");
  EXPECT_EQ(side_limits_refusal(5, 5),
            "minimum side must be less than maximum side");
}

}  // namespace

// ---------------------------------------------------------------- masses

TEST(MassTable, ReadsMassesAnyNumberFromZeroUp) {
  fit_table t;
  table_error e;
  ASSERT_TRUE(read_text("side mass centres\n1 1 9\n 2\t2.5 4\r\n4 6.25e1 1\n",
                        &t, &e));
  EXPECT_TRUE(of_masses(t));
  EXPECT_TRUE(t.counts.empty());
  EXPECT_EQ(t.sides, (std::vector<int64_t>{1, 2, 4}));
  EXPECT_EQ(t.masses, (std::vector<double>{1, 2.5, 62.5}));
  EXPECT_EQ(rows_of(t), 3);
  EXPECT_EQ(value_text(t, 1), "2.5");
  struct bad {
    const char* text;
    int64_t line;
    const char* cause;
  };
  for (const bad& b : {
           bad{"side mass\n1 -1\n2 3\n", 2, "mass '-1' is not a number from 0 up"},
           bad{"side mass\n1 nan\n2 3\n", 2, "mass 'nan' is not a number from 0 up"},
           bad{"side mass\n1 x\n2 3\n", 2, "mass 'x' is not a number from 0 up"},
           bad{"side mass\n1 1 1\n", 2, "expected 2 fields, as the header names"},
           bad{"side mass\n2 1\n1 3\n", 3, "side 1 after side 2: sides must ascend"},
           bad{"side mass\n0 1\n2 3\n", 2, "side 0 is not positive"},
           bad{"side mass\n1 1\n", 2, "fewer than two sides"},
       }) {
    EXPECT_FALSE(read_text(b.text, &t, &e)) << b.text;
    EXPECT_EQ(e.line, b.line) << b.text;
    EXPECT_EQ(e.cause, b.cause) << b.text;
  }
}

TEST(MassTable, FitsLog2MassAgainstLog2Side) {
  fit_table t;
  table_error e;
  ASSERT_TRUE(read_text("side mass\n1 1\n2 4\n4 16\n8 64\n16 200\n", &t, &e));
  fit_result fit;
  ASSERT_EQ(fit_rows(t, {0, 3, false, 0, 8}, &fit), table_fit_refusal::none);
  EXPECT_EQ(fit.range.start_radius, 0);
  EXPECT_EQ(fit.range.end_radius, 3);
  EXPECT_NEAR(fit.slope, 2, 1e-15);
  ASSERT_EQ(fit_rows(t, {0, 3, true, 0, 0}, &fit), table_fit_refusal::none);
  EXPECT_EQ(fit.range.end_radius, 3);  // the bend at 16 is left out
  EXPECT_NE(format_report(t, fit).find("side  mass  log2 mass"),
            std::string::npos);
}
