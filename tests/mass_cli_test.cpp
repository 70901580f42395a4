// End-to-end runs of the built gridmere-mass. Every case compares standard
// output, standard error and the exit status byte for byte, or the
// numbers it prints against the closed forms of shapes whose every level
// obeys its power law.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "png/png_io.h"
#include "test_support.h"
#include "util/number_text.h"
#include "util/image.h"

namespace {

// The expected help text, and also the list of options that the document tests parse: the manual,
// the README and the bash completion are checked against it. A change to an option therefore has
// to be made in the program, here and in those three together.
const std::string usage_text =
    "usage: gridmere-mass [options]\n"
    "where options include:\n"
    "  -? --help              show this help\n"
    "  -V --version           print program version\n"
    "  -i --input in.png      source image (required)\n"
    "  -m --mask-colour c     background RGB (#rgb or #rrggbb in hex)\n"
    "  -s --sides list        box sides in pixels: 2,3,4,6,... or geometric:F\n"
    "                         (default 1,2,4,... up to the picture)\n"
    "  -w --weights kind      binary (default: 1 a foreground pixel) or grey\n"
    "  -q --spectrum [list]   the multifractal spectrum at q = list\n"
    "                         (default -5,-4.5,...,5; the default measure)\n"
    "  -b --sandbox           mean mass in boxes about the foreground\n"
    "  -c --mass-radius [X,Y] mass in boxes about a point (default the\n"
    "                         centre of mass)\n"
    "  -v --variogram         mean squared grey difference at lags of -s\n"
    "                         (default 1,2,4,... up to half the picture)\n"
    "  -d --madogram          mean absolute grey difference at lags of -s\n"
    "  -f --fit               the dimension and its statistics instead\n"
    "                         of the table\n"
    "  -r --start-radius n    fit from boxes of 2^n pixels (default 1)\n"
    "  -R --end-radius n      fit up to boxes of 2^n pixels (default 3)\n"
    "  -n --min-side n        fit boxes of n pixels and more\n"
    "  -N --max-side n        fit boxes of n pixels and less\n"
    "  -a --auto              choose the range fitted\n"
    "  -j --threads n         threads to measure on (default one per processor)\n"
    "  -t --threshold rule    foreground by grey: a number, otsu or percentile:P\n"
    "     --foreground side  dark (default: grey <= threshold) or light\n"
    "     --alpha            fully transparent pixels are background\n"
    "     --stack            a multi-page TIFF as one volume, in cubes\n"
    "  -p --partial file      write a tile's box-mass histograms to file\n"
    "     --tile X,Y,W,H     the tile of the picture (default all of it)\n"
    "  -M --merge parts...    the spectrum of the tiles' partials\n"
    "                         (with -p, the partial of their union)\n";

// Seventeen columns: q, four values, then an error and two limits for each of the four. The
// newline belongs to the constant, so cutting off its length leaves the first row of numbers at
// the front.
const std::string spectrum_header =
    "q tau dq alpha f tau_se tau_low tau_high dq_se dq_low dq_high alpha_se "
    "alpha_low alpha_high f_se f_low f_high\n";

std::string error_line(const std::string& message) {
  return "gridmere-mass: error: " + message + "\n";
}

run_result mass(const std::vector<std::string>& words,
                const run_options& options = {}) {
  return run_as(GRIDMERE_MASS_PROGRAM, "gridmere-mass", words, options);
}

// A picture of grey values, background white unless a value says so.
image_ptr grey_picture(int64_t w, int64_t h,
                       const std::vector<uint8_t>& values) {
  // Three channels with the same byte in each make a grey pixel. The values must hold at least w *
  // h entries, row by row from the top.
  image_ptr im = image_new(w, h, 3);
  for (int64_t k = 0; k < w * h; ++k)
    memset(im->pixels + 3 * k, values[k], 3);
  return im;
}

// A failed write is recorded but the path is still returned, so the run that follows fails as
// well. A second picture in the same directory needs its own name, or it replaces the first.
std::string save(const image* im, const scratch_dir& dir,
                 const std::string& name = "in.png") {
  const std::string path = dir.file(name);
  EXPECT_EQ(write_png(im, path.c_str()), 0);
  return path;
}

// The masses of a 2^levels cascade of weights w (top left, top right,
// bottom left, bottom right).
std::vector<uint8_t> cascade(const int w[4], int32_t levels) {
  // Bit l of x and y says which quarter the pixel lies in at that scale, and the weights of those
  // quarters are multiplied. With weights 4, 3, 2, 1 and three levels, pixel (5, 1) takes 1 for
  // bit 0, 4 for bit 1 and 3 for bit 2, so its mass is 12. The product has to stay within a byte:
  // 4 * 4 * 4 is 64, but a fifth level of such weights would not fit.
  const int64_t n = int64_t{1} << levels;
  std::vector<uint8_t> m(n * n);
  for (int64_t y = 0; y < n; ++y)
    for (int64_t x = 0; x < n; ++x) {
      int v = 1;
      for (int32_t l = 0; l < levels; ++l)
        v *= w[((y >> l) & 1) * 2 + ((x >> l) & 1)];
      m[y * n + x] = static_cast<uint8_t>(v);
    }
  return m;
}

// The rows of a spectrum table as numbers, header checked.
std::vector<std::vector<double>> spectrum_rows(const std::string& out) {
  // The output must be at least as long as the header, because substr throws when it starts past
  // the end. An EXPECT does not stop the function, so both callers assert the exit status before
  // they come here.
  EXPECT_EQ(out.substr(0, spectrum_header.size()), spectrum_header);
  std::vector<std::vector<double>> rows;
  std::istringstream lines(out.substr(spectrum_header.size()));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<double> row;
    for (std::string f; fields >> f;)
      row.push_back(std::strtod(f.c_str(), nullptr));
    EXPECT_EQ(row.size(), 17u) << line;
    rows.push_back(row);
  }
  return rows;
}

