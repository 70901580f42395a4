// End-to-end runs of the built gridmere-fit, alone and behind gridmere.
// Every case compares standard output, standard error and the exit status
// byte for byte. The dimension it prints must be gridmere's own for the
// same picture and range, so both programs are run on the same pictures:
// the PNG suite's, the bundled examples, and pictures made here.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "util/image.h"
#include "png/png_io.h"
#include "test_support.h"

namespace {

// Runs gridmere-fit as a separate process on count tables and compares what it prints with fixed
// texts or with gridmere's own answer for the same picture. Tables are written by hand into
// scratch folders or made by gridmere -v and gridmere-count, then handed over by name or through a
// pipe. CSV rows are split by a small helper so that single columns can be compared as printed
// text. The later groups cover refusals, odd names, the SVG plot, the manual, the completion and
// tables counted by side instead of by level.
const std::string source_dir = GRIDMERE_SOURCE_DIR;

// The second argument is the program name that the expected messages begin with. Cases that set
// options.dir can name their tables without a path, so the expected rows and errors hold no
// scratch folder name.
run_result fit(const std::vector<std::string>& words,
               const run_options& options = {}) {
  return run_as(GRIDMERE_FIT_PROGRAM, "gridmere-fit", words, options);
}

run_result gridmere(const std::vector<std::string>& words) {
  return run_as(GRIDMERE_PROGRAM, "gridmere", words);
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// The fields of a CSV line without quotes, as the rows here are.
std::vector<std::string> fields(const std::string& line) {
  // Cuts at the first line break, so a text of several rows yields the fields of its first row.
  // Without a line break find gives npos and substr keeps the whole text.
  const std::string text = line.substr(0, line.find('\n'));
  // Starts with one empty field and opens another at each comma, so empty columns keep their
  // place: "a,,b" gives three fields and a closing comma gives an empty last one. Quotes get no
  // special treatment, so a quoted field that holds commas is split as well.
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == ',')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// gridmere's table of a picture, written to path; the number of levels.
int32_t table_of(const std::vector<std::string>& gridmere_words,
                 const std::string& path) {
  // An EXPECT is used because an ASSERT returns without a value and so cannot stand in a function
  // that returns a number. After a failure the table is still written, and callers carry on with
  // whatever was printed.
  const run_result r = gridmere(gridmere_words);
  EXPECT_EQ(r.status, 0) << r.err;
  write_file(path, r.out);
  // The table has one line per level, so the number of line breaks is the number of levels: ten
  // lines mean levels 0 to 9.
  int32_t lines = 0;
  for (char c : r.out)
    lines += c == '\n';
  return lines;
}

// ------------------------------------------------- the same dimension

// Pictures from the PNG suite of different shapes, plain and outlined.
const std::vector<std::vector<std::string>> suite_runs = {
    {"-i", "basn0g01.png"}, {"-i", "tbbn2c16.png"},
    {"-i", "s39n3p04.png"}, {"-i", "ccwn2c08.png"},
    {"-i", "PngSuite.png"}, {"-e", "-i", "PngSuite.png"},
    {"-e", "-i", "ccwn2c08.png"},
};

// The ranges of a table of number levels to compare: all of them, or for
// large pictures short and long ones from the finest levels, and the
// coarsest levels.
std::vector<std::pair<int32_t, int32_t>> ranges(int32_t number, bool all) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t s = 0; s < number; ++s)
    for (int32_t e = s + 1; e < number; ++e) {
      // With number 10 and all false, start 2 is paired with ends 3, 4, 8 and 9, and the coarse
      // rule adds 7 to 9 and 8 to 9. That makes 14 ranges instead of 45, each of which costs a run
      // of both programs.
      const bool fine = s <= 2 && (e <= s + 2 || e >= number - 2);
      const bool coarse = e == number - 1 && s >= number - 3;
      if (all || fine || coarse)
        out.push_back({s, e});
    }
  return out;
}

// For the ranges that fit the picture, the dimension gridmere prints and
// the one gridmere-fit prints from gridmere's table, as two texts.
void expect_same_dimensions(const std::vector<std::string>& picture_words,
                            bool all_ranges) {
  scratch_dir dir;
  const std::string table = dir.file("table.txt");
  // The lambda is called on the spot and puts -v before the picture's words, which makes gridmere
  // print its table. The table is written once and read again for each range below.
  const int32_t number = table_of([&] {
    std::vector<std::string> w = {"-v"};
    w.insert(w.end(), picture_words.begin(), picture_words.end());
    return w;
  }(), table);
  // A range needs a start below its end, so a table with fewer than two levels would leave the
  // loop empty and the comparison would pass without comparing anything.
  ASSERT_GE(number, 2);
  for (auto [s, e] : ranges(number, all_ranges)) {
      const std::string r = std::to_string(s), R = std::to_string(e);
      std::vector<std::string> w = {"-r", r, "-R", R};
      // The picture's words go last, after the radii, so an -e among them takes effect in these
      // runs as it did when the table was made.
      w.insert(w.end(), picture_words.begin(), picture_words.end());
      const run_result g = gridmere(w);
      const run_result f = fit({"--csv", "--no-header", "-r", r, "-R", R, table});
      ASSERT_EQ(g.status, 0) << g.err;
      ASSERT_EQ(f.status, 0) << f.err;
      // Ten fields, the warning quoted when it holds two; no error.
      ASSERT_GE(fields(f.out).size(), 10u) << f.out;
      // The row closes with an empty error column, hence the comma before the line break. Commas
      // inside a quoted warning can raise the field count above ten, which is why the check before
      // this one asks for at least ten.
      ASSERT_TRUE(f.out.ends_with(",\n")) << f.out;
      // Column 3 is the dimension. It stands before the warning, so commas in a quoted warning
      // cannot shift it. The comparison is between printed digits, not between numbers within a
      // tolerance, and gridmere's whole output must be that one line.
      EXPECT_EQ(fields(f.out)[3] + "\n", g.out)
          << picture_words.back() << " levels " << s << " to " << e;
    }
}

TEST(SameDimensionAsGridmere, SuitePicturesOverEveryRange) {
  // The words are copied for each run because the last one, a bare file name, is replaced by its
  // full path.
  for (std::vector<std::string> words : suite_runs) {
    words.back() = test_data("pngsuite/" + words.back());
    expect_same_dimensions(words, true);
  }
}

