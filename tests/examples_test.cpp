// What gridmere ships beside the program, checked against the built
// programs: the example shapes of known dimension and what they measure,
// the overlay picture of the README, the manual page, the bash completion
// and the install rules.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "png/png_io.h"
#include "test_support.h"

namespace {

const std::string source_dir = GRIDMERE_SOURCE_DIR;

run_result gridmere(const std::vector<std::string>& words) {
  return run_as(GRIDMERE_PROGRAM, "gridmere", words);
}

// One example and what it must measure at the default radii (boxes of 2
// to 8 pixels). A tolerance of 0 means exactly: every halving of the
// construction keeps the same share of boxes, so the printed digits are
// those of the dimension itself.
struct example_case {
  const char* name;
  double dimension;
  double tolerance;
};

// The shapes built from thirds cannot line up with boxes of 2^n pixels:
// the counts wobble around the straight line, and over boxes of 2 to 8
// pixels they stay within 0.03 of the slope (about 2%).
const double thirds = 0.03;

const example_case examples[] = {
    {"sierpinski-triangle", std::log2(3.0), 0},
    {"sierpinski-carpet", std::log(8.0) / std::log(3.0), thirds},
    {"koch-curve", std::log(4.0) / std::log(3.0), thirds},
    {"cantor-dust", std::log(4.0) / std::log(3.0), thirds},
    {"vicsek-fractal", std::log(5.0) / std::log(3.0), thirds},
    {"filled-square", 2.0, 0},
    {"straight-line", 1.0, 0},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const example_case& c, std::ostream* os) { *os << c.name; }

// The wider range that the README's table shows beside the default one.
const std::vector<std::string> wide_radii = {"-r", "0", "-R", "6"};

std::string printed(double value) {
  char text[32];
  snprintf(text, sizeof text, "%g\n", value);
  return text;
}

class ExampleTest : public testing::TestWithParam<example_case> {};

TEST_P(ExampleTest, MeasuresItsKnownDimensionAtTheDefaultRadii) {
  const example_case& c = GetParam();
  run_result r = gridmere({"-i", example(c.name)});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  if (c.tolerance == 0) {
    EXPECT_EQ(r.out, printed(c.dimension));
  } else {
    EXPECT_NEAR(std::strtod(r.out.c_str(), nullptr), c.dimension, c.tolerance)
        << "printed " << r.out;
  }
}

// The README's table row of the example, found by its link, ends with what
// gridmere prints at the default radii and at the wide range.
TEST_P(ExampleTest, ReadmeTableShowsWhatGridmerePrints) {
  const example_case& c = GetParam();
  const std::string link = std::string("(examples/") + c.name + ".png)";
  std::istringstream readme(read_file(source_dir + "/README.md"));
  std::vector<std::string> cells;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("| [", 0) != 0 || line.find(link) == std::string::npos)
      continue;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, '|');) {
      const size_t first = cell.find_first_not_of(' ');
      const size_t last = cell.find_last_not_of(' ');
      if (first != std::string::npos)
        cells.push_back(cell.substr(first, last - first + 1));
    }
  }
  ASSERT_GE(cells.size(), 2u) << "no row links " << link;
  std::vector<std::string> wide = wide_radii;
  wide.insert(wide.end(), {"-i", example(c.name)});
  const run_result at_default = gridmere({"-i", example(c.name)});
  EXPECT_EQ(cells[cells.size() - 2] + "\n", at_default.out);
  EXPECT_EQ(cells[cells.size() - 1] + "\n", gridmere(wide).out);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ExampleTest, testing::ValuesIn(examples),
    [](const testing::TestParamInfo<example_case>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (ch == '-')
          ch = '_';
      return name;
    });

TEST(Examples, ExactOnesStayExactOverTheWideRange) {
  std::vector<std::string> words = wide_radii;
  words.insert(words.end(), {"-i", ""});
  for (const example_case& c : examples) {
    if (c.tolerance != 0)
      continue;
    SCOPED_TRACE(c.name);
    words.back() = example(c.name);
    run_result r = gridmere(words);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, printed(c.dimension));
  }
}

// The PNG files of a folder, by name without ".png".
std::set<std::string> png_names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".png")
      names.insert(entry.path().stem().string());
  return names;
}

// Same size and the same pixels; the bytes of the files may differ with
// the zlib that wrote them.
void expect_same_pixels(const std::string& expected,
                        const std::string& actual) {
  image_ptr a = read_png(expected.c_str());
  image_ptr b = read_png(actual.c_str());
  ASSERT_TRUE(a) << expected;
  ASSERT_TRUE(b) << actual;
  ASSERT_EQ(a->width, b->width);
  ASSERT_EQ(a->height, b->height);
  EXPECT_EQ(memcmp(a->pixels, b->pixels, a->width * a->height * 3), 0)
      << actual << " differs from " << expected;
}