// ---------------------------------------------------------------------------
// Runs that end before a picture is measured.

class MassEarlyEnding : public ::testing::TestWithParam<early_case> {};

TEST_P(MassEarlyEnding, PrintsOnlyOnStandardError) {
  expect_early_ending(GRIDMERE_MASS_PROGRAM, "gridmere-mass", GetParam());
}

// Each case gives a name, the words, the exit status and the expected text. Most of the bad values
// come without an input file, yet the message is about the value: options are checked before the
// missing input is reported. Other cases fix which words an option takes: in -b 1,2 the list is
// left over as an extra word, while --mass-radius 3,4 -q takes the point and so fails for naming
// two measures. Equal start and end radii are refused, not just reversed ones.
const early_case early_cases[] = {
    {"Help", {"-?"}, 0, usage_text},
    {"HelpLong", {"--help"}, 0, usage_text},
    {"Version", {"--version"}, 0,
     "gridmere-mass 0.2 by the gridmere developers\n"},
    {"BadOptionPrintsUsage", {"-x"}, 1,
     "gridmere-mass: invalid option -- 'x'\n" + usage_text},
    {"NoInput", {}, 1, error_line("no input file given")},
    {"NoInputWithAMeasure", {"--sandbox", "-f"}, 1,
     error_line("no input file given")},
    {"MissingFile", {"-i", "missing.png"}, 1,
     error_line("couldn't read input")},
    {"ExtraWord", {"word"}, 1, error_line("extra arguments supplied")},
    {"WordAfterSandboxIsNoList", {"-b", "1,2"}, 1,
     error_line("extra arguments supplied")},
    {"ListAfterAWordLeftOver", {"word", "-q", "-1,0"}, 1,
     error_line("extra arguments supplied")},
    {"OptionAfterSpectrumIsNoList", {"--spectrum", "-b"}, 1,
     error_line("choose one of --spectrum, --sandbox, --mass-radius, "
                "--variogram and --madogram")},
    {"PointAfterMassRadiusIsTaken", {"--mass-radius", "3,4", "-q"}, 1,
     error_line("choose one of --spectrum, --sandbox, --mass-radius, "
                "--variogram and --madogram")},
    {"BadColour", {"-m", "#12"}, 1, error_line("bad colour: '#12'")},
    {"ZeroSide", {"-s", "1,0,4"}, 1,
     error_line("bad sides '1,0,4': '0' is not a positive integer")},
    {"BadFactor", {"-s", "geometric:1"}, 1,
     error_line("bad sides 'geometric:1': the factor must be a number above 1")},
    {"BadWeights", {"-w", "colour"}, 1,
     error_line("bad weights 'colour': binary or grey")},
    {"BadQList", {"--spectrum=1,,2"}, 1,
     error_line("bad q list '1,,2': numbers parted by commas")},
    {"QGivenTwice", {"-q1,0.5,1"}, 1,
     error_line("bad q list '1,0.5,1': a q is given twice")},
    {"InfiniteQ", {"--spectrum=inf"}, 1,
     error_line("bad q list 'inf': numbers parted by commas")},
    {"BadPoint", {"--mass-radius=1,2,3,4"}, 1,
     error_line("bad point '1,2,3,4': X,Y (X,Y,Z in a stack), whole numbers")},
    {"TwoMeasures", {"--spectrum", "-1,0", "--sandbox"}, 1,
     error_line("choose one of --spectrum, --sandbox, --mass-radius, "
                "--variogram and --madogram")},
    {"RadiiOrder", {"-r", "3", "-R", "3"}, 1,
     error_line("start radius must be less than end radius")},
    {"SidesOrder", {"--min-side", "8", "--max-side", "4"}, 1,
     error_line("minimum side must be less than maximum side")},
    {"BadSideLimit", {"-n", "0"}, 1,
     error_line("bad side '0': a positive integer is needed")},
    {"BadThreads", {"-j", "0"}, 1,
     error_line("bad thread count '0': a whole number from 1 to 1024")},
};

INSTANTIATE_TEST_SUITE_P(Cases, MassEarlyEnding,
                         ::testing::ValuesIn(early_cases), case_name);

// ---------------------------------------------------------------------------
// Tables worked out by hand.