TEST(SameDimensionAsGridmere, ExamplesOverManyRanges) {
  const char* names[] = {"sierpinski-triangle", "sierpinski-carpet",
                         "koch-curve",          "cantor-dust",
                         "vicsek-fractal",      "filled-square",
                         "straight-line"};
  // Examples that are not there are passed over one by one. The test counts as skipped if none was
  // found, so an empty folder does not look like a passed comparison.
  int found = 0;
  for (const char* name : names)
    if (exists(example(name))) {
      ++found;
      // The false selects the reduced set of ranges.
      expect_same_dimensions({"-i", example(name)}, false);
    }
  if (!found)
    GTEST_SKIP() << "no examples/ pictures";
}

TEST(SameDimensionAsGridmere, AutoRangeIsGridmeresRange) {
  scratch_dir dir;
  const std::string table = dir.file("t.txt");
  for (const auto& words : suite_runs) {
    std::vector<std::string> w = {"-v"};
    w.insert(w.end(), words.begin(), words.end());
    w.back() = test_data("pngsuite/" + w.back());
    // The number of levels is not needed here, since --auto picks the range from the table itself.
    table_of(w, table);
    const run_result f = fit({"--auto", "--csv", "--no-header", table});
    ASSERT_EQ(f.status, 0) << f.err;
    const std::vector<std::string> row = fields(f.out);
    // Turns the words of the table run into those of a measuring run. From -v -i picture, with row
    // columns 1 and 2 holding 0 and 3, it makes -r 0 -R 3 -i picture. The new words go in at the
    // front, so the last word is still the picture.
    w[0] = "-r";
    w.insert(w.begin() + 1, {row[1], "-R", row[2]});
    EXPECT_EQ(gridmere(w).out, row[3] + "\n") << w.back();
  }
}

// ------------------------------------------------------------ --auto

struct exact_example {
  const char* name;
  // The digits as printed, compared as text: 1.58496 must match to the last digit.
  const char* dimension;
};

// Names the case in test reports, instead of its bytes.
void PrintTo(const exact_example& c, std::ostream* os) { *os << c.name; }

class AutoOnExample : public testing::TestWithParam<exact_example> {};

TEST_P(AutoOnExample, FindsTheExactDimension) {
  const std::string png = example(GetParam().name);
  if (!exists(png))
    GTEST_SKIP() << png << " not drawn yet";
  // No table is named, so gridmere-fit reads the pipe. The paths are passed as positional
  // parameters and quoted in the script, so spaces or other special characters in them do not
  // change the command.
  const run_result r = shell("\"$1\" -v -i \"$2\" | \"$3\" --auto --csv",
                             {GRIDMERE_PROGRAM, png, GRIDMERE_FIT_PROGRAM});
  ASSERT_EQ(r.status, 0) << r.err;
  // Without --no-header the first line holds the column names; taking the text after the first
  // line break leaves the row of values.
  const std::vector<std::string> row = fields(r.out.substr(r.out.find('\n') + 1));
  EXPECT_EQ(row[3], GetParam().dimension);
  EXPECT_EQ(row[4], "1");  // r^2
}

// The counts of these shapes follow a power of two exactly over the chosen levels, so r^2 must
// print as a plain 1 whichever range --auto settles on.
INSTANTIATE_TEST_SUITE_P(Examples, AutoOnExample,
                         testing::Values(exact_example{"sierpinski-triangle",
                                                       "1.58496"},
                                         exact_example{"filled-square", "2"},
                                         exact_example{"straight-line", "1"}));

TEST(Auto, ConstructedSierpinskiAndSquareTables) {
  scratch_dir dir;
  std::string three, four;
  for (int k = 0; k < 10; ++k) {
    // Level k gets 3 or 4 to the power 9 - k, because the inner loop runs from k to 8. Level 0
    // holds 19683 and 262144 boxes, level 9 holds one box in either table.
    int64_t by3 = 1, by4 = 1;
    for (int j = k; j < 9; ++j)
      by3 *= 3, by4 *= 4;
    three += std::to_string(k) + " " + std::to_string(by3) + "\n";
    four += std::to_string(k) + " " + std::to_string(by4) + "\n";
  }
  write_file(dir.file("three.txt"), three);
  write_file(dir.file("four.txt"), four);
  const run_result r = fit({"-a", "-c", "-H", dir.file("three.txt")});
  const std::vector<std::string> row = fields(r.out);
  ASSERT_EQ(row.size(), 10u) << r.out;
  // The range stops at the last level with at least 32 boxes: 81 at level 5 and 27 at level 6. In
  // the table of fours level 6 still holds 64 and level 7 only 16, so the range there is 0 to 6.
  EXPECT_EQ(row[1] + " " + row[2] + " " + row[3] + " " + row[4], "0 5 1.58496 1");
  run_options in_dir;
  in_dir.dir = dir.path();
  // Run in the folder itself, so the row starts with the bare name. The two commas at the end are
  // an empty warning and an empty error.
  expect_run(fit({"-a", "-c", "-H", "four.txt"}, in_dir), 0,
             "four.txt,0,6,2,1,0,2,2,,\n", "");
}

// ------------------------------------------------------- what it prints

// A table with a bend: the report of the default range, byte for byte.
const char bent_table[] = "0 900\n1 250\n2 64\n3 16\n4 5\n5 1\n";

// A local slope is the drop in log2 count to the next level, such as 9.81378 - 7.96578 = 1.848, so
// the last level has none. The fitted slope over three points is (7.96578 - 4) / 2 = 1.98289. The
// interval is that value plus and minus 12.7062 times the standard error, about 0.1255.
const char bent_report[] =
    "table bent.txt\n"
    "level  side  count  log2 count  local slope  fit\n"
    "    0     1    900     9.81378        1.848\n"
    "    1     2    250     7.96578      1.96578  yes\n"
    "    2     4     64           6            2  yes\n"
    "    3     8     16           4      1.67807  yes\n"
    "    4    16      5     2.32193      2.32193\n"
    "    5    32      1           0            -\n"
    "fit over levels 1 to 3 (3 points, boxes of 2 to 8 pixels)\n"
    "  dimension       1.98289\n"
    "  intercept       9.95438\n"
    "  r^2             0.999975\n"
    "  standard error  0.00987723\n"
    "  95% interval    1.85739 to 2.10839 (t 12.7062, 1 degree of freedom)\n";

