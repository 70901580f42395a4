// The fit as gridmere-fit prints it: the report and the CSV rows.
#include "report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "count_table.h"
#include "fit_support.h"
#include "least_squares.h"

namespace {

// The expected figures follow from the points (0, 4), (1, 2), (2, 1) and (3, 0), level against
// log2 count. Sxx is 5 and Sxy is -6.5, so the dimension is 1.3, the slope with its sign turned,
// and the intercept is 1.75 + 1.3 * 1.5 = 3.7. The residual sum is 0.3, which over 2 degrees of
// freedom gives sqrt(0.15 / 5) = 0.173205, and 4.30265 times that is the interval's half width.
TEST(FormatReport, AlignsTheLevelsAndListsTheFit) {
  const fit_table t = table_of({16, 4, 2, 1}, "x.txt");
  EXPECT_EQ(format_report(t, fit_levels(t.counts, {0, 3})),
            "table x.txt\n"
            "level  side  count  log2 count  local slope  fit\n"
            "    0     1     16           4            2  yes\n"
            "    1     2      4           2            1  yes\n"
            "    2     4      2           1            1  yes\n"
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
  // The first "level" is the column heading, as the name holds none, so the cut leaves the title
  // line alone. A backslash already in the name stays single, and the UTF-8 bytes pass through.
  EXPECT_EQ(report.substr(0, report.find("level")),
            "table leaf\\n7\\t\\x1b[0m f\xc3\xa9\\\n");
  // One title, one heading, four levels, the range line and five results make 12; a raw newline
  // from the name would make it 13.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 12);
}

// The range takes in levels 0 and 1 only. A line through two points has no residual to estimate an
// error from, so a reason stands where the numbers would.
TEST(FormatReport, SaysWhyTwoPointsHaveNoInterval) {
  const fit_table t = table_of({16, 4, 1});
  const std::string report = format_report(t, fit_levels(t.counts, {0, 1}));
  EXPECT_NE(report.find("  standard error  none: two points leave no degree "
                        "of freedom\n"
                        "  95% interval    none: two points leave no degree "
                        "of freedom\n"),
            std::string::npos)
      << report;
  // A level outside the range is still listed, but its line ends after the slope column, with no
  // padding. The last level has no next one to take a slope to, hence the dash.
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

// A comma, a quote, a line feed or a carriage return brings on the quoting, and inner quotes are
// doubled. Spaces, semicolons and an empty text do not.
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
            "standard_error,low_95,high_95,warning,error\n");
  const fit_table t = table_of({16, 4, 2, 1}, "a,b");
  EXPECT_EQ(csv_row(t, fit_levels(t.counts, {0, 3})),
            "\"a,b\",0,3,1.3,0.965714,0.173205,0.554759,2.04524,,\n");
  // Without an interval the three error columns stay empty but keep their commas, so the row still
  // has the header's ten fields.
  EXPECT_EQ(csv_row(t, fit_levels(t.counts, {0, 1})),
            "\"a,b\",0,1,2,1,,,,,\n");
}

// Local slopes in log2 count per log2 side: (4.75489 - 6) / log2(3 / 2)
// = -2.12853; the line through log2 sides 1, 1.58496, 2 has slope
// -1.01389 / 0.504812 and meets side 1 at 7.98783.
TEST(FitSides, ReportListsSidesAndTheirRange) {
  const fit_table t = sides_table({2, 3, 4, 6}, {64, 27, 16, 8}, "c.txt");
  // The range {0, 2} holds indices into the table, not sides; the report turns them into sides 2
  // to 4.
  EXPECT_EQ(format_report(t, fit_sides(t.counts, log2_sides(t), {0, 2})),
            "table c.txt\n"
            "side  count  log2 count  local slope  fit\n"
            "   2     64           6      2.12853  yes\n"
            "   3     27     4.75489      1.81884  yes\n"
            "   4     16           4      1.70951  yes\n"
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
            "low_95,high_95,warning,error\n");
  const fit_table s = sides_table({3, 9, 27}, {16, 4, 1}, "s");
  // The log2 counts 4, 2, 0 fall by 2 for each log2 3 = 1.58496 of side, which gives 1.26186. The
  // points lie exactly on a line, so the error is 0 and both bounds equal the dimension.
  EXPECT_EQ(csv_row(s, fit_sides(s.counts, log2_sides(s), {0, 2})),
            "s,3,27,1.26186,1,0,1.26186,1.26186,,\n");
  // Beside a table of sides, a table of levels gives its range in sides.
  const fit_table l = table_of({16, 4, 2, 1}, "l");
  // Level k has boxes of side 2^k, so levels 1 to 3 come out as sides 2 to 8.
  EXPECT_EQ(csv_row(l, fit_levels(l.counts, {1, 3}), true), "l,2,8,1,1,0,1,1,,\n");
}

}  // namespace