TEST(MassCli, TablesOfASmallPicture) {
  // F F . . .
  // . . . . F      masses 1; centre of mass (1.75, 0.75): (2, 1)
  // . . F . .
  scratch_dir dir;
  // At width 5, index 9 is (4, 1) and index 12 is (2, 2). Black on white makes these four pixels
  // the foreground under the default weights.
  std::vector<uint8_t> v(15, 255);
  for (const int k : {0, 1, 9, 12})
    v[k] = 0;
  const std::string in = save(grey_picture(5, 3, v).get(), dir);
  // A box of even side reaches one pixel further right and down than left and up. At side 2 the
  // boxes about (0, 0) and (1, 0) hold 2 and 1 pixels, mean 1.5; those about (4, 1) and (2, 2)
  // leave the picture and are not counted as centres.
  expect_run(mass({"-b", "-i", in}), 0, "side mass centres\n1 1 4\n2 1.5 2\n",
             "");
  // Here a box may pass the border and holds what lies inside it. About (2, 1), side 4 covers
  // columns 1 to 4 and rows 0 to 3, which hold three of the pixels; side 8 holds all four.
  expect_run(mass({"--mass-radius", "-i", in}), 0,
             "side mass\n1 0\n2 1\n4 3\n8 4\n", "");
  expect_run(mass({"-c", "4,1", "-s", "1,2,3,5", "-i", in}), 0,
             "side mass\n1 1\n2 1\n3 1\n5 2\n", "");
  // Coordinates count from 0, so at width 5 the x of 5 is the first one outside.
  expect_run(mass({"-c", "5,0", "-i", in}), 1,
             "", error_line("point 5,0 lies outside the picture (5 x 3)"));
  expect_run(mass({"-b", "-f", "-s", "1", "-i", in}), 1, "",
             error_line(in + ": fewer than two sides to fit"));
}

TEST(MassCli, ListsAndPointsAreTakenWhereverTheyStand) {
  // The optional list and point, attached or the next word, before or
  // after the input, give the same table.
  const std::string in = example("straight-line");
  const run_result want = mass({"--spectrum=-1,0.5,2", "-i", in});
  EXPECT_EQ(want.status, 0);
  // The forms differ in more than place: the list may be out of order, a q may carry a plus sign,
  // and --spectr is an abbreviated option name. A list that begins with a minus sign must still be
  // taken as the list and not as an option.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"-q-1,0.5,2", "-i", in},
        std::vector<std::string>{"-q", "2,-1,0.5", "-i", in},
        std::vector<std::string>{"-i", in, "--spectrum", "-1,+0.5,2"},
        std::vector<std::string>{"--spectr", "-1,0.5,2", "-i", in}})
    expect_run(mass(words), 0, want.out, "");
  // The separate-word form serves as the reference here; the two attached forms below must print
  // the same bytes.
  const run_result point = mass({"-c", "7,9", "-s", "1,3", "-i", in});
  expect_run(mass({"-i", in, "-s", "1,3", "--mass-radius=7,9"}), 0,
             point.out, "");
  expect_run(mass({"-c7,9", "-s", "1,3", "-i", in}), 0, point.out, "");
}

TEST(MassCli, FilledSquareHasEveryDimensionTwo) {
  scratch_dir dir;
  const std::string in =
      save(grey_picture(4, 4, std::vector<uint8_t>(16, 0)).get(), dir);
  // For a filled square tau is 2(q - 1), so -2, 0 and 2 for these q, while dq, alpha and f are 2.
  // The points lie exactly on their lines, so each error is 0 and both limits equal the value
  // itself.
  expect_run(mass({"-i", in, "-q", "0,1,2"}), 0,
             spectrum_header +
                 "0 -2 2 2 2 0 -2 -2 0 2 2 0 2 2 0 2 2\n"
                 "1 0 2 2 2 0 0 0 0 2 2 0 2 2 0 2 2\n"
                 "2 2 2 2 2 0 2 2 0 2 2 0 2 2 0 2 2\n",
             "");
}

TEST(MassCli, CascadeMatchesItsClosedForm) {
  // Weights 4, 3, 2, 1 over three levels, as grey values up to 64: every
  // level obeys the power law, so every slope is the closed form's.
  const int w[4] = {4, 3, 2, 1};
  // The products run from 1 to 64, so they fit a byte and none of them is 0. No grey equals the
  // red given as background below, so no pixel matches the background colour.
  scratch_dir dir;
  const std::string in = save(grey_picture(8, 8, cascade(w, 3)).get(), dir);
  const run_result r = mass({"-w", "grey", "-m", "#ff0000", "-i", in});
  // This has to stop the test on failure, since the rows can be read only from output that starts
  // with the header.
  ASSERT_EQ(r.status, 0) << r.err;
  // Past single pixels the lightest box weighs 10 steps: no warning.
  EXPECT_EQ(r.err, "");
  const std::vector<std::vector<double>> rows = spectrum_rows(r.out);
  // The default list runs from -5 to 5 in steps of 0.5, which makes 21 values.
  ASSERT_EQ(rows.size(), 21u);
  // The weights over their sum: 4 + 3 + 2 + 1 is 10.
  const double p[4] = {0.4, 0.3, 0.2, 0.1};
  for (const std::vector<double>& row : rows) {
    const double q = row[0];
    // z is the sum of p^q and a is minus the sum of p^q log2 p. For q = 2, z is 0.16 + 0.09 + 0.04
    // + 0.01 = 0.3, so dq and tau are both -log2 0.3, about 1.737. Alpha is a / z.
    double z = 0, a = 0;
    for (const double v : p) {
      z += std::pow(v, q);
      a -= std::pow(v, q) * std::log2(v);
    }
    // At q = 1 the general form is 0 / 0, since z is 1 and log2 of it 0. Its limit is the entropy
    // a / z, and tau is exactly 0 there.
    const double dq = q == 1 ? a / z : std::log2(z) / (1 - q);
    const double tau = q == 1 ? 0 : (q - 1) * dq;
    // The numbers are read back from the printed table, so this tolerance also demands that the
    // table print enough digits, not just that the fit be right.
    EXPECT_NEAR(row[1], tau, 1e-12) << "q " << q;
    EXPECT_NEAR(row[2], dq, 1e-12) << "q " << q;
    EXPECT_NEAR(row[3], a / z, 1e-12) << "q " << q;
    EXPECT_NEAR(row[4], q * a / z - tau, 1e-12) << "q " << q;
  }
}