// What the report of bent.txt says on standard error: level 3 holds 16.
const char bent_warning[] =
    "gridmere-fit: warning: bent.txt: only 16 boxes at side 8 (fewer than "
    "32)\n";

// Gives each test a fresh folder that holds bent.txt and is the working directory of the program.
// Expected texts can therefore name a table by its bare name, and put() adds further tables before
// a run.
class InTableDir : public testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_.file("bent.txt"), bent_table);
    options_.dir = dir_.path();
  }
  void put(const std::string& name, const std::string& text) {
    write_file(dir_.file(name), text);
  }
  run_result run(const std::vector<std::string>& words) {
    return fit(words, options_);
  }
  scratch_dir dir_;
  run_options options_;
};

TEST_F(InTableDir, ReportOfTheDefaultRange) {
  expect_run(run({"bent.txt"}), 0, bent_report, bent_warning);
}

// Each warning is one line on standard error after the reports, naming its
// table; the report itself is as it was.
TEST_F(InTableDir, ReportWarningsGoToStandardError) {
  // Counts that halve, then quarter: r^2 high, slopes 1 and 2 apart.
  put("drift.txt", "0 65536\n1 32768\n2 16384\n3 4096\n4 1024\n5 256\n");
  // These counts quarter at each step, so the local slopes are all 2 and there is nothing to warn
  // about. The table ends at level 4, which matters for the radii of the run below.
  put("fine.txt", "0 65536\n1 16384\n2 4096\n3 1024\n4 256\n");
  // The last -R counts, though it comes after the tables, and it holds for both of them. With 5
  // still in force fine.txt would be refused, since its levels end at 4. Over levels 0 to 4 the
  // slopes of drift.txt are 1, 1, 2 and 2, and their spread of 1 exceeds the half-width 0.486127.
  const run_result r =
      run({"-r", "0", "-R", "5", "drift.txt", "fine.txt", "-R", "4"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "gridmere-fit: warning: drift.txt: local slopes drift by 1 (1 to "
            "2) beyond the interval's half-width 0.486127\n")
      << r.err;
  // The same fit as CSV has an empty warning column, which confirms that the single warning above
  // belongs to drift.txt alone.
  expect_run(run({"--csv", "-H", "-r", "0", "-R", "4", "fine.txt"}), 0,
             "fine.txt,0,4,2,1,0,2,2,,\n", "");
}

TEST_F(InTableDir, ReportsOfSeveralTablesAreSeparatedByABlankLine) {
  // Two levels give a line through two points. The degrees of freedom are the points less two,
  // here 0, so there is no interval to print and the report must say so.
  put("two.txt", "0 4\n1 1\n");
  const run_result r = run({"-r", "0", "-R", "1", "bent.txt", "two.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  95% interval    none: two points leave no degree "
                       "of freedom\n\ntable two.txt\n"),
            std::string::npos)
      << r.out;
}

TEST_F(InTableDir, StandardInputIsNamedSo) {
  const run_result r = shell("exec \"$1\" < \"$2\"",
                             {GRIDMERE_FIT_PROGRAM, dir_.file("bent.txt")});
  EXPECT_EQ(r.status, 0);
  // Only the name in the first line differs from the report of the file. The expected text is the
  // fixed report with the length of "table bent.txt" cut from its front.
  EXPECT_EQ(r.out, "table standard input" +
                       std::string(bent_report).substr(strlen("table bent.txt")));
}

TEST_F(InTableDir, DashReadsStandardInputAmongFiles) {
  const run_result r =
      shell("cd \"$1\" && exec \"$2\" --csv bent.txt - < bent.txt",
            {dir_.path(), GRIDMERE_FIT_PROGRAM});
  // The named file and standard input hold the same table, so the two rows must agree in each
  // column after the name. The rows follow the order of the arguments, with the dash in second
  // place.
  EXPECT_EQ(r.out,
            "table,start_radius,end_radius,dimension,r_squared,"
            "standard_error,low_95,high_95,warning,error\n"
            "bent.txt,1,3,1.98289,0.999975,0.00987723,1.85739,2.10839,only 16 boxes at side 8 (fewer than 32),\n"
            "standard input,1,3,1.98289,0.999975,0.00987723,1.85739,2.10839,only 16 boxes at side 8 (fewer than 32),\n");
}

TEST_F(InTableDir, CsvRowsForABatchLoop) {
  // The loop of the manual: the header with the first row only.
  const run_result r = shell(
      "cd \"$1\" && header= && for f in bent.txt 'a,\"b\".txt'; do "
      "\"$2\" --csv $header --label \"$f\" < bent.txt || exit; "
      "header=--no-header; done",
      {dir_.path(), GRIDMERE_FIT_PROGRAM});
  // The variable header is left unquoted in the script, so while it is empty it adds no argument
  // at all; quoted, it would pass an empty table name. In the second row the label is put in
  // quotes because it holds a comma, and each quote inside it is doubled.
  expect_run(r, 0,
             "table,start_radius,end_radius,dimension,r_squared,"
             "standard_error,low_95,high_95,warning,error\n"
             "bent.txt,1,3,1.98289,0.999975,0.00987723,1.85739,2.10839,only 16 boxes at side 8 (fewer than 32),\n"
             "\"a,\"\"b\"\".txt\",1,3,1.98289,0.999975,0.00987723,1.85739,"
             "2.10839,only 16 boxes at side 8 (fewer than 32),\n",
             "");
}

TEST_F(InTableDir, LabelNamesTheTableInTheReport) {
  // The label takes the place of the file name in the heading.
  const run_result r = run({"--label", "leaf 7", "bent.txt"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "table leaf 7");
}

TEST_F(InTableDir, EmptyPictureIsNanNotACrash) {
  // A white picture has no box to count at any level, so the logarithms of the counts are not
  // finite. The expected result is still a normal run with status 0 and nan in the number columns.
  image_ptr white = solid_rgb(16, 16, 255, 255, 255);
  ASSERT_EQ(write_png(white.get(), dir_.file("white.png").c_str()), 0);
  expect_run(gridmere({"-i", dir_.file("white.png")}), 0, "nan\n", "");
  const run_result r =
      shell("\"$1\" -v -i \"$2\" | \"$3\" --csv --no-header",
            {GRIDMERE_PROGRAM, dir_.file("white.png"), GRIDMERE_FIT_PROGRAM});
  expect_run(r, 0, "standard input,1,3,nan,nan,nan,nan,nan,only 0 boxes at side 8 (fewer than 32),\n", "");
  // No level reaches 32 boxes here, so --auto has no well-filled range to choose. It must then
  // settle on levels 0 to 2, and the warning names side 4, which is 2^2, the coarsest side of that
  // range.
  const run_result a =
      shell("\"$1\" -v -i \"$2\" | \"$3\" --auto --csv --no-header",
            {GRIDMERE_PROGRAM, dir_.file("white.png"), GRIDMERE_FIT_PROGRAM});
  expect_run(a, 0, "standard input,0,2,nan,nan,nan,nan,nan,only 0 boxes at side 4 (fewer than 32),\n", "");
}

TEST_F(InTableDir, AutoIgnoresTheRadii) {
  // Levels 0 to 2 are the only ones with 32 boxes or more.
  const run_result r = run({"-a", "-r", "1", "-R", "5", "-c", "-H", "bent.txt"});
  // The counts 900, 250 and 64 are fitted and the 16 at level 3 is left out. The slope is (9.81378
  // - 6) / 2 = 1.90689 and the warning column is empty, unlike in the rows of the default range.
  expect_run(r, 0, "bent.txt,0,2,1.90689,0.999682,0.0340023,1.47485,2.33893,,\n",
             "");
}

// A batch loses no table: every table has its row, in the order given, a
// table that cannot be read or fitted an error row and a line on standard
// error, and the status says that one failed. The header comes first
// whatever the first table is.
TEST_F(InTableDir, CsvKeepsARowForEveryTable) {
  // The two tables fail at different stages. The second line of bad.txt repeats level 0, so
  // reading stops there; two.txt reads well but has no level 3 for the default radii 1 to 3.
  put("bad.txt", "0 9\n0 3\n");
  put("two.txt", "0 4\n1 1\n");
  const std::string bent_row =
      "bent.txt,1,3,1.98289,0.999975,0.00987723,1.85739,2.10839,only 16 boxes at side 8 (fewer than 32),\n";
  const std::string errors =
      "gridmere-fit: error: couldn't read missing.txt\n"
      "gridmere-fit: error: bad.txt:2: level 0 where 1 was expected\n"
      "gridmere-fit: error: two.txt: radii 1 to 3 do not fit levels 0 to 1 "
      "of this table\n";
  // An error row keeps all ten columns: the name, eight empty fields, then the message. Programs
  // that read the CSV by column still find the error in the last place.
  const std::string error_rows =
      "missing.txt,,,,,,,,,couldn't read missing.txt\n"
      "bad.txt,,,,,,,,,bad.txt:2: level 0 where 1 was expected\n"
      "two.txt,,,,,,,,,two.txt: radii 1 to 3 do not fit levels 0 to 1 of "
      "this table\n";
  const std::string header =
      "table,start_radius,end_radius,dimension,r_squared,standard_error,"
      "low_95,high_95,warning,error\n";
  // The same four tables are given in two orders. With a missing file first the header must still
  // come out once and on top; with the good table first its row must not be lost to the failures
  // after it. Standard error is the same in both runs.
  expect_run(run({"--csv", "missing.txt", "bad.txt", "two.txt", "bent.txt"}),
             1, header + error_rows + bent_row, errors);
  expect_run(run({"--csv", "-H", "bent.txt", "missing.txt", "bad.txt",
                  "two.txt"}),
             1, bent_row + error_rows, errors);
  // A name that needs quoting is quoted in the error row too.
  expect_run(run({"--csv", "-H", "a,b.txt"}), 1,
             "\"a,b.txt\",,,,,,,,,\"couldn't read a,b.txt\"\n",
             "gridmere-fit: error: couldn't read a,b.txt\n");
  // The report keeps to everything or nothing.
  expect_run(run({"bent.txt", "bad.txt"}), 1, "",
             "gridmere-fit: error: bad.txt:2: level 0 where 1 was expected\n");
}

// --------------------------------------------------------------- errors

struct error_case {
  const char* name;
  std::string table;  // the contents of t.txt
  std::vector<std::string> words;
  // All of standard error, so a second line or a usage text after the message would fail the case.
  const char* err;
};

// Names the case in test reports, instead of its bytes.
void PrintTo(const error_case& c, std::ostream* os) { *os << c.name; }

class FitError : public testing::TestWithParam<error_case> {};

TEST_P(FitError, OneLineStatusOneNothingPrinted) {
  scratch_dir dir;
  // Written for each case, also for those that name another file or none; an empty table text
  // simply gives an empty t.txt.
  write_file(dir.file("t.txt"), GetParam().table);
  // Levels 0 to 3 are just enough for the default radii 1 to 3. A case that changes one option on
  // this table therefore fails for that option alone: -R 4 asks for one level too many, and -r 5
  // lies above the default end.
  write_file(dir.file("good.txt"), "0 4\n1 2\n2 1\n3 1\n");
  run_options options;
  options.dir = dir.path();
  expect_run(fit(GetParam().words, options), 1, "", GetParam().err);
}

// Tables with a zero byte are built with an explicit length, because a plain literal would end at
// that byte. In "0 64\0garbage\n1 2\n" the 17 counts 4 characters, the zero byte, 7 letters, a
// line break and the 4 characters of the second line.
const error_case error_cases[] = {
    {"not_two_integers", "0 5\n1 x\n", {"t.txt"},
     "gridmere-fit: error: t.txt:2: expected two integers, level and count\n"},
    {"levels_out_of_order", "0 9\n2 3\n", {"t.txt"},
     "gridmere-fit: error: t.txt:2: level 2 where 1 was expected\n"},
    {"negative_count", "0 9\n1 3\n2 -1\n", {"t.txt"},
     "gridmere-fit: error: t.txt:3: negative count -1\n"},
    {"one_level", "0 9\n", {"t.txt"},
     "gridmere-fit: error: t.txt:1: fewer than two levels\n"},
    {"empty_file", "", {"t.txt"},
     "gridmere-fit: error: t.txt:1: fewer than two levels\n"},
    {"empty_standard_input", "", {},
     "gridmere-fit: error: standard input:1: fewer than two levels\n"},
    {"bad_table_after_a_good_one", "0 9\n0 3\n", {"good.txt", "t.txt"},
     "gridmere-fit: error: t.txt:2: level 0 where 1 was expected\n"},
    {"missing_file", "", {"missing.txt"},
     "gridmere-fit: error: couldn't read missing.txt\n"},
    {"folder", "", {"."}, "gridmere-fit: error: couldn't read .\n"},
    {"end_beyond_levels", "", {"-R", "4", "good.txt"},
     "gridmere-fit: error: good.txt: radii 1 to 4 do not fit levels 0 to 3 "
     "of this table\n"},
    {"negative_start", "", {"-r", "-1", "good.txt"},
     "gridmere-fit: error: good.txt: radii -1 to 3 do not fit levels 0 to 3 "
     "of this table\n"},
    {"start_not_below_end", "", {"-r", "3", "-R", "3", "good.txt"},
     "gridmere-fit: error: start radius must be less than end radius\n"},
    {"radii_order_beats_help", "", {"-r", "5", "--help"},
     "gridmere-fit: error: start radius must be less than end radius\n"},
    {"label_for_two_tables", "", {"--label", "x", "good.txt", "good.txt"},
     "gridmere-fit: error: --label names one table, but 2 are given\n"},
    {"svg_for_two_tables", "", {"--svg", "p.svg", "good.txt", "good.txt"},
     "gridmere-fit: error: --svg plots one table, but 2 are given\n"},
    {"svg_unwritable", "", {"--svg", "no/such/p.svg", "good.txt"},
     "gridmere-fit: error: failed writing no/such/p.svg\n"},

    // A NUL byte ends the line for a C string, not for the table.
    {"nul_after_the_numbers", std::string("0 64\0garbage\n1 2\n", 17), {"t.txt"},
     "gridmere-fit: error: t.txt:1: a NUL byte in the line\n"},
    {"nul_alone_on_a_line", std::string("0 64\n1 2\n\0\n", 11), {"t.txt"},
     "gridmere-fit: error: t.txt:3: a NUL byte in the line\n"},
    {"nul_in_a_count_of_sides",
     std::string("side count\n1 100\0garbage\n2 5\n", 29), {"t.txt"},
     "gridmere-fit: error: t.txt:2: a NUL byte in the line\n"},
    {"nul_in_the_header_of_sides", std::string("side count\0\n1 4\n2 1\n", 20),
     {"t.txt"}, "gridmere-fit: error: t.txt:1: a NUL byte in the line\n"},

    // A plus sign is refused in either kind of table.
    {"plus_sign_in_a_count_of_levels", "0 9\n1 +100\n", {"t.txt"},
     "gridmere-fit: error: t.txt:2: expected two integers, level and count\n"},
    {"plus_sign_in_a_count_of_sides", "side count\n1 9\n2 +100\n", {"t.txt"},
     "gridmere-fit: error: t.txt:3: count '+100' is not a whole number\n"},

    // Names and labels are echoed with control characters escaped.
    {"missing_file_named_with_a_line_break", "",
     {"missing\ngridmere-fit: error: x.txt"},
     "gridmere-fit: error: couldn't read missing\\ngridmere-fit: error: "
     "x.txt\n"},
    {"svg_named_with_an_escape", "", {"--svg", "no/\x1b[2J.svg", "good.txt"},
     "gridmere-fit: error: failed writing no/\\x1b[2J.svg\n"},
    {"label_with_a_line_break_in_the_radii_error", "",
     {"-R", "4", "--label", "leaf\n7", "good.txt"},
     "gridmere-fit: error: leaf\\n7: radii 1 to 4 do not fit levels 0 to 3 "
     "of this table\n"},
};
INSTANTIATE_TEST_SUITE_P(Cases, FitError, testing::ValuesIn(error_cases),
                         case_name);

// A file name that holds a line break, in the message of its bad line.
TEST(FitNames, TableNameShownEscapedInItsLineError) {
  scratch_dir dir;
  // The file really has the line break in its name. The message shows it as a backslash and an n,
  // so the name, the line number and the reason stay on one line.
  write_file(dir.file("t\n1.txt"), "0 9\n1 x\n");
  run_options options;
  options.dir = dir.path();
  expect_run(fit({"t\n1.txt"}, options), 1, "",
             "gridmere-fit: error: t\\n1.txt:2: expected two integers, level "
             "and count\n");
}

// A label with a line break: the report keeps its shape, the CSV quotes it.
TEST(FitNames, LabelWithLineBreakKeepsTheReportsLines) {
  scratch_dir dir;
  write_file(dir.file("bent.txt"), bent_table);
  const run_result r = fit({"--label", "leaf\n7\x1b", dir.file("bent.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The report shows the line break and the escape character as visible text, so its lines stay
  // where they were.
  EXPECT_EQ(r.out, "table leaf\\n7\\x1b" +
                       std::string(bent_report).substr(strlen("table bent.txt")));
  // In CSV the same kind of label keeps its real line break and is put in quotes instead, so a CSV
  // reader gets the label back unchanged. The record then covers two lines of text.
  expect_run(fit({"--csv", "--label", "leaf\n7", dir.file("bent.txt")}), 0,
             "table,start_radius,end_radius,dimension,r_squared,"
             "standard_error,low_95,high_95,warning,error\n"
             "\"leaf\n7\",1,3,1.98289,0.999975,0.00987723,1.85739,2.10839,only 16 boxes at side 8 (fewer than 32),\n",
             "");
}

// What others planted at the plot's name is refused and left as it was.
TEST(FitSvgName, PlantedNamesAreRefused) {
  scratch_dir dir;
  write_file(dir.file("bent.txt"), bent_table);
  write_file(dir.file("precious.txt"), "precious");
  // The target is given relative to the link, so it resolves inside the scratch folder. Writing
  // through the link would overwrite precious.txt.
  std::filesystem::create_symlink("precious.txt", dir.file("link.svg"));
  // This link points at a file that does not exist. An open that followed it with permission to
  // create would bring made.svg into being, which the check after the runs rules out.
  std::filesystem::create_symlink("made.svg", dir.file("dangling.svg"));
  // Opening a FIFO for writing normally waits until there is a reader. There is none here, so the
  // program must refuse the name instead of hanging.
  ASSERT_EQ(mkfifo(dir.file("fifo.svg").c_str(), 0600), 0);
  write_file(dir.file("locked.svg"), "another run's plot");
  // A flock lock belongs to the open file description, so the lock held by this descriptor
  // conflicts with the one the program asks for through its own open. The descriptor has to stay
  // open until the loop is done, since closing it gives up the lock.
  const int holder = open(dir.file("locked.svg").c_str(), O_RDONLY);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  run_options options;
  options.dir = dir.path();
  for (const char* name : {"link.svg", "dangling.svg", "fifo.svg", "locked.svg"}) {
    SCOPED_TRACE(name);
    // Standard output is expected to be empty: when the plot cannot be written, the report is
    // withheld as well.
    expect_run(fit({"--svg", name, "bent.txt"}, options), 1, "",
               std::string("gridmere-fit: error: failed writing ") + name + "\n");
  }
  close(holder);
  // The error message alone would not show that nothing was touched. The contents, the missing
  // file and the kind of the FIFO are therefore looked at again after the runs.
  EXPECT_EQ(read_file(dir.file("precious.txt")), "precious");
  EXPECT_FALSE(exists(dir.file("made.svg")));
  EXPECT_TRUE(std::filesystem::is_fifo(dir.file("fifo.svg")));
  EXPECT_EQ(read_file(dir.file("locked.svg")), "another run's plot");
}

// The plot's name is one of several names of a file: the plot is written
// under the name, the file's other name keeps its bytes.
TEST(FitSvgName, HardLinkedNameLeavesTheOtherNamesBytes) {
  scratch_dir dir;
  write_file(dir.file("bent.txt"), bent_table);
  run_options options;
  options.dir = dir.path();
  // Draws the same plot under a name that is not linked, as the reference for the bytes compared
  // at the end.
  expect_run(fit({"--svg", "alone.svg", "bent.txt"}, options), 0, bent_report,
             bent_warning);
  write_file(dir.file("keep.txt"), "precious");
  // Both names now lead to the same file. Emptying and rewriting p.svg in place would change
  // keep.txt too, so the plot has to end up in a file of its own under the name p.svg.
  std::filesystem::create_hard_link(dir.file("keep.txt"), dir.file("p.svg"));
  expect_run(fit({"--svg", "p.svg", "bent.txt"}, options), 0, bent_report,
             bent_warning);
  EXPECT_EQ(read_file(dir.file("keep.txt")), "precious");
  EXPECT_EQ(read_file(dir.file("p.svg")), read_file(dir.file("alone.svg")));
}

// Under a file-size limit, with SIGXFSZ at its default as the shell leaves
// it, the plot that does not fit is reported, not a signal.
TEST(FitSvgName, FileSizeLimitIsReportedNotASignal) {
  scratch_dir dir;
  write_file(dir.file("bent.txt"), bent_table);
  run_options options;
  options.dir = dir.path();
  // The limit of 512 bytes is smaller than the plot. With the signal left at its default, a write
  // beyond the limit ends the process unless the program itself deals with SIGXFSZ; the expected
  // status 1 and the message show that it gets as far as reporting.
  options.file_size_limit = 512;
  options.ignore_file_size_signal = false;
  expect_run(fit({"--svg", "p.svg", "bent.txt"}, options), 1, "",
             "gridmere-fit: error: failed writing p.svg\n");
  // The part that fitted stays on disk, up to the limit exactly. The failed plot is not removed.
  EXPECT_EQ(std::filesystem::file_size(dir.file("p.svg")), 512u);
}

TEST(FitOutput, FullDiskIsAnError) {
  // Each write to /dev/full fails for lack of space. Buffered output may not meet that error until
  // it is flushed, so the status 1 depends on the program checking standard output at its end.
  const run_result r =
      shell("printf '0 4\\n1 1\\n' | \"$1\" -r 0 -R 1 > /dev/full", {GRIDMERE_FIT_PROGRAM});
  EXPECT_EQ(r.status, 1);
  // Only the tail of the message is looked for, as the shell starts the program by its path and
  // not by its plain name.
  EXPECT_NE(r.err.find(": error: failed writing standard output\n"),
            std::string::npos)
      << r.err;
}

// ------------------------------------------------------ help and version

TEST(FitCommandLine, HelpAndVersion) {
  const run_result help = fit({"--help"});
  EXPECT_EQ(help.status, 0);
  // The usage text goes to standard error even when it was asked for, and standard output stays
  // empty. Later tests depend on this when they take the usage from the err of a --help run.
  EXPECT_EQ(help.out, "");
  EXPECT_EQ(help.err.rfind("usage: gridmere-fit [options] [table ...]\n", 0),
            0u);
  expect_run(fit({"-V"}), 0, "", "gridmere-fit 0.2 by the gridmere developers\n");
  // Of two such options the first one decides: with -? before -V the usage is printed and the
  // version is not.
  expect_run(fit({"-?", "-V"}), 0, "", help.err);
}

TEST(FitCommandLine, BadOptionWordIsShownEscaped) {
  // The word holds a line break followed by what looks like a second error line. Shown escaped, it
  // stays inside the quotes of the one message, and the usage follows on the next line.
  const run_result r = fit({"--bo\ngridmere-fit: error: x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with(
      "gridmere-fit: unrecognized option '--bo\\ngridmere-fit: error: x'\n"
      "usage: gridmere-fit "))
      << r.err;
}

TEST(FitCommandLine, BadOptionGivesTheUsageAsGridmereDoes) {
  const run_result r = fit({"--bogus"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::string usage = fit({"--help"}).err;
  // Guards the subtraction below. The sizes are unsigned, so an error text shorter than the usage
  // would wrap around to a huge start position, and substr would throw instead of giving a
  // readable failure.
  ASSERT_GT(r.err.size(), usage.size());
  // Compares the end of the error text, which leaves the wording of the line before the usage
  // open.
  EXPECT_EQ(r.err.substr(r.err.size() - usage.size()), usage);
}

// ------------------------------------------------------------------ SVG

class SvgPlotFile : public testing::Test {
 protected:
  // Draws a new plot for each test of this group. A fatal failure in SetUp keeps the test body
  // from running, so the tests can rely on a plot that was drawn without an error.
  void SetUp() override {
    write_file(dir_.file("bent.txt"), bent_table);
    svg_ = dir_.file("plot.svg");
    const run_result r = fit({"--svg", svg_, dir_.file("bent.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  scratch_dir dir_;
  std::string svg_;
};

TEST_F(SvgPlotFile, IsWellFormedXml) {
  if (!have_command("xmllint"))
    GTEST_SKIP() << "xmllint not installed";
  // With --noout xmllint prints nothing for a well-formed file, so both output streams must be
  // empty.
  expect_run(shell("xmllint --noout \"$1\"", {svg_}), 0, "", "");
}

TEST_F(SvgPlotFile, RendersToAPicture) {
  if (!have_command("rsvg-convert"))
    GTEST_SKIP() << "rsvg-convert not installed";
  const std::string png = dir_.file("plot.png");
  expect_run(shell("rsvg-convert -o \"$2\" \"$1\"", {svg_, png}), 0, "", "");
  // Reading the result back shows that the renderer produced a real PNG, and the size checks pin
  // the plot at 640 by 480 pixels.
  image_ptr picture = read_png(png.c_str());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 640);
  EXPECT_EQ(picture->height, 480);
}

TEST(SvgPlotDoc, CommittedPlotIsWhatTheProgramDraws) {
  const std::string png = example("sierpinski-triangle");
  const std::string committed = source_dir + "/doc/gridmere-fit-sierpinski.svg";
  if (!exists(png) || !exists(committed))
    GTEST_SKIP() << "example or plot not there";
  scratch_dir dir;
  // The table comes through a pipe, so without the label the plot would carry the name of standard
  // input. The label makes the drawing the same wherever the program runs, which the comparison
  // byte for byte needs.
  const run_result r = shell(
      "\"$1\" -v -i \"$2\" | \"$3\" --label sierpinski-triangle.png "
      "--svg \"$4\" > /dev/null",
      {GRIDMERE_PROGRAM, png, GRIDMERE_FIT_PROGRAM, dir.file("p.svg")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("p.svg")), read_file(committed));
}

// ------------------------------------------------ manual and completion

TEST(FitManual, ManReportsNoWarnings) {
  if (!have_command("man"))
    GTEST_SKIP() << "man not installed";
  // The formatted page is thrown away and standard error is kept, so any warning makes the
  // comparison with an empty text fail. The width is fixed so that line breaking does not depend
  // on the terminal.
  const run_result r = shell(
      "MANWIDTH=80 man --warnings -E UTF-8 -l \"$1\" > /dev/null",
      {source_dir + "/doc/gridmere-fit.1"});
  expect_run(r, 0, "", "");
}

TEST(FitCompletion, OffersTheLongOptions) {
  if (!exists("/bin/bash"))
    GTEST_SKIP() << "bash not installed";
  // Sets the variables that bash fills in when the user presses Tab, with the cursor on word 1,
  // and calls the completion function directly. The prefix --a must leave --auto as the one offer.
  const char script[] =
      ". \"$1\"; COMP_WORDS=(gridmere-fit --a); COMP_CWORD=1; "
      "_gridmere_fit; printf '%s\\n' \"${COMPREPLY[@]}\"";
  const run_result r = bash(script, {source_dir + "/completion/gridmere-fit"});
  expect_run(r, 0, "--auto\n", "");
}

// ------------------------------------------ gridmere-count's tables

// gridmere-count's table of a picture, written to path.
void count_table_of(const std::vector<std::string>& words,
                    const std::string& path) {
  const run_result r = run_as(GRIDMERE_COUNT_PROGRAM, "gridmere-count", words);
  // A failure here ends this helper but not the test that called it, which goes on with the table
  // missing or left from an earlier call.
  ASSERT_EQ(r.status, 0) << r.err;
  write_file(path, r.out);
}

// The corner grid's table is gridmere's: its fit over sides 2^r to 2^R,
// the default and named by the side limits, is gridmere's dimension.
TEST(CountTables, CornerGridFitsAsGridmere) {
  scratch_dir dir;
  const std::string table = dir.file("count.txt");
  for (const char* name : {"koch-curve", "cantor-dust", "vicsek-fractal"}) {
    SCOPED_TRACE(name);
    count_table_of({"-g", "corner", "-i", example(name)}, table);
    const run_result plain = fit({"--csv", "-H", table});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // The columns hold sides here, not levels: the default radii 1 to 3 are the sides 2^1 = 2 and
    // 2^3 = 8.
    EXPECT_EQ(fields(plain.out)[1] + "," + fields(plain.out)[2], "2,8");
    EXPECT_EQ(fields(plain.out)[3] + "\n", gridmere({"-i", example(name)}).out);
    // Sides 4 to 64 are 2^2 to 2^6, the range gridmere gets as -r 2 -R 6. The two limits are
    // written in the two forms a long option allows, with a separate word and with an equals sign.
    const run_result limited =
        fit({"--csv", "-H", "--min-side", "4", "--max-side=64", table});
    EXPECT_EQ(fields(limited.out)[3] + "\n",
              gridmere({"-r", "2", "-R", "6", "-i", example(name)}).out);
    const run_result radii = fit({"--csv", "-H", "-r", "2", "-R", "6", table});
    // Whole rows are compared, so the range columns must agree too, however the range was asked
    // for.
    EXPECT_EQ(radii.out, limited.out);
  }
}

// On gridmere's own tables the side limits choose the levels.
TEST(CountTables, SideLimitsChooseGridmeresLevels) {
  scratch_dir dir;
  const std::string table = dir.file("levels.txt");
  table_of({"-v", "-i", example("koch-curve")}, table);
  // The limits need not be sides of the table. Between 3 and 100 lie the sides 4, 8, 16, 32 and
  // 64, which are levels 2 to 6, so the row must equal the one for those radii.
  expect_run(fit({"--csv", "-H", "-m", "3", "-M", "100", table}), 0,
             fit({"--csv", "-H", "-r", "2", "-R", "6", table}).out, "");
  // --auto within the limits never leaves them.
  const run_result a = fit({"--auto", "--csv", "-H", "-m", "16", table});
  ASSERT_EQ(a.status, 0) << a.err;
  // The minimum side 16 is 2^4, so the chosen range may not start below level 4.
  EXPECT_GE(std::stoi(fields(a.out)[1]), 4);
}

TEST(CountTables, ReportCsvAndPlotInSides) {
  scratch_dir dir;
  const std::string table = dir.file("all.txt");
  // Sides that are powers of 3 have no whole level number, so this table can be described in sides
  // only.
  count_table_of({"-s", "1,3,9,27,81", "-i", example("sierpinski-carpet")},
                 table);
  const run_result report = fit({"-m", "3", table});
  ASSERT_EQ(report.status, 0) << report.err;
  // The heading has no level column. Side 1 is still listed although -m 3 leaves it out of the
  // fit, and the summary counts the four rows 3, 9, 27 and 81.
  EXPECT_NE(report.out.find("\nside   count  log2 count  local slope  fit\n"
                            "   1  627636"),
            std::string::npos)
      << report.out;
  EXPECT_NE(report.out.find("fit over sides 3 to 81 (4 points)\n"),
            std::string::npos)
      << report.out;
  // A table of each kind: the range columns in sides for both.
  const std::string levels = dir.file("levels.txt");
  table_of({"-v", "-i", example("sierpinski-carpet")}, levels);
  const run_result csv = fit({"--csv", "-m", "2", "-M", "27", levels, table});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::string header =
      "table,min_side,max_side,dimension,r_squared,standard_error,low_95,"
      "high_95,warning,error\n";
  ASSERT_EQ(csv.out.substr(0, header.size()), header);
  const std::string rows = csv.out.substr(header.size());
  // Limits 2 and 27 are narrowed to the sides each table holds. The table of levels has 16 as its
  // last side below 27, since the next one is 32; the other table has 3 and 27.
  EXPECT_EQ(fields(rows)[1] + "," + fields(rows)[2], "2,16");
  // The row of the second table must begin right after the first line break, which checks its
  // contents and its place at once.
  EXPECT_EQ(rows.find(table + ",3,27,"), rows.find('\n') + 1) << rows;
  const std::string plot = dir.file("p.svg");
  ASSERT_EQ(fit({"--auto", "--svg", plot, table}).status, 0);
  const std::string svg = read_file(plot);
  // The angle brackets tie each number to a whole text element, so the 3 cannot be found inside a
  // longer number or a coordinate.
  for (const char* label : {">3<", ">9<", ">27<", ">81<"})
    EXPECT_NE(svg.find(label), std::string::npos) << label;
}

TEST(CountTables, ErrorsNameTheCause) {
  scratch_dir dir;
  const std::string table = dir.file("t.txt");
  // The first data row is side 2 with count 40, followed by a mean and a deviation. With two rows
  // only, small changes to the limits leave too few sides.
  write_file(table, "side count mean sd\n2 40 41 1\n3 20 20.5 0.5\n");
  expect_run(fit({"-m", "0", table}), 1, "",
             "gridmere-fit: error: bad side '0': a positive integer is "
             "needed\n");
  expect_run(fit({"-M", "8", "--min-side=8", table}), 1, "",
             "gridmere-fit: error: minimum side must be less than maximum "
             "side\n");
  // Of the sides 2 and 3 just one is at least 3, and a line needs two points.
  expect_run(fit({"-m", "3", table}), 1, "",
             "gridmere-fit: error: " + table +
                 ": fewer than two rows of this table have sides of at least "
                 "3\n");
  // Radii 2 to 4 stand for sides 4 to 16, and this table stops at 3.
  expect_run(fit({"-r", "2", "-R", "4", table}), 1, "",
             "gridmere-fit: error: " + table +
                 ": radii 2 to 4 name fewer than two sides of this table\n");
  write_file(table, "side count\n4 5\n2 9\n");
  expect_run(fit({table}), 1, "",
             "gridmere-fit: error: " + table +
                 ":3: side 2 after side 4: sides must ascend\n");
}

// The README's table of the examples, every position beside the fixed
// grid, is what the programs print.
TEST(CountTables, ReadmeTableShowsWhatTheyPrint) {
  const std::string readme = read_file(source_dir + "/README.md");
  // The start of the heading serves as an anchor. The search for each row begins there, so a row
  // with the same name in an earlier table of the README is not taken by mistake.
  const size_t table = readme.find("| example | dimension | corner, sides 2");
  ASSERT_NE(table, std::string::npos);
  scratch_dir dir;
  const std::string path = dir.file("t.txt");
  for (const char* name : {"sierpinski-triangle", "sierpinski-carpet",
                           "koch-curve", "cantor-dust", "vicsek-fractal",
                           "filled-square", "straight-line"}) {
    SCOPED_TRACE(name);
    std::string row = "| " + std::string(name) + " | ";
    const size_t at = readme.find(row, table);
    ASSERT_NE(at, std::string::npos);
    // The cells after the known dimension.
    const std::string line = readme.substr(at, readme.find('\n', at) - at);
    // The search for the next separator starts behind the name, which skips the known dimension.
    // Adding 3 steps over the blank, the bar and the blank.
    const std::string cells = line.substr(line.find(" | ", row.size()) + 3);
    std::string want;
    // The cells are built in the order of the README's columns: first the default fit for both
    // grids, then the --auto fit for both, the latter written as dimension (first side to last
    // side).
    for (const char* grid : {"corner", "all"}) {
      count_table_of({"-g", grid, "-i", example(name)}, path);
      want += fields(fit({"--csv", "-H", path}).out)[3] + " | ";
    }
    for (const char* grid : {"corner", "all"}) {
      count_table_of({"-g", grid, "-i", example(name)}, path);
      const std::vector<std::string> f =
          fields(fit({"--auto", "--csv", "-H", path}).out);
      want += f[3] + " (" + f[1] + " to " + f[2] + ") | ";
    }
    // Each cell built here ends in a bar and a blank, while the README's line ends at the bar. The
    // added blank makes the two texts comparable.
    EXPECT_EQ(cells + " ", want);
  }
}

}  // namespace
