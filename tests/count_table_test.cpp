// gridmere-fit's tables: gridmere's tables of levels and gridmere-count's
// tables of sides, read or refused line by line.
#include "count_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fit_support.h"
#include "util/fail.h"

namespace {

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

// ------------------------------------------ gridmere-count's tables of sides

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