TEST(MassCli, NegativeQOnAFewStepsIsFlagged) {
  // A dim field of grey 1 around a bright square: at q < 0 the sums rest
  // on the dim boxes, 4 steps at side 2.
  std::vector<uint8_t> v(16 * 16, 1);
  // The bright square starts at a multiple of 4 and is 4 wide, so boxes of side 2 or 4 on the grid
  // are wholly bright or wholly dim. At side 2 they weigh 800 or 4, and the 4 is the number in the
  // warning.
  for (int64_t y = 4; y < 8; ++y)
    for (int64_t x = 4; x < 8; ++x)
      v[y * 16 + x] = 200;
  scratch_dir dir;
  const std::string in = save(grey_picture(16, 16, v).get(), dir);
  const run_result r =
      mass({"-w", "grey", "-q", "-2,-0.5,0,1", "-i", in});
  EXPECT_EQ(r.status, 0);
  // The warning names the two negative q and leaves out 0 and 1. It goes to standard error and the
  // run still succeeds, so the table can be used as it is.
  EXPECT_EQ(r.err,
            "gridmere-mass: warning: q = -2, -0.5 rest on boxes of at most 4 "
            "sample steps: quantisation may be read as structure\n");
  // Binary weights count pixels, not sample steps: nothing to flag.
  EXPECT_EQ(mass({"-q", "-2", "-m", "#000", "-i", in}).err, "");
}

TEST(MassCli, ThreeQuartersCascadeIsLog2Of3AtEveryQ) {
  // Three quarters out of four are kept at each level, so 3^8 = 6561 of the 65536 pixels are
  // foreground. Occupied boxes of one side hold equal masses: at side 2 there are 3^7 boxes of 3
  // pixels. With equal masses q makes no difference to the dimension.
  const int w[4] = {1, 1, 0, 1};
  std::vector<uint8_t> m = cascade(w, 8);
  // The cascade marks foreground with 1, but the default background is white, so the values are
  // turned round.
  for (uint8_t& v : m)
    v = v ? 0 : 255;  // black foreground on white
  scratch_dir dir;
  const std::string in = save(grey_picture(256, 256, m).get(), dir);
  const run_result r = mass({"-i", in});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Columns 2, 3 and 4 are dq, alpha and f, which all equal log2 3 here. Tau is left out because
  // it changes with q.
  for (const std::vector<double>& row : spectrum_rows(r.out))
    for (const int k : {2, 3, 4})
      EXPECT_NEAR(row[k], std::log2(3.0), 1e-12) << "q " << row[0];
}

// ---------------------------------------------------------------------------
// --partial and --merge: tiles weighed apart and merged print the whole
// picture's spectrum byte for byte; mismatched partials are refused.

TEST(MassPartials, TilesMergedPrintTheWholeSpectrum) {
  // Neither 61 x 47 nor the cuts at 20 and 30 fit the larger box sides, so boxes straddle the
  // tiles: at side 8 the cut at 20 falls in the middle of a box. Such boxes come out right only if
  // the merge adds up their parts before taking powers.
  scratch_dir work;
  std::mt19937 bits(11);
  std::vector<uint8_t> v(61 * 47);
  // About one pixel in three gets a grey from 0 to 254; the remainder of 255 keeps it from being
  // white, so it counts as foreground.
  for (uint8_t& g : v)
    g = bits() % 3 == 0 ? static_cast<uint8_t>(bits() % 255) : 255;
  const std::string in = save(grey_picture(61, 47, v).get(), work);
  // Each set is used three ways: whole for the reference run, its weights and sides for the
  // partials, and its q and fit range for the merge. The loops below sort the words by comparing
  // them one at a time, so a set with a new weight or list of sides has to have its words added to
  // both comparisons.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"-w", "grey", "-q", "-2,0,1,3.5"},
        {"-w", "grey", "-s", "2,5,9"}, {"-q", "-1,2", "-r", "1", "-R", "4"}}) {
    std::vector<std::string> whole = options;
    whole.insert(whole.end(), {"-i", in});
    const run_result want = mass(whole);
    ASSERT_EQ(want.status, 0) << want.err;
    std::vector<std::string> merge = {"--merge"};
    for (const std::string& o : options)
      if (o != "-w" && o != "grey" && o != "-s" && o != "2,5,9")
        merge.push_back(o);
    // The parts are appended after the options, so this index finds them again: the two top tiles
    // at first and first + 1, the bottom one at first + 2.
    const size_t first = merge.size();
    // The three tiles cover the picture once: 20 * 30 + 41 * 30 + 61 * 17 is 2867, which is 61 *
    // 47.
    for (const char* tile : {"0,0,20,30", "20,0,41,30", "0,30,61,17"}) {
      const std::string part = work.file(std::string("part.") + tile);
      std::vector<std::string> words = {"-i", in, "--partial", part, "--tile",
                                        tile};
      for (const std::string& o : options)
        if (o == "-w" || o == "grey" || o == "-s" || o == "2,5,9")
          words.push_back(o);
      expect_run(mass(words), 0, "", "");
      merge.push_back(part);
    }
    // Standard error is compared too, so the merge has to give the same warnings as the run on the
    // whole picture.
    expect_run(mass(merge), 0, want.out, want.err);
    // The top row's two tiles as one partial, merged with the bottom.
    const std::string top = work.file("part.top");
    // With -p the merge writes a partial in place of the spectrum and prints nothing. What it
    // writes covers 61 x 30 pixels.
    expect_run(mass({"--merge", merge[first], merge[first + 1], "-p", top}), 0,
               "", "");
    // Keeps --merge and the options but drops the three parts, then adds the joined top and the
    // bottom tile. Merging in two stages must give the same bytes as merging at once.
    std::vector<std::string> rows(merge.begin(), merge.begin() + first);
    rows.insert(rows.end(), {top, merge[first + 2]});
    expect_run(mass(rows), 0, want.out, want.err);
  }
}