TEST(Examples, CommittedPicturesAreWhatTheToolDraws) {
  scratch_dir scratch;
  run_result r = run_program(GRIDMERE_DRAW_EXAMPLES_PROGRAM,
                             {"draw_examples", scratch.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::set<std::string> drawn = png_names(scratch.path());
  EXPECT_EQ(drawn, png_names(source_dir + "/examples"));
  std::set<std::string> measured;
  for (const example_case& c : examples)
    measured.insert(c.name);
  // The picture of several shapes has no one dimension: the README's
  // per-object run measures it.
  measured.insert("several-shapes");
  EXPECT_EQ(drawn, measured) << "every example needs a row in the table";
  for (const std::string& name : drawn) {
    SCOPED_TRACE(name);
    expect_same_pixels(example(name), scratch.file(name + ".png"));
  }
}

TEST(Examples, ReadmeOverlayIsWhatGridmereDraws) {
  scratch_dir scratch;
  const std::string prefix = scratch.file("sierpinski-overlay");
  run_result r = gridmere({"-i", example("sierpinski-triangle"), "-o", prefix});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_same_pixels(source_dir + "/doc/sierpinski-overlay.05.png",
                     prefix + ".05.png");
}

// The option lines of gridmere --help.
std::vector<usage_option> help_options() {
  return usage_options(gridmere({"--help"}).err);
}

TEST(Documents, NameEveryOptionOfTheUsageText) {
  const std::vector<usage_option> options = help_options();
  ASSERT_FALSE(options.empty());
  const std::string manual = read_file(source_dir + "/doc/gridmere.1");
  const std::string readme = read_file(source_dir + "/README.md");
  for (const usage_option& o : options) {
    SCOPED_TRACE(o.line);
    EXPECT_NE(manual.find(".BR " + roff(o.short_name) + " \", \" " +
                          roff(o.long_name)),
              std::string::npos);
    EXPECT_NE(readme.find(o.line + "\n"), std::string::npos);
  }
}

TEST(Documents, ManualFormatsWithoutWarnings) {
  if (!have_command("man"))
    GTEST_SKIP() << "man is not installed";
  run_result r = man_page(source_dir + "/doc/gridmere.1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("EXIT STATUS"), std::string::npos);
}

// Runs script in bash with the completion loaded and the helper
// "complete_words WORD..." that prints what completing the last word gives.
run_result bash_completing(const std::string& dir, const std::string& script) {
  run_options in_dir;
  in_dir.dir = dir;
  in_dir.env = {{"LC_ALL", "C"}};  // sort's order
  const std::string setup =
      "source '" + source_dir + "/completion/gridmere' || exit 1\n"
      "complete_words() {\n"
      "  COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _gridmere\n"
      "  printf '%s\\n' \"${COMPREPLY[@]}\"\n"
      "}\n";
  return bash(setup + script, {}, in_dir);
}

TEST(Completion, IsRegisteredForGridmere) {
  scratch_dir scratch;
  run_result r = bash_completing(scratch.path(), "complete -p gridmere");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "complete -F _gridmere gridmere\n");
}

TEST(Completion, OffersWhatEachPlaceTakes) {
  scratch_dir scratch;
  for (const char* file : {"leaf.png", "COAST.PNG", "notes.txt", "-x"})
    write_file(scratch.file(file), "");
  std::filesystem::create_directory(scratch.file("scans"));
  write_file(scratch.file("scans/a.png"), "");
  struct {
    const char* words;
    const char* offered;
  } cases[] = {
      {"gridmere -i ''", "COAST.PNG\nleaf.png\nscans\n"},
      {"gridmere --input = l", "leaf.png\n"},
      {"gridmere -i scans/", "scans/a.png\n"},
      {"gridmere -o ''", "-x\nCOAST.PNG\nleaf.png\nnotes.txt\nscans\n"},
      {"gridmere --verb", "--verbose\n"},
      {"gridmere --ver", "--version\n--verbose\n"},
      {"gridmere -m ''", "\\#ffffff\n"},  // a bare # would start a comment
      {"gridmere -b ''", "\\#ff000080\n"},
      {"gridmere -B '#8'", "\\#800000ff\n"},
      {"gridmere -B \"'#8\"", "'#800000ff'\n"},
      {"gridmere -B '#0'", "\n"},
      {"gridmere -r ''", "\n"},
      {"gridmere leaf", "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    run_result r = bash_completing(scratch.path(),
                                   std::string("complete_words ") + c.words);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.offered);
  }
}

TEST(Completion, OffersEveryOptionAfterADash) {
  scratch_dir scratch;
  write_file(scratch.file("-x"), "");  // -? must not match it as a glob
  run_result r = bash_completing(scratch.path(), "complete_words gridmere -");
  std::set<std::string> offered;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    offered.insert(line);
  std::set<std::string> expected;
  for (const usage_option& o : help_options())
    expected.insert({o.short_name, o.long_name});
  EXPECT_EQ(offered, expected);
}

TEST(Install, PutsProgramManualAndCompletionUnderThePrefix) {
  scratch_dir prefix;
  run_result r = install_to(prefix.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string program = prefix.file("bin/gridmere");
  EXPECT_EQ(read_file(prefix.file("share/man/man1/gridmere.1")),
            read_file(source_dir + "/doc/gridmere.1"));
  const std::string completions = "share/bash-completion/completions/";
  EXPECT_EQ(read_file(prefix.file(completions + "gridmere")),
            read_file(source_dir + "/completion/gridmere"));
  run_result installed =
      run_as(program, "gridmere", {"-i", example("sierpinski-triangle")});
  EXPECT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(installed.out, "1.58496\n");
}

}  // namespace