TEST(MassPartials, CountMergesTheirCornerCounts) {
  scratch_dir work;
  std::mt19937 bits(3);
  std::vector<uint8_t> v(30 * 20);
  for (uint8_t& g : v)
    g = bits() % 4 == 0 ? 0 : 255;
  const std::string in = save(grey_picture(30, 20, v).get(), work);
  const std::string a = work.file("a"), b = work.file("b");
  // The cut at 13 is odd, so boxes of side 2 and more cross from one tile into the other and must
  // be counted once.
  expect_run(mass({"-i", in, "-p", a, "--tile", "0,0,13,20"}), 0, "", "");
  expect_run(mass({"-i", in, "-p", b, "--tile", "13,0,17,20"}), 0, "", "");
  // Partials merge on the corner grid, so the reference has to ask for that grid by name.
  const run_result want = run_as(GRIDMERE_COUNT_PROGRAM, "gridmere-count",
                                 {"-g", "corner", "-i", in});
  ASSERT_EQ(want.status, 0) << want.err;
  expect_run(run_as(GRIDMERE_COUNT_PROGRAM, "gridmere-count",
                    {"--merge", a, b}),
             0, want.out, "");
}

TEST(MassPartials, MismatchedPartialsAreRefused) {
  scratch_dir work;
  const std::string in =
      save(grey_picture(10, 8, std::vector<uint8_t>(80, 7)).get(), work);
  // All five come from one 10 x 8 picture. a is the left half with the defaults, and the others
  // each differ from what would complete it: b has grey weights, c starts at column 3 and overlaps
  // it, d has other sides, and e comes from gridmere-count and lacks the histograms.
  const std::string a = work.file("a"), b = work.file("b"), c = work.file("c"),
                    d = work.file("d"), e = work.file("e");
  expect_run(mass({"-i", in, "-p", a, "--tile", "0,0,5,8"}), 0, "", "");
  expect_run(mass({"-i", in, "-p", b, "--tile", "5,0,5,8", "-w", "grey"}), 0,
             "", "");
  expect_run(mass({"-i", in, "-p", c, "--tile", "3,0,5,8"}), 0, "", "");
  expect_run(mass({"-i", in, "-p", d, "--tile", "5,0,5,8", "-s", "1,2"}), 0,
             "", "");
  expect_run(run_as(GRIDMERE_COUNT_PROGRAM, "gridmere-count",
                    {"-i", in, "-g", "corner", "-p", e, "--tile", "5,0,5,8"}),
             0, "", "");
  // A message about two files names the later one first and sets it against a. Alone, a leaves 5 *
  // 8 = 40 of the 80 pixels uncovered. Weights are refused in a merge even when they repeat the
  // default, and the tile at 6 fails because 6 + 5 passes the width of 10. Several refused runs
  // name a as their output; they must leave it as it was, since the last merge of this test reads
  // it again.
  for (const auto& [words, message] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--merge", a, b},
            b + ": with the histograms of grey masses, " + a +
                " with the histograms of binary masses"},
           {{"--merge", a, c},
            c + ": its tile 5x8 at 3,0 overlaps " + a + "'s, 5x8 at 0,0"},
           {{"--merge", a, d}, d + ": other sides than " + a + "'s"},
           {{"--merge", a, e},
            e + ": a partial count without the masses' histograms"},
           {{"--merge", a},
            "tiles missing: 40 pixels of the 10x8 picture are in no partial"},
           {{"--merge", in}, in + ": not a partial count"},
           {{"--merge"}, "no partials to merge"},
           {{"--merge", "-i", in, a},
            "--merge reads partials, not --input or --tile"},
           {{"--merge", "-b", a},
            "--merge gives the spectrum, not --sandbox, --mass-radius, "
            "--variogram or --madogram"},
           {{"--merge", "-w", "grey", a},
            "--merge takes the partials' sides and weights: no --sides, "
            "--weights, --mask-colour, --threshold, --foreground, --alpha "
            "or --stack"},
           {{"--merge", "-w", "binary", a},
            "--merge takes the partials' sides and weights: no --sides, "
            "--weights, --mask-colour, --threshold, --foreground, --alpha "
            "or --stack"},
           {{"--merge", "-m", "#000", a},
            "--merge takes the partials' sides and weights: no --sides, "
            "--weights, --mask-colour, --threshold, --foreground, --alpha "
            "or --stack"},
           {{"-i", in, "--tile", "0,0,5,8"}, "--tile goes with --partial"},
           {{"-i", in, "-p", a, "--tile", "6,0,5,8"},
            "the tile 6,0,5,8 is not within the 10x8 picture"},
           {{"-i", in, "-p", a, "--tile", "0,0,5"},
            "bad tile '0,0,5': X,Y,W,H wanted, the origin and the size in "
            "pixels"},
           {{"-i", in, "-p", a, "-c"},
            "--partial weighs a tile for the spectrum, not --sandbox, "
            "--mass-radius, --variogram or --madogram"},
           {{"-i", in, "-p", a, "-q", "1,2"},
            "--partial writes a tile's histograms: the fit and the q go with "
            "--merge"},
       })
    expect_run(mass(words), 1, "", error_line(message));
  // The count's merge takes partials with histograms beside their counts
  // alike, and refuses a mix.
  expect_run(run_as(GRIDMERE_COUNT_PROGRAM, "gridmere-count",
                    {"--merge", e, a}),
             1, "",
             "gridmere-count: error: " + a +
                 ": with the histograms of binary masses, " + e +
                 " without the masses' histograms\n");
}

TEST(MassCli, FitIsGridmereFitsReportOfTheTable) {
  const std::string in = example("koch-curve");
  for (const std::vector<std::string>& measure :
       {std::vector<std::string>{"-b"}, std::vector<std::string>{"-c"},
        std::vector<std::string>{"-c", "100,200"}}) {
    // The same range words go to both programs, so this also holds gridmere-mass and gridmere-fit
    // to one meaning of each option. The empty set compares their default ranges.
    for (const std::vector<std::string>& range :
         {std::vector<std::string>{}, {"--auto"},
          {"--min-side", "4", "--max-side", "64"},
          {"--start-radius", "0", "--end-radius", "5"}}) {
      std::vector<std::string> table_words = measure;
      table_words.insert(table_words.end(), {"-i", in});
      const run_result table = mass(table_words);
      ASSERT_EQ(table.status, 0);
      // The table goes through a file, as a user would pass it on. The directory is made afresh
      // for each combination, so no table from an earlier turn can be read.
      scratch_dir dir;
      write_file(dir.file("table"), table.out);
      std::vector<std::string> fit_words = range;
      // The label makes gridmere-fit name the picture where it would otherwise have its own input
      // to name; the reports are compared whole, so the names have to agree.
      fit_words.insert(fit_words.end(), {"--label", in, dir.file("table")});
      const run_result fitted =
          run_as(GRIDMERE_FIT_PROGRAM, "gridmere-fit", fit_words);
      ASSERT_EQ(fitted.status, 0) << fitted.err;
      std::vector<std::string> words = table_words;
      words.push_back("--fit");
      words.insert(words.end(), range.begin(), range.end());
      expect_run(mass(words), 0, fitted.out, "");
    }
  }
}

// The variogram and madogram of the grey, every pixel taking part (white
// as much as any other), worked out by hand on 3 x 2 pixels:
//   0 10 30
//   5  5 25      lag 1: rows |10|, |20|, 0, |20|; columns 5, 5, 5
//   lag 2: rows |30|, |20|; no column pairs
TEST(MassCli, VariogramAndMadogramOfTheGrey) {
  scratch_dir dir;
  const std::string in =
      save(grey_picture(3, 2, {0, 10, 30, 5, 5, 25}).get(), dir);
  // Lag 1 has four pairs along rows and three along columns, with squares adding up to 975 over 7
  // pairs. Lag 2 has two pairs: (900 + 400) / 2 is 650. No pair lies 3 apart, so that row is nan
  // and not 0.
  expect_run(mass({"-v", "-s", "1,2,3", "-i", in}), 0,
             "lag variation\n1 " + format_number((100 + 400 + 0 + 400 + 75) /
                                                7.0) +
                 "\n2 650\n3 nan\n",
             "");
  // The absolute differences at lag 1 add up to 10 + 20 + 0 + 20 + 15 = 65, and at lag 2 to 50
  // over two pairs. The lags are given as 2,1 but the table runs upwards.
  expect_run(mass({"--madogram", "-s", "2,1", "-i", in}), 0,
             "lag variation\n1 " + format_number(65 / 7.0) + "\n2 25\n", "");
  // A colour counts as its luma, as gridmere-count --surface reads it.
  image_ptr red = solid_rgb(3, 2, 255, 0, 0);
  // Turns the first pixel black. Its neighbours to the right and below are red, whose luma is 76,
  // so two of the seven pairs differ by 76 and the others by 0. Without -s the lags stop at 1 in a
  // picture this small.
  red->pixels[0] = 0;
  expect_run(mass({"-d", "-i", save(red.get(), dir, "red.png")}), 0,
             "lag variation\n1 " + format_number(76 * 2 / 7.0) + "\n", "");
}

// With -f, gridmere-fit's report of the table, its dimension 3 - slope/p:
// a plane moves by h at lag h, so both read 2.
TEST(MassCli, VariogramFitOfAPlaneIsTwo) {
  scratch_dir dir;
  // The largest value is 63 + 63 = 126, so the plane fits a byte without wrapping, which would put
  // a cliff into it.
  std::vector<uint8_t> v(64 * 64);
  for (int64_t y = 0; y < 64; ++y)
    for (int64_t x = 0; x < 64; ++x)
      v[y * 64 + x] = static_cast<uint8_t>(x + y);
  const std::string in = save(grey_picture(64, 64, v).get(), dir);
  // The mean square grows as h^2, slope 2 with p = 2, and the mean absolute difference as h, slope
  // 1 with p = 1. Both give 3 - 1 = 2.
  for (const char* measure : {"-v", "-d"}) {
    const run_result r = mass({measure, "-f", "-a", "-i", in});
    EXPECT_EQ(r.status, 0) << r.err;
    // The newline in the text sought makes it the whole value: a dimension of 2.00001 would not
    // match.
    EXPECT_NE(r.out.find("  dimension       2\n"), std::string::npos) << r.out;
  }
}

TEST(MassCli, RangeOptionsChooseTheSpectrumsSides) {
  // Over sides 1 to 32 the triangle's corner grid is exact; the options
  // pick the rows gridmere-fit picks on the occupied boxes.
  const std::string in = example("sierpinski-triangle");
  // The same four sides are asked for in three ways. The limits -n and -N are in pixels while -r
  // and -R are powers of two, so 0 to 3 means 1 to 8 pixels. At q = 0 the sums count the occupied
  // boxes.
  const run_result all = mass({"-q", "0", "-s", "1,2,4,8", "-i", in});
  const run_result limited =
      mass({"-q", "0", "-n", "1", "-N", "8", "-i", in});
  const run_result radii = mass({"-q", "0", "-r", "0", "-R", "3", "-i", in});
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(limited.out, all.out);
  EXPECT_EQ(radii.out, all.out);
}

TEST(MassCli, ThreadsChangeNothing) {
  const std::string in = example("sierpinski-carpet");
  // Outputs are compared as text, so results must not depend on how the work is split, not even in
  // the last printed digit.
  for (const char* measure : {"-q", "-b", "-c"}) {
    const run_result one = mass({measure, "-j", "1", "-i", in});
    const run_result many = mass({measure, "-j", "7", "-i", in});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, many.out) << measure;
  }
}

TEST(MassCli, FullStandardOutputIsAnError) {
  // Writes to this device fail as if the disk were full. Systems without it skip the test.
  if (!std::filesystem::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  // The table is short enough to sit in the output buffer, so the failure may not show until the
  // buffer is flushed at the end. The program has to check that last flush to exit with 1. The
  // paths are passed as arguments so that the shell does not split them.
  const run_result r = shell("\"$1\" -b -i \"$2\" > /dev/full",
                             {GRIDMERE_MASS_PROGRAM, example("straight-line")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("error: failed writing standard output"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// The README's table of the examples' sandbox dimensions.

// The dimension of a --fit report and the sides it was fitted over.
std::string fitted_dimension(const std::vector<std::string>& words,
                             bool with_range) {
  // Both lookups rely on the wording of the report. If a line were missing, find would return npos
  // and substr would throw, which fails the test at this point.
  const run_result r = mass(words);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string label, value, over, sides, first, to, last;
  std::istringstream dimension(r.out.substr(r.out.find("  dimension")));
  dimension >> label >> value;
  // The first word read is the label itself and the second is the value. The value stays text, so
  // it is compared with the README as printed, with no rounding in between.
  std::istringstream range(r.out.substr(r.out.find("fit over sides")));
  range >> label >> over >> sides >> first >> to >> last;
  return with_range ? value + " (" + first + " to " + last + ")" : value;
}

TEST(MassDocuments, ReadmeHoldsTheExamplesSandboxDimensions) {
  const std::string readme = read_file(std::string(GRIDMERE_SOURCE_DIR) +
                                       "/README.md");
  // The second field is copied from the README's column of known dimensions and has to match it
  // letter for letter.
  const std::pair<const char*, const char*> examples[] = {
      {"sierpinski-triangle", "log2 3 = 1.58496"},
      {"sierpinski-carpet", "log3 8 = 1.89279"},
      {"koch-curve", "log3 4 = 1.26186"},
      {"cantor-dust", "log3 4 = 1.26186"},
      {"vicsek-fractal", "log3 5 = 1.46497"},
      {"filled-square", "2"},
      {"straight-line", "1"}};
  for (const auto& [name, known] : examples) {
    SCOPED_TRACE(name);
    const std::string in = example(name);
    // Rebuilds the table row from two runs: the dimension over the default range, then the one
    // over the range chosen by --auto with its sides. A change to the fit, the range choice or the
    // example pictures that moves a printed digit means updating the README.
    const std::string row =
        "| " + std::string(name) + " | " + known + " | " +
        fitted_dimension({"-b", "-f", "-i", in}, false) + " | " +
        fitted_dimension({"-b", "-f", "-a", "-i", in}, true) + " |\n";
    EXPECT_NE(readme.find(row), std::string::npos) << row;
  }
}

// ---------------------------------------------------------------------------
// The manual page, the README, the bash completion and the install rules.

const std::string source_dir = GRIDMERE_SOURCE_DIR;

TEST(MassDocuments, ManualAndReadmeNameEveryOption) {
  const std::string manual = read_file(source_dir + "/doc/gridmere-mass.1");
  const std::string readme = read_file(source_dir + "/README.md");
  // Guards the loop below: if the parser passed over some lines of the usage text, the loop would
  // check fewer options and still succeed. Adding an option means raising this number.
  ASSERT_EQ(usage_options(usage_text).size(), 25u);
  for (const usage_option& o : usage_options(usage_text)) {
    SCOPED_TRACE(o.long_name);
    if (o.short_name.empty())  // checked below, as the options of no letter
      continue;
    // An entry in the manual must give the short and the long name together on one .BR line, in
    // this order and with this spacing.
    EXPECT_NE(manual.find(".BR " + roff(o.short_name) + " \", \" " +
                          roff(o.long_name)),
              std::string::npos);
  }
  // The options with no short name.
  for (const char* o : {"--foreground", "--alpha", "--stack", "--tile"})
    EXPECT_NE(manual.find(".B " + roff(o)), std::string::npos) << o;
  std::istringstream lines(usage_text);
  std::string line;
  // Skips the two heading lines. From there on, each line of the usage text must stand in the
  // README with the same spacing, continuation lines included.
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line))
    EXPECT_NE(readme.find(line + "\n"), std::string::npos) << line;
}

TEST(MassDocuments, ManualFormatsWithoutWarnings) {
  if (!have_command("man"))
    GTEST_SKIP() << "man is not installed";
  const run_result r = man_page(source_dir + "/doc/gridmere-mass.1");
  EXPECT_EQ(r.status, 0);
  // Formatting warnings go to standard error, so it has to be empty. The section title sought next
  // shows that the page was really rendered.
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("EXIT STATUS"), std::string::npos);
}

// Plays the part of bash at a Tab press. The words become COMP_WORDS and the last of them, at
// index $# - 1, is the one being completed; for gridmere-mass -t o that is index 2. They are
// pasted into the script unquoted, so '' stands for an empty word under the cursor. The output
// starts with the registration line, then has one offer a line, or a single blank line if there is
// none.
run_result completing(const std::string& dir, const std::string& words) {
  run_options in_dir;
  // File names are offered from the current directory, so the script has to run in the one the
  // test has filled.
  in_dir.dir = dir;
  in_dir.env = {{"LC_ALL", "C"}};
  const std::string script =
      "source '" + source_dir + "/completion/gridmere-mass' || exit 1\n"
      "complete -p gridmere-mass\n"
      "set -- " + words + "\n"
      "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _gridmere_mass\n"
      "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  return bash(script, {}, in_dir);
}

TEST(MassDocuments, CompletionOffersWhatEachPlaceTakes) {
  scratch_dir scratch;
  // Two pictures and one text file: -i has to offer the pictures and the directory but leave out
  // notes.txt.
  for (const char* file : {"leaf.png", "notes.txt", "stack.tif"})
    write_file(scratch.file(file), "");
  std::filesystem::create_directory(scratch.file("scans"));
  const std::string registered = "complete -F _gridmere_mass gridmere-mass\n";
  // An offered text of one newline means that nothing is offered. The words --weights = g are
  // three because bash splits --weights=g at the equals sign before it calls the function, and the
  // colour is expected with a backslash because an unescaped # would start a comment.
  struct {
    std::string words;
    std::string offered;
  } cases[] = {
      {"gridmere-mass -i ''", "leaf.png\nscans\nstack.tif\n"},
      {"gridmere-mass -t o", "otsu\n"},
      {"gridmere-mass --foreground ''", "dark\nlight\n"},
      {"gridmere-mass --fit ''", "\n"},
      {"gridmere-mass --weights = g", "grey\n"},
      {"gridmere-mass -w ''", "binary\ngrey\n"},
      {"gridmere-mass -s g", "geometric:\n"},
      {"gridmere-mass -m ''", "\\#ffffff\n"},
      {"gridmere-mass --mas", "--mask-colour\n--mass-radius\n"},
      {"gridmere-mass --min-side ''", "\n"},
      {"gridmere-mass -p l", "leaf.png\n"},
      {"gridmere-mass --tile ''", "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    const run_result r = completing(scratch.path(), c.words);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, registered + c.offered);
  }
  // A lone dash must bring up all the options. Comparing sets in both directions catches an option
  // missing from the completion as well as one the program no longer lists, whatever the order.
  const run_result all = completing(scratch.path(), "gridmere-mass -");
  std::set<std::string> offered, expected;
  std::istringstream lines(all.out.substr(registered.size()));
  for (std::string line; std::getline(lines, line);)
    offered.insert(line);
  for (const usage_option& o : usage_options(usage_text)) {
    // Options without a letter add just their long name; an empty string in the set would never be
    // offered.
    if (!o.short_name.empty())
      expected.insert(o.short_name);
    expected.insert(o.long_name);
  }
  EXPECT_EQ(offered, expected);
}

TEST(MassDocuments, InstallPutsProgramManualAndCompletionUnderThePrefix) {
  scratch_dir prefix;
  const run_result r = install_to(prefix.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // Reading the files back from the prefix checks their place as well as their content: a file
  // installed elsewhere would not match the source.
  EXPECT_EQ(read_file(prefix.file("share/man/man1/gridmere-mass.1")),
            read_file(source_dir + "/doc/gridmere-mass.1"));
  EXPECT_EQ(read_file(prefix.file(
                "share/bash-completion/completions/gridmere-mass")),
            read_file(source_dir + "/completion/gridmere-mass"));
  // Runs the installed copy, not the one in the build tree, so it also shows that the program
  // starts from its new place. In a filled square the boxes about the centre are full: 1 pixel at
  // side 1 and 9 at side 3.
  const run_result installed =
      run_as(prefix.file("bin/gridmere-mass"), "gridmere-mass",
             {"-c", "-s", "1,3", "-i",
              source_dir + "/examples/filled-square.png"});
  expect_run(installed, 0, "side mass\n1 1\n3 9\n", "");
}

}  // namespace
