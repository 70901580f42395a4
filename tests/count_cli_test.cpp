// End-to-end runs of the built gridmere-count. Every case compares standard
// output, standard error and the exit status byte for byte. Tables are
// checked against counts made here grid origin by grid origin, against
// gridmere's own table for the corner grid, and against tables worked out
// by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "util/image.h"
#include "util/number_text.h"
#include "png/png_io.h"
#include "test_support.h"

namespace {

using text = std::vector<std::string>;

const std::string usage_text =
    "usage: gridmere-count [options] [in.png ...]\n"
    "where options include:\n"
    "  -? --help              show this help\n"
    "  -V --version           print program version\n"
    "  -i --input in.png      source image (required; may be repeated)\n"
    "  -e --edge              detect edges\n"
    "  -E --no-edge           don't detect edges (default)\n"
    "  -m --mask-colour c     background RGB (#rgb or #rrggbb in hex)\n"
    "  -s --sides list        box sides in pixels: 2,3,4,6,... or geometric:F\n"
    "                         (default 1,2,4,... up to the picture)\n"
    "  -g --grid mode         all (default: every position), corner, shape\n"
    "                         or lattice:K\n"
    "  -l --lacunarity        add the gliding-box lacunarity\n"
    "  -j --threads n         threads to count on (default one per processor)\n"
    "  -t --threshold rule    foreground by grey: a number, otsu or percentile:P\n"
    "     --foreground side  dark (default: grey <= threshold) or light\n"
    "  -a --alpha             fully transparent pixels are background\n"
    "     --stack            a multi-page TIFF as one volume\n"
    "  -z --surface rule      count the grey as a surface: dbc or sdbc\n"
    "                         (default sides 2,4,... up to the picture)\n"
    "  -G --levels G          grey levels of a surface: a number, or auto for\n"
    "                         max - min + 1 (default the samples' range)\n"
    "  -p --partial file      write the partial counts of a tile to file\n"
    "     --tile X,Y,W,H     the tile of the picture (default all of it)\n"
    "  -M --merge parts...    merge partial counts into the whole table\n"
    "                         (with -p, into the partial of their union)\n"
    "     --stream           read a TIFF a band of rows at a time (the default\n"
    "                         past 4 GiB of samples)\n"
    "  -O --objects           a CSV row per object of the foreground\n"
    "     --labels            the picture's values are the objects (0 none)\n"
    "     --connectivity n    4 or 8 (default) neighbours join pixels;\n"
    "                         with --stack 6, 18 or 26 (default)\n"
    "  -c --csv               one CSV row of the fit per picture\n"
    "     --long              one CSV row per picture and side (with -O,\n"
    "                         per object and side with its counts)\n"
    "     --files-from list   more pictures, one name a line ('-': stdin)\n"
    "  -r --start-radius n    fit from boxes of 2^n pixels (default 1)\n"
    "  -R --end-radius n      fit to boxes of 2^n pixels (default 3)\n"
    "     --min-side n        fit boxes of n pixels and more (-r, -R unused)\n"
    "     --max-side n        fit boxes of n pixels and less (-r, -R unused)\n"
    "     --auto              choose the range (within the side limits)\n"
    "                         the fit of -O, or of --csv (whose default,\n"
    "                         when none is given, is --auto over sides of\n"
    "                         4 and more)\n";

std::string error_line(const std::string& message) {
  return "gridmere-count: error: " + message + "\n";
}

run_result count(const std::vector<std::string>& words,
                 const run_options& options = {}) {
  return run_as(GRIDMERE_COUNT_PROGRAM, "gridmere-count", words, options);
}

run_result gridmere(const std::vector<std::string>& words) {
  return run_as(GRIDMERE_PROGRAM, "gridmere", words);
}

// A black-on-white picture of a mask drawn as text ('F' black), with a
// white margin of left columns and top rows.
image_ptr picture_of(const text& rows, int64_t left = 0, int64_t top = 0,
                     int64_t right = 0, int64_t bottom = 0) {
  const int64_t w = static_cast<int64_t>(rows[0].size()) + left + right;
  const int64_t h = static_cast<int64_t>(rows.size()) + top + bottom;
  image_ptr im = solid_rgb(w, h, 255, 255, 255);
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      if (rows[y][x] == 'F')
        memset(im->pixels + ((top + y) * w + left + x) * 3, 0, 3);
  return im;
}

// The mask gridmere-count makes of such a picture: black is foreground.
image_ptr mask_of(const image* rgb) {
  image_ptr m = image_new(rgb->width, rgb->height, 1);
  for (int64_t i = 0; i < rgb->width * rgb->height; ++i)
    m->pixels[i] = rgb->pixels[3 * i] == 0 ? 0 : 255;
  return m;
}

std::string save(const image* im, const scratch_dir& dir,
                 const std::string& name = "in.png") {
  const std::string path = dir.file(name);
  EXPECT_EQ(write_png(im, path.c_str()), 0);
  return path;
}

// One line of the table for every origin: the fewest boxes, the mean and
// the population deviation, from exact sums, rounded as the program does.
std::string brute_line(const image* mask, int64_t s, int64_t origins_a_side) {
  const side_count c = brute_lattice(mask, s, origins_a_side);
  return std::to_string(s) + " " + std::to_string(c.count) + " " +
         format_number(c.mean) + " " + format_number(c.sd) + "\n";
}

const text fern = {"....F.......", "...FF..F....", "..F.FFF.....",
                   ".F...F...FF.", "F....F.FF...", ".....FF.....",
                   "....F..F....", "...F........", "..FF........"};

// ---------------------------------------------------------------------------
// Runs that end before a picture is counted.

class EarlyEnding : public ::testing::TestWithParam<early_case> {};

TEST_P(EarlyEnding, PrintsOnlyOnStandardError) {
  expect_early_ending(GRIDMERE_COUNT_PROGRAM, "gridmere-count", GetParam());
}

const early_case early_cases[] = {
    {"Help", {"-?"}, 0, usage_text},
    {"HelpLong", {"--help"}, 0, usage_text},
    {"Version", {"--version"}, 0,
     "gridmere-count 0.2 by the gridmere developers\n"},
    {"BadOptionPrintsUsage", {"-x"}, 1,
     "gridmere-count: invalid option -- 'x'\n" + usage_text},
    {"MissingArgumentPrintsUsage", {"-s"}, 1,
     "gridmere-count: option requires an argument -- 's'\n" + usage_text},
    {"NoInput", {}, 1, error_line("no input file given")},
    {"NoInputWithOtherOptions", {"-l", "-g", "corner"}, 1,
     error_line("no input file given")},
    {"MissingFile", {"-i", "missing.png"}, 1, error_line("couldn't read input")},
    // A word after the options names a picture, as -i does.
    {"WordAfterTheOptionsIsAPicture", {"word"}, 1,
     error_line("couldn't read input")},
    {"SeveralPicturesWithoutCsv", {"-i", "a.png", "b.png"}, 1,
     error_line("several pictures are printed with --csv or --long")},
    {"ListWithoutCsv", {"--files-from", "-"}, 1,
     error_line("several pictures are printed with --csv or --long")},
    {"StackWithEdgeInABatch", {"--long", "--stack", "-e", "a.tif"}, 1,
     error_line("-e does not take a stack: the outline is of a picture")},
    {"SurfaceInABatchTakesNoEdge", {"--long", "-z", "dbc", "-e", "a.png"}, 1,
     error_line("--surface takes no --edge")},
    {"SurfaceInABatchTakesNoObjects", {"--csv", "-z", "dbc", "-O", "a.png"},
     1, error_line("--surface takes no --objects")},
    {"CsvAndLong", {"--csv", "--long", "a.png"}, 1,
     error_line("--csv and --long are two forms of the output: choose one")},
    {"FitRadiiOutOfOrder", {"--csv", "-r", "3", "-R", "2", "a.png"}, 1,
     error_line("start radius must be less than end radius")},
    {"FitSidesOutOfOrder",
     {"--csv", "--min-side", "8", "--max-side", "8", "a.png"}, 1,
     error_line("minimum side must be less than maximum side")},
    {"BadFitSide", {"--csv", "--min-side", "0", "a.png"}, 1,
     error_line("bad side '0': a positive integer is needed")},
    {"UnreadableList", {"--csv", "--files-from", "missing.txt"}, 1,
     error_line("couldn't read missing.txt")},
    {"BadColour", {"-m", "#12"}, 1, error_line("bad colour: '#12'")},
    {"ZeroSide", {"-s", "1,0,4"}, 1,
     error_line("bad sides '1,0,4': '0' is not a positive integer")},
    {"NegativeSide", {"--sides=-2"}, 1,
     error_line("bad sides '-2': '-2' is not a positive integer")},
    {"FractionalSide", {"-s", "1.5"}, 1,
     error_line("bad sides '1.5': '1.5' is not a positive integer")},
    {"EmptySide", {"-s", "2,,4"}, 1,
     error_line("bad sides '2,,4': '' is not a positive integer")},
    {"EmptySides", {"-s", ""}, 1,
     error_line("bad sides '': '' is not a positive integer")},
    {"SignedSide", {"-s", "+4"}, 1,
     error_line("bad sides '+4': '+4' is not a positive integer")},
    {"RepeatedSide", {"-s", "4,2,4"}, 1,
     error_line("bad sides '4,2,4': 4 is given twice")},
    {"HugeSide", {"-s", "2,99999999999999999999"}, 1,
     error_line("bad sides '2,99999999999999999999': 99999999999999999999 is "
                "larger than 2147483647")},
    {"SideBeyondPng", {"-s", "2147483648"}, 1,
     error_line("bad sides '2147483648': 2147483648 is larger than "
                "2147483647")},
    {"GeometricFactorOne", {"-s", "geometric:1"}, 1,
     error_line("bad sides 'geometric:1': the factor must be a number above "
                "1")},
    {"GeometricWithoutFactor", {"-s", "geometric:"}, 1,
     error_line("bad sides 'geometric:': the factor must be a number above "
                "1")},
    {"GeometricNotANumber", {"-s", "geometric:1.5x"}, 1,
     error_line("bad sides 'geometric:1.5x': the factor must be a number "
                "above 1")},
    {"LatticeZero", {"-g", "lattice:0"}, 1,
     error_line("bad grid 'lattice:0': K must be a whole number from 1 up")},
    {"LatticeWithoutK", {"--grid=lattice:"}, 1,
     error_line("bad grid 'lattice:': K must be a whole number from 1 up")},
    {"UnknownGrid", {"-g", "random"}, 1,
     error_line("bad grid 'random': all, corner, shape or lattice:K")},
    {"ZeroThreads", {"-j", "0"}, 1,
     error_line("bad thread count '0': a whole number from 1 to 1024")},
    {"TooManyThreads", {"--threads", "1025"}, 1,
     error_line("bad thread count '1025': a whole number from 1 to 1024")},
    // A bad value ends the scan at once, before help and later words.
    {"BadValueBeatsHelp", {"-?", "-s", "0"}, 1,
     error_line("bad sides '0': '0' is not a positive integer")},
    {"BadValueStopsTheScan", {"-g", "x", "-s", "0"}, 1,
     error_line("bad grid 'x': all, corner, shape or lattice:K")},
    {"LastGoodValueWins", {"-s", "0", "-s", "2"}, 1,
     error_line("bad sides '0': '0' is not a positive integer")},
    {"UnknownSurface", {"-z", "prism", "-i", "in.png"}, 1,
     error_line("bad surface 'prism': the rule must be dbc or sdbc")},
    {"LevelsZero", {"-z", "dbc", "--levels=0", "-i", "in.png"}, 1,
     error_line("bad levels '0': the levels must be auto or a number above "
                "0")},
    {"LevelsNotANumber", {"-G", "many", "-i", "in.png"}, 1,
     error_line("bad levels 'many': the levels must be auto or a number "
                "above 0")},
    {"LevelsWithoutSurface", {"-G", "256", "-i", "in.png"}, 1,
     error_line("--levels needs --surface")},
    {"SurfaceWithEdge", {"-z", "dbc", "-e", "-i", "in.png"}, 1,
     error_line("--surface takes no --edge")},
    {"SurfaceWithLacunarity", {"--surface", "sdbc", "-l", "-i", "in.png"}, 1,
     error_line("--surface takes no --lacunarity")},
    {"SurfaceMissingFile", {"-z", "dbc", "-i", "missing.png"}, 1,
     error_line("cannot open missing.png: No such file or directory")},
    {"SurfaceWithThreshold", {"-z", "dbc", "-t", "otsu", "-i", "in.png"}, 1,
     error_line("--surface takes no --threshold, --foreground, --alpha or "
                "--stack")},
    {"SurfaceWithStack", {"-z", "dbc", "--stack", "-i", "in.png"}, 1,
     error_line("--surface takes no --threshold, --foreground, --alpha or "
                "--stack")},
    // The per-object measure's words.
    {"SurfaceWithObjects", {"-z", "dbc", "-O", "-i", "in.png"}, 1,
     error_line("--surface takes no --objects")},
    {"PartialOfObjects", {"-O", "-p", "x.part", "-i", "in.png"}, 1,
     error_line("--partial counts a tile, not its objects")},
    {"BadConnectivity", {"--objects", "--connectivity", "5"}, 1,
     error_line("bad connectivity '5': 4 or 8, or with --stack 6, 18 or "
                "26")},
    {"ConnectivityOfAVolume", {"-i", "x.tif", "-O", "--connectivity", "6"}, 1,
     error_line("connectivity 6 is of a volume: 4 or 8 without --stack")},
    {"ConnectivityOfAPicture",
     {"-i", "x.tif", "-O", "--stack", "--connectivity", "8"}, 1,
     error_line("connectivity 8 is of a picture: 6, 18 or 26 with --stack")},
    {"ConnectivityNeedsObjects",
     {"-i", "x.png", "-r", "0", "--long", "--connectivity", "4"}, 1,
     error_line("--connectivity needs --objects")},
    {"ObjectsOfSeveralPicturesWithoutCsv", {"-O", "a.png", "b.png"}, 1,
     error_line("several pictures are printed with --csv or --long")},
    {"ObjectsOfAListWithoutCsv", {"-O", "-i", "a.png", "--files-from=-"},
     1, error_line("several pictures are printed with --csv or --long")},
    {"ObjectsInCsvAndLong", {"--labels", "--csv", "--long", "a.png"}, 1,
     error_line("--csv and --long are two forms of the output: choose one")},
    {"ObjectsOfStacksWithEdge", {"-O", "--csv", "--stack", "-e", "a.tif"}, 1,
     error_line("-e does not take a stack: the outline is of a picture")},
    {"NoLacunarityOfObjects", {"-i", "x.png", "-O", "-l"}, 1,
     error_line("--lacunarity does not apply to --objects")},
    {"NoConnectivityOfLabels", {"-i", "x.png", "--labels", "--conn=4"}, 1,
     error_line("--connectivity does not apply to --labels")},
    {"ObjectRadiiInOrder", {"-i", "x.png", "-O", "-r", "3", "-R", "3"}, 1,
     error_line("start radius must be less than end radius")},
    {"ObjectSideLimitsInOrder",
     {"-i", "x.png", "-O", "--min-side", "8", "--max-side", "4"}, 1,
     error_line("minimum side must be less than maximum side")},
    {"ObjectSideLimitPositive", {"-O", "--min-side", "0"}, 1,
     error_line("bad side '0': a positive integer is needed")},
    {"ObjectsOfAMissingFile", {"-O", "-i", "missing.png"}, 1,
     error_line("couldn't read input")},
};

INSTANTIATE_TEST_SUITE_P(
    CountCli, EarlyEnding, ::testing::ValuesIn(early_cases), case_name);

// ---------------------------------------------------------------------------
// Tables worked out by hand.

struct table_case {
  const char* name;
  text picture;
  std::vector<std::string> words;
  std::string out;
};

void PrintTo(const table_case& c, std::ostream* os) { *os << c.name; }

class HandTable : public ::testing::TestWithParam<table_case> {};

TEST_P(HandTable, PrintsTheTable) {
  const table_case& c = GetParam();
  scratch_dir work;
  std::vector<std::string> words{"-i", save(picture_of(c.picture).get(), work)};
  words.insert(words.end(), c.words.begin(), c.words.end());
  expect_run(count(words), 0, c.out, "");
}

const text square = {"........", "........", "..FFFF..", "..FFFF..",
                     "..FFFF..", "..FFFF..", "........", "........"};

const table_case table_cases[] = {
    // One pixel is one box wherever the grid lies; sides up to
    // roundup2(8) = 8 by default.
    {"DotIsOneBoxEverywhere", {"....", ".F..", "....", "....", "....", "....",
                               "....", "...."}, {},
     "side count mean sd\n1 1 1 0\n2 1 1 0\n4 1 1 0\n8 1 1 0\n"},
    {"EmptyPicture", {"...", "..."}, {"-l"},
     "side count mean sd lacunarity\n1 0 0 0 nan\n2 0 0 0 nan\n4 0 0 0 nan\n"},
    // The 4 x 4 square at (2, 2): from the corner, side 4 cuts it in
    // four; from its own corner it is one box.
    {"SquareCorner", square, {"-g", "corner"},
     "side count\n1 16\n2 4\n4 4\n8 1\n"},
    {"SquareShape", square, {"--grid=shape"},
     "side count\n1 16\n2 4\n4 1\n8 1\n"},
    // Side 3: the square's 4 columns hold one boundary whatever the
    // offset, so 2 boxes along each axis: 4 boxes, no spread.
    {"SidesInAscendingOrder", square, {"-s", "3,1"},
     "side count mean sd\n1 16 16 0\n3 4 4 0\n"},
    // Along each axis the square takes 1 box for 1 offset of 4 and 2 for
    // the other 3: counts 1, 2 (6 of 16), 4 (9 of 16): mean 49 / 16, mean
    // square 169 / 16.
    {"SquareAtSideFourOverEveryOrigin", square, {"-s", "4"},
     "side count mean sd\n4 1 3.0625 1.08793\n"},
    {"LatticeOfOneIsTheCorner", square, {"-s", "4", "-g", "lattice:1"},
     "side count mean sd\n4 4 4 0\n"},
    // Origins 0 and -2 on each axis: 2 boxes along it, or 1 when the
    // boundaries fall at 2 and 6: counts 4, 2, 2 and 1.
    {"LatticeOfTwo", square, {"-s", "4", "-g", "lattice:2"},
     "side count mean sd\n4 1 2.25 1.08972\n"},
    {"FilledLacunarityIsOne", {"FFF", "FFF"}, {"-l", "-g", "corner"},
     "side count lacunarity\n1 6 1\n2 2 1\n4 1 nan\n"},
    // 1, 1.5, 2.25, 3.375, 5.06, 7.59 up to the larger side, 8.
    {"GeometricSides", square, {"-s", "geometric:1.5", "-g", "corner"},
     "side count\n1 16\n2 4\n3 4\n5 4\n8 1\n"},
};

INSTANTIATE_TEST_SUITE_P(
    CountCli, HandTable, ::testing::ValuesIn(table_cases), case_name);

// ---------------------------------------------------------------------------
// Tables against counts made origin by origin.

TEST(CountCli, EveryOriginMatchesCountingOneByOne) {
  scratch_dir work;
  image_ptr rgb = picture_of(fern, 3, 1, 2, 0);
  image_ptr mask = mask_of(rgb.get());
  std::string want = "side count mean sd\n";
  for (int64_t s : {1, 2, 3, 4, 5, 7, 8, 16, 20})
    want += brute_line(mask.get(), s, s);
  expect_run(count({"-s", "20,16,8,7,5,4,3,2,1", "-i", save(rgb.get(), work)}),
             0, want, "");
}

TEST(CountCli, LatticeMatchesCountingOneByOne) {
  scratch_dir work;
  image_ptr rgb = picture_of(fern, 1, 2);
  image_ptr mask = mask_of(rgb.get());
  std::string want = "side count mean sd\n";
  for (int64_t s : {2, 3, 5, 9, 16})
    want += brute_line(mask.get(), s, 3);
  expect_run(count({"-g", "lattice:3", "-s", "2,3,5,9,16", "-i",
                    save(rgb.get(), work)}),
             0, want, "");
}

// A margin moves the shape against every grid: the counts over all
// origins do not change, while the corner grid's do.
TEST(CountCli, AllOriginsDoNotSeeAMargin) {
  scratch_dir work;
  const std::vector<std::string> sides{"-s", "1,2,3,4,6,8,12,16"};
  auto table = [&](const image* im, const std::string& name,
                   const char* grid) {
    std::vector<std::string> words{"-g", grid, "-i", save(im, work, name)};
    words.insert(words.end(), sides.begin(), sides.end());
    const run_result r = count(words);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  image_ptr plain = picture_of(fern);
  image_ptr moved = picture_of(fern, 37, 21, 5, 3);
  EXPECT_EQ(table(moved.get(), "moved.png", "all"),
            table(plain.get(), "plain.png", "all"));
  EXPECT_EQ(table(moved.get(), "moved.png", "shape"),
            table(plain.get(), "plain.png", "shape"));
  EXPECT_NE(table(moved.get(), "moved.png", "corner"),
            table(plain.get(), "plain.png", "corner"));
}

// The corner grid at the default sides is gridmere's pyramid: the same
// counts, side 2^n for level n, with and without edges and mask colour.
TEST(CountCli, CornerIsGridmeresTable) {
  const std::string source_dir = GRIDMERE_SOURCE_DIR;
  for (const char* name : {"koch-curve", "cantor-dust", "sierpinski-carpet"})
    for (const std::vector<std::string>& extra :
         std::vector<std::vector<std::string>>{{}, {"-e"}, {"-m", "#000"}}) {
      SCOPED_TRACE(name);
      const std::string in = source_dir + "/examples/" + name + ".png";
      std::vector<std::string> words{"-i", in};
      words.insert(words.end(), extra.begin(), extra.end());
      const run_result levels = gridmere([&] {
        std::vector<std::string> w = words;
        w.push_back("-v");
        return w;
      }());
      std::string want = "side count\n";
      int64_t side = 1;
      for (size_t at = 0; at < levels.out.size();) {
        const size_t blank = levels.out.find(' ', at);
        const size_t end = levels.out.find('\n', at);
        want += std::to_string(side) + " " +
                levels.out.substr(blank + 1, end - blank - 1) + "\n";
        side *= 2;
        at = end + 1;
      }
      words.push_back("--grid=corner");
      expect_run(count(words), 0, want, "");
    }
}

// The carpet is large enough for the sides past 512 and the lacunarity
// to be shared out among threads.
TEST(CountCli, ThreadsChangeNothing) {
  const std::string in =
      std::string(GRIDMERE_SOURCE_DIR) + "/examples/sierpinski-carpet.png";
  const run_result one = count({"-j", "1", "-l", "-i", in});
  ASSERT_EQ(one.status, 0) << one.err;
  for (const char* n : {"2", "3", "16"})
    expect_run(count({"-l", "--threads", n, "-i", in}), 0, one.out, "");
}

// No padding: a 1 x 300000 picture, whose padded square gridmere cannot
// hold, counts in a few megabytes.
TEST(CountCli, ThinPictureNeedsNoSquare) {
  scratch_dir work;
  image_ptr thin = solid_rgb(1, 300000, 0, 0, 0);
  for (int64_t y = 0; y < 300000; y += 3)
    memset(thin->pixels + 3 * y, 255, 3);
  expect_run(count({"-g", "corner", "-s", "1,2,3,524288", "-l", "-i",
                    save(thin.get(), work)}),
             0,
             "side count lacunarity\n1 200000 1.5\n2 150000 nan\n"
             "3 100000 nan\n524288 1 nan\n",
             "");
}

// A result that cannot reach standard output must not end with status 0.
TEST(CountCli, FullStandardOutputIsAnError) {
  const run_result r =
      shell("exec \"$1\" -i \"$2\" > /dev/full",
            {GRIDMERE_COUNT_PROGRAM, test_data("pngsuite/basn2c08.png")});
  expect_run(r, 1, "",
             std::string(GRIDMERE_COUNT_PROGRAM) +
                 ": error: failed writing standard output\n");
}

// A file-size limit (ulimit -f), with SIGXFSZ at its default as the shell
// leaves it: the table that does not fit is reported, not a signal. The
// limit holds the error line (standard error is kept in a file too), not
// the 32 sides of the table.
TEST(CountCli, FileSizeLimitIsReportedNotASignal) {
  scratch_dir work;
  run_options options;
  options.dir = work.path();
  options.file_size_limit = 256;
  options.ignore_file_size_signal = false;
  const run_result r =
      shell("exec \"$1\" -s geometric:1.01 -i \"$2\" > table.txt",
            {GRIDMERE_COUNT_PROGRAM, test_data("pngsuite/basn2c08.png")},
            options);
  expect_run(r, 1, "",
             std::string(GRIDMERE_COUNT_PROGRAM) +
                 ": error: failed writing standard output\n");
  EXPECT_EQ(std::filesystem::file_size(work.file("table.txt")), 256u);
}

// The invocation name is a word of the command line like any other: the
// usage and the errors show it with its control characters escaped.
TEST(CountCli, InvocationNameShownEscaped) {
  const std::string argv0 = "grid\nmere: error: x\x1b[0m";
  const std::string shown = "grid\\nmere: error: x\\x1b[0m";
  const std::string usage_rest = usage_text.substr(21);
  expect_run(run_as(GRIDMERE_COUNT_PROGRAM, argv0, {}), 1, "",
             shown + ": error: no input file given\n");
  expect_run(run_as(GRIDMERE_COUNT_PROGRAM, argv0, {"-?"}), 0, "",
             "usage: " + shown + usage_rest);
  expect_run(run_as(GRIDMERE_COUNT_PROGRAM, argv0, {"-x"}), 1, "",
             shown + ": invalid option -- 'x'\nusage: " + shown + usage_rest);
}

// ---------------------------------------------------------------------------
// Memory: what a run takes follows the picture and the threads that work,
// never the threads asked for.

// Under a limit on the address space, as a batch job would run.
run_options address_limit(int64_t bytes) {
  run_options options;
  options.address_space_limit = bytes;
  return options;
}

// A picture of one row splits into one share at every side, so however
// many threads are asked for, one counts it, and one worker's tables of
// the row's width are all it takes: 1,024 of them were 8 GB.
TEST(CountMemory, ThreadsAskedForTakeNoTablesOfTheirOwn) {
  if (!address_limits_hold)
    GTEST_SKIP() << "AddressSanitizer needs more address space";
  scratch_dir work;
  const std::string path =
      save(solid_rgb(1000000, 1, 0, 0, 0).get(), work, "row.png");
  const run_result one =
      count({"-j", "1", "-l", "-i", path}, address_limit(int64_t{1} << 30));
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(one.err, "");
  for (const char* threads : {"64", "1024"}) {
    SCOPED_TRACE(threads);
    expect_run(count({"-j", threads, "-l", "-i", path},
                     address_limit(int64_t{1} << 30)),
               0, one.out, "");
  }
}

// A picture whose own memory cannot be had (its 64 MB mask, and libpng's
// 192 MB of rows after it, under a limit of 40 MiB) is out of memory, not
// unreadable; gridmere, which holds the picture and its mask for the
// overlays, keeps its own words for it, and measures it without them in a
// few megabytes.
TEST(CountMemory, PictureBeyondTheMemoryIsOutOfMemory) {
  if (!address_limits_hold)
    GTEST_SKIP() << "AddressSanitizer needs more address space";
  scratch_dir work;
  const std::string path =
      save(solid_rgb(8000, 8000, 0, 0, 0).get(), work, "large.png");
  const run_options limit = address_limit(int64_t{40} << 20);
  for (const char* grid : {"corner", "all"}) {
    SCOPED_TRACE(grid);
    expect_run(count({"-g", grid, "-s", "4000", "-i", path}, limit), 1, "",
               error_line("out of memory"));
  }
  expect_run(run_as(GRIDMERE_PROGRAM, "gridmere", {"-i", path, "-o", work.file("P")},
                    limit),
             1, "", "gridmere: error: couldn't read input\n");
  EXPECT_FALSE(std::filesystem::exists(work.file("P.00.png")));
  expect_run(run_as(GRIDMERE_PROGRAM, "gridmere", {"-i", path}, limit), 0, "2\n", "");
  // Given the memory, the same file is read.
  expect_run(count({"-g", "corner", "-s", "8000", "-i", path}), 0,
             "side count\n8000 1\n", "");
}

// ---------------------------------------------------------------------------
// Surfaces: the grey of a picture counted by differential box counting.

// A picture whose every pixel is grey v(x, y) (red = green = blue).
image_ptr grey_picture(int64_t w, int64_t h,
                       const std::function<uint8_t(int64_t, int64_t)>& v) {
  image_ptr im = image_new(w, h, 3);
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x)
      memset(im->pixels + (y * w + x) * 3, v(x, y), 3);
  return im;
}

const std::string dbc_remarks =
    "# surface dbc: a box of side s holding the samples min to max needs n "
    "= floor(max/h) - floor(min/h) + 1 boxes of height h = s*G/M; its count "
    "is the sum of n over the boxes\n"
    "# floor(z/h) = floor(z*M/(s*G)) in integers, exact\n";
const std::string luma_remark =
    "# grey: the luma (19595 R + 38470 G + 7471 B + 32768) >> 16 of the "
    "picture's uint8 samples\n";
const std::string sides_remark =
    "# sides in pixels, the first column; the dimension is |slope| of log "
    "count against log side\n";

// A pixel checkerboard of 0 and 255 at G = 256 fills the cube: (8/s)^3.
TEST(CountSurface, CheckerboardTableStatesEveryRule) {
  scratch_dir work;
  image_ptr board =
      grey_picture(8, 8, [](int64_t x, int64_t y) { return (x + y) % 2 ? 255 : 0; });
  expect_run(
      count({"-z", "dbc", "-g", "corner", "-i", save(board.get(), work)}), 0,
      dbc_remarks +
          "# G 256: the range of 8-bit samples, read from 0; samples 0 to "
          "255; M 8, the larger side of 8 x 8 pixels\n" +
          luma_remark +
          "# grid corner: one grid from the top left pixel; boxes cut where "
          "the picture ends\n" +
          sides_remark + "side count\n2 64\n4 8\n8 1\n",
      "");
}

TEST(CountSurface, ShiftedRuleAutoLevelsAndEveryPosition) {
  scratch_dir work;
  // Greys 100 to 103 on 3 x 2 pixels: G = 4 from 100, M = 3.
  image_ptr ramp =
      grey_picture(3, 2, [](int64_t x, int64_t y) { return 100 + x + y; });
  // sdbc, s = 2, h = 2 * 4 / 3: n = ceil((max - min + 1) * 3 / 8). Every
  // position of the 2 x 2 grid: its boxes and their spreads d, n =
  // ceil((d + 1) * 3 / 8):
  //   origin (0, 0): [0,2)x[0,2) d 2, [2,3)x[0,2) d 1        -> 2 + 1 = 3
  //   origin (1, 0): [0,1)x[0,2) d 1, [1,3)x[0,2) d 2        -> 1 + 2 = 3
  //   origin (0, 1): [0,2)x[0,1) d 1, [2,3)x[0,1) d 0,
  //                  [0,2)x[1,2) d 1, [2,3)x[1,2) d 0        -> 1+1+1+1 = 4
  //   origin (1, 1): [0,1)x[0,1) 0, [1,3)x[0,1) 1, [0,1)x[1,2) 0,
  //                  [1,3)x[1,2) 1                           -> 1+1+1+1 = 4
  // s = 4: n = ceil((d + 1) * 3 / 16) = 1 for every box, so each count is
  // its boxes: the 16 origins fold to column slots 0 (2 origins, one
  // column of boxes), 1 and 2 (two columns), row slots 0 (3 origins, one
  // row) and 1 (two rows): 6 grids of 1 box, 6 of 2, 2 of 2, 2 of 4; mean
  // 30 / 16 = 1.875, sd sqrt(70 / 16 - 1.875^2) = 0.927025.
  expect_run(
      count({"-z", "sdbc", "-G", "auto", "-i", save(ramp.get(), work)}), 0,
      "# surface sdbc: a box of side s holding the samples min to max needs "
      "n = ceil((max - min + 1)/h) boxes of height h = s*G/M; its count is "
      "the sum of n over the boxes\n"
      "# ceil(d/h) = (d*M + s*G - 1) div (s*G) in integers, exact\n"
      "# G 4 = max - min + 1 (auto), the samples read from the least, 100; "
      "samples 100 to 103; M 3, the larger side of 3 x 2 pixels\n" +
          luma_remark +
          "# grid all: every position of the grid; count the fewest over "
          "them, mean and sd over them; boxes cut where the picture ends\n" +
          sides_remark + "side count mean sd\n2 3 3.5 0.5\n4 1 1.875 0.927025\n",
      "");
}

// The grey of a colour is its luma: a red picture counts as grey 76.
TEST(CountSurface, ColourCountsAsItsLuma) {
  scratch_dir work;
  image_ptr red = solid_rgb(5, 4, 255, 0, 0);
  red->pixels[0] = 0;  // one black pixel, so that the boxes differ
  image_ptr grey = grey_picture(5, 4, [](int64_t x, int64_t y) {
    return x == 0 && y == 0 ? 0 : 76;
  });
  const std::vector<std::string> words = {"-z", "dbc", "-G", "100", "-s",
                                          "1,2,3"};
  std::vector<std::string> a = words, b = words;
  a.insert(a.end(), {"-i", save(red.get(), work, "red.png")});
  b.insert(b.end(), {"-i", save(grey.get(), work, "grey.png")});
  const run_result r = count(a);
  expect_run(count(b), 0, r.out, "");
  EXPECT_NE(r.out.find("# G 100 as given, the samples read from 0; samples "
                       "0 to 76;"),
            std::string::npos);
}

// A 16-bit grey picture is measured by its 16-bit samples, G = 65536:
// 4 x 4 pixels of 0 and 65535 in 2 x 2 checks, M = 4. At s = 2 each of the
// 4 boxes holds one grey, n = 1; at s = 4, h = 65536 and n = floor(65535 /
// 65536) - 0 + 1 = 1.
TEST(CountSurface, SixteenBitSamplesAreTheirOwnGrey) {
  scratch_dir work;
  std::string raw;
  for (int y = 0; y < 4; ++y) {
    raw.push_back('\0');
    for (int x = 0; x < 4; ++x) {
      const char v = (x / 2 + y / 2) % 2 ? '\xff' : '\0';
      raw.append({v, v});
    }
  }
  write_file(work.file("grey16.png"), png_file({4, 4, 16, 0}, raw));
  expect_run(count({"-z", "dbc", "-g", "corner", "-i", work.file("grey16.png")}),
             0,
             dbc_remarks +
                 "# G 65536: the range of 16-bit samples, read from 0; "
                 "samples 0 to 65535; M 4, the larger side of 4 x 4 "
                 "pixels\n"
                 "# grey: the picture's uint16 samples themselves\n"
                 "# grid corner: one grid from the top left pixel; boxes cut "
                 "where the picture ends\n" +
                 sides_remark + "side count\n2 4\n4 1\n",
             "");
}

TEST(CountSurface, ThreadsChangeNothing) {
  scratch_dir work;
  image_ptr im = grey_picture(
      203, 117, [](int64_t x, int64_t y) { return (x * 7919 + y * y * 31) % 251; });
  const std::string path = save(im.get(), work);
  const run_result one = count({"-z", "dbc", "-j", "1", "-i", path});
  EXPECT_EQ(one.status, 0);
  expect_run(count({"-z", "dbc", "-j", "7", "-i", path}), 0, one.out, "");
}

// ---------------------------------------------------------------------------
// The per-object measure.

// A grey label picture of w x h, 8 bits a pixel, from the label of each.
std::string label_png(int64_t w, int64_t h, const std::vector<uint8_t>& l) {
  std::string raw;
  for (int64_t y = 0; y < h; ++y) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(l.data() + y * w), w);
  }
  return png_file({static_cast<uint32_t>(w), static_cast<uint32_t>(h), 8, 0, 0},
                  raw);
}

// The fields of the CSV rows after the header, split at commas (the tests'
// names hold none).
std::vector<std::vector<std::string>> csv_rows(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    rows.emplace_back(1);
    for (char c : line)
      if (c == ',')
        rows.back().emplace_back();
      else
        rows.back().back().push_back(c);
  }
  return rows;
}

TEST(CountObjects, RowsWorkedOutByHand) {
  // A filled 8 x 8 square, a 16-pixel bar and a diagonal pair.
  text picture(20, std::string(24, '.'));
  for (int y = 2; y < 10; ++y)
    for (int x = 1; x < 9; ++x)
      picture[y][x] = 'F';
  for (int x = 0; x < 16; ++x)
    picture[14][x] = 'F';
  picture[17][20] = picture[18][21] = 'F';
  scratch_dir work;
  const std::string in = save(picture_of(picture).get(), work, "shapes.png");
  const std::string header =
      "picture,label,pixels,x_min,x_max,y_min,y_max,centroid_x,centroid_y,"
      "min_side,max_side,dimension,r_squared,standard_error,low_95,high_95,"
      "warning,error\n";
  const std::string square = in + ",1,64,1,8,2,9,4.5,5.5,2,8,,,,,,"
      "the object spans 2 sides of the fit; fewer than three,\n";
  const std::string bar = in + ",2,16,0,15,14,14,7.5,14,2,8,1,1,0,1,1,,\n";
  const std::string small = ",2,8,,,,,,the object spans 0 sides of the fit; "
                            "fewer than three,\n";
  expect_run(count({"--objects", "-i", in}), 0,
             header + square + bar + in + ",3,2,20,21,17,18,20.5,17.5" + small,
             "");
  expect_run(count({"-O", "--connectivity", "4", "-i", in}), 0,
             header + square + bar + in + ",3,1,20,20,17,17,20,17" + small +
                 in + ",4,1,21,21,18,18,21,18" + small,
             "");
  // Boxes of 1 to 16 fitted: the square spans 1, 2 and 4; its counts 64,
  // 16, 4, 1, 1 give the slope -16 / 10.
  expect_run(count({"-O", "-r", "0", "-R", "4", "-i", in}), 0,
             header + in + ",1,64,1,8,2,9,4.5,5.5,1,16,1.6,0.941176,"
             "0.23094,0.865046,2.33495,,\n" +
             in + ",2,16,0,15,14,14,7.5,14,1,16,1,1,0,1,1,,\n" + in + ",3,2,20,21,17,18,20.5,17.5,1,16,"
             ",,,,,the object spans 1 side of the fit; fewer than three,\n",
             "");
  const run_result r =
      count({"-O", "--long", "-g", "corner", "-s", "1,2", "-i", in});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(in + ",2,1,16\n" + in + ",2,2,8\n"),
            std::string::npos);
  // A range no side meets is the run's error, before any row.
  expect_run(count({"-O", "-r", "6", "-R", "7", "-i", in}), 1, "",
             error_line("radii 6 to 7 name fewer than two sides of this "
                        "table"));
}

TEST(CountObjects, EachLabelAsThePictureOfItAlone) {
  // Patches of random labels, touching each other: every object's counts
  // at every side are its picture's alone, in every layout.
  const int64_t w = 41, h = 29;
  std::mt19937 bits(17);
  std::vector<uint8_t> labels(w * h, 0);
  for (int k = 0; k < 14; ++k) {
    const int64_t x0 = bits() % w, y0 = bits() % h;
    const int64_t pw = 1 + bits() % 12, ph = 1 + bits() % 12;
    const uint8_t label = static_cast<uint8_t>(1 + bits() % 9 * 25);
    for (int64_t y = y0; y < std::min(h, y0 + ph); ++y)
      for (int64_t x = x0; x < std::min(w, x0 + pw); ++x)
        if (bits() % 3)
          labels[y * w + x] = label;
  }
  scratch_dir work;
  const std::string in = work.file("labels.png");
  write_file(in, label_png(w, h, labels));
  const std::string sides = "1,2,3,4,5,7,8,16,64";
  for (const char* grid : {"all", "corner", "shape", "lattice:2"}) {
    SCOPED_TRACE(grid);
    const bool spread = grid[0] == 'a' || grid[0] == 'l';
    const run_result r = count({"--labels", "--long", "-s", sides, "-g", grid,
                                "-i", in, "-j", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::vector<std::string>> rows = csv_rows(r.out);
    std::set<int> present(labels.begin(), labels.end());
    present.erase(0);
    ASSERT_EQ(rows.size(), present.size() * 9);
    size_t k = 0;
    for (int label : present) {
      image_ptr alone = solid_rgb(w, h, 255, 255, 255);
      for (int64_t i = 0; i < w * h; ++i)
        if (labels[i] == label)
          memset(alone->pixels + 3 * i, 0, 3);
      const run_result one = count({"-s", sides, "-g", grid, "-i",
                                    save(alone.get(), work, "alone.png")});
      std::istringstream table(one.out);
      std::string line;
      std::getline(table, line);
      for (; std::getline(table, line); ++k) {
        const std::vector<std::string>& f = rows[k];
        ASSERT_EQ(f.size(), spread ? 6u : 4u);
        EXPECT_EQ(f[1], std::to_string(label));
        std::string joined = f[2] + " " + f[3];
        if (spread)
          joined += " " + f[4] + " " + f[5];
        EXPECT_EQ(joined, line) << "label " << label;
      }
    }
  }
}

TEST(CountObjects, LabelsAreOneChannelOfUnsignedIntegers) {
  scratch_dir work;
  const std::string colour = save(solid_rgb(3, 2, 0, 9, 0).get(), work);
  expect_run(count({"--labels", "-i", colour}), 1, "",
             error_line("labels must be one channel of unsigned integers: " +
                        colour + " has 3 channels of uint8"));
  // 16 bits a sample: labels 257 and 1 apart, in a grey PNG of 3 x 1.
  const std::string deep = work.file("deep.png");
  write_file(deep, png_file({3, 1, 16, 0, 0},
                            std::string("\0\0\1\1\1\0\0", 7)));
  expect_run(count({"--labels", "--long", "-s", "1", "-i", deep}), 0,
             "picture,label,side,count,mean,sd\n" + deep + ",1,1,1,1,0\n" +
                 deep + ",257,1,1,1,0\n",
             "");
  expect_run(count({"--labels", "-t", "otsu", "-i", deep}), 1, "",
             error_line("--labels takes the samples as they are: -e, -t, "
                        "--foreground and -a do not apply"));
}

// ---------------------------------------------------------------------------
// The manual page, the README, the bash completion and the install rules.

const std::string source_dir = GRIDMERE_SOURCE_DIR;

TEST(CountDocuments, ManualAndReadmeNameEveryOption) {
  const std::string manual = read_file(source_dir + "/doc/gridmere-count.1");
  const std::string readme = read_file(source_dir + "/README.md");
  ASSERT_EQ(usage_options(usage_text).size(), 31u);
  for (const usage_option& o : usage_options(usage_text)) {
    SCOPED_TRACE(o.long_name);
    if (o.short_name.empty())  // alone, with its argument or without
      EXPECT_TRUE(manual.find(".BI " + roff(o.long_name) + " ") !=
                      std::string::npos ||
                  manual.find(".B " + roff(o.long_name) + " ") !=
                      std::string::npos ||
                  manual.find(".B " + roff(o.long_name) + "\n") !=
                      std::string::npos);
    else
      EXPECT_NE(manual.find(".BR " + roff(o.short_name) + " \", \" " +
                            roff(o.long_name)),
                std::string::npos);
  }
  // The options with no short name.
  for (const char* o : {"--foreground", "--stack", "--tile", "--stream"})
    EXPECT_NE(manual.find(".B " + roff(o)), std::string::npos) << o;
  // The README holds the usage text's option lines as they are.
  std::istringstream lines(usage_text);
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line))
    EXPECT_NE(readme.find(line + "\n"), std::string::npos) << line;
}

TEST(CountDocuments, ReadmeShowsWhatThePerObjectRunPrints) {
  const std::string readme = read_file(source_dir + "/README.md");
  const std::string command =
      "gridmere-count --objects -r 1 -R 5 -i examples/several-shapes.png";
  const size_t at = readme.find("```sh\n" + command + "\n```\n\n```\n");
  ASSERT_NE(at, std::string::npos);
  const size_t start = readme.find("```\n\n```\n", at) + 9;
  const std::string shown =
      readme.substr(start, readme.find("```\n", start) - start);
  run_options in_source;
  in_source.dir = source_dir;
  expect_run(count({"--objects", "-r", "1", "-R", "5", "-i",
                    "examples/several-shapes.png"},
                   in_source),
             0, shown, "");
  // With sides alone, the diagonal line falls apart into its 256 pixels.
  const run_result sides = count(
      {"-O", "--connectivity", "4", "--long", "-s", "1", "-i",
       "examples/several-shapes.png"},
      in_source);
  EXPECT_EQ(std::count(sides.out.begin(), sides.out.end(), '\n'),
            1 + 256 + 4);
}

TEST(CountDocuments, ManualFormatsWithoutWarnings) {
  if (!have_command("man"))
    GTEST_SKIP() << "man is not installed";
  const run_result r = man_page(source_dir + "/doc/gridmere-count.1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("EXIT STATUS"), std::string::npos);
}

// Completing the last of words in bash with the completion loaded.
run_result completing(const std::string& dir, const std::string& words) {
  run_options in_dir;
  in_dir.dir = dir;
  in_dir.env = {{"LC_ALL", "C"}};
  const std::string script =
      "source '" + source_dir + "/completion/gridmere-count' || exit 1\n"
      "complete -p gridmere-count\n"
      "set -- " + words + "\n"
      "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _gridmere_count\n"
      "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  return bash(script, {}, in_dir);
}

TEST(CountDocuments, CompletionOffersWhatEachPlaceTakes) {
  scratch_dir scratch;
  for (const char* file : {"leaf.png", "notes.txt", "cells.TIF", "photo.jpg"})
    write_file(scratch.file(file), "");
  std::filesystem::create_directory(scratch.file("scans"));
  const std::string registered = "complete -F _gridmere_count gridmere-count\n";
  struct {
    std::string words;
    std::string offered;
  } cases[] = {
      {"gridmere-count -i ''", "cells.TIF\nleaf.png\nphoto.jpg\nscans\n"},
      {"gridmere-count -t ''", "otsu\npercentile:\n"},
      {"gridmere-count --foreground l", "light\n"},
      {"gridmere-count --stac", "--stack\n"},
      {"gridmere-count --st", "--stack\n--stream\n--start-radius\n"},
      {"gridmere-count --files-from ''", "\n"},  // bash's own files
      {"gridmere-count --grid = c", "corner\n"},
      {"gridmere-count -g ''", "all\ncorner\nshape\nlattice:\n"},
      {"gridmere-count -s g", "geometric:\n"},
      {"gridmere-count -m ''", "\\#ffffff\n"},
      {"gridmere-count --lac", "--lacunarity\n"},
      {"gridmere-count -z ''", "dbc\nsdbc\n"},
      {"gridmere-count --levels ''", "auto\n"},
      {"gridmere-count -j ''", "\n"},
      {"gridmere-count --connectivity ''", "4\n8\n6\n18\n26\n"},
      {"gridmere-count --start-radius ''", "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    const run_result r = completing(scratch.path(), c.words);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, registered + c.offered);
  }
  const run_result all = completing(scratch.path(), "gridmere-count -");
  std::set<std::string> offered, expected;
  std::istringstream lines(all.out.substr(registered.size()));
  for (std::string line; std::getline(lines, line);)
    offered.insert(line);
  for (const usage_option& o : usage_options(usage_text)) {
    if (!o.short_name.empty())
      expected.insert(o.short_name);
    expected.insert(o.long_name);
  }
  EXPECT_EQ(offered, expected);
}

TEST(CountDocuments, InstallPutsProgramManualAndCompletionUnderThePrefix) {
  scratch_dir prefix;
  const run_result r = install_to(prefix.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(prefix.file("share/man/man1/gridmere-count.1")),
            read_file(source_dir + "/doc/gridmere-count.1"));
  EXPECT_EQ(read_file(prefix.file(
                "share/bash-completion/completions/gridmere-count")),
            read_file(source_dir + "/completion/gridmere-count"));
  const run_result installed =
      run_as(prefix.file("bin/gridmere-count"), "gridmere-count",
             {"-g", "corner", "-s", "256,512", "-i",
              source_dir + "/examples/sierpinski-triangle.png"});
  expect_run(installed, 0, "side count\n256 3\n512 1\n", "");
}

}  // namespace
namespace {

// ---------------------------------------------------------------------------
// --partial and --merge: tiles counted apart and merged give the whole
// table byte for byte; mismatched partials are refused by name.

TEST(CountPartials, TilesMergedPrintTheWholeTable) {
  scratch_dir work;
  image_ptr rgb = solid_rgb(61, 47, 255, 255, 255);
  std::mt19937 bits(7);
  for (int64_t i = 0; i < 61 * 47; ++i)
    if (bits() % 9 == 0)
      std::fill_n(rgb->pixels + 3 * i, 3, 0);
  const std::string in = save(rgb.get(), work);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-l"}, {"-g", "corner", "-e"},
        {"-g", "lattice:3", "-s", "2,5,9"}, {"-t", "128", "-l"}}) {
    std::vector<std::string> whole = options;
    whole.insert(whole.end(), {"-i", in});
    const run_result want = count(whole);
    ASSERT_EQ(want.status, 0) << want.err;
    std::vector<std::string> merge = {"--merge"};
    for (const char* tile : {"0,0,20,30", "20,0,41,30", "0,30,61,17"}) {
      std::vector<std::string> words = whole;
      const std::string part = work.file(std::string("part.") + tile);
      words.insert(words.end(), {"--partial", part, "--tile", tile});
      // The rule's notes as the whole run prints them.
      expect_run(count(words), 0, "", want.err);
      merge.push_back(part);
    }
    expect_run(count(merge), 0, want.out, "");
    // The top row's two tiles as one partial, merged with the bottom.
    const std::string top = work.file("part.top");
    expect_run(count({"--merge", merge[1], merge[2], "-p", top}), 0, "", "");
    expect_run(count({"--merge", top, merge[3]}), 0, want.out, "");
  }
}

TEST(CountPartials, MismatchedPartialsAreRefused) {
  scratch_dir work;
  const std::string in = save(solid_rgb(10, 8, 0, 0, 0).get(), work);
  const std::string a = work.file("a"), b = work.file("b"), c = work.file("c");
  expect_run(count({"-i", in, "-p", a, "--tile", "0,0,5,8"}), 0, "", "");
  expect_run(count({"-i", in, "-p", b, "--tile", "3,0,5,8"}), 0, "", "");
  expect_run(count({"-i", in, "-p", c, "--tile", "5,0,5,8", "-s", "1,2"}), 0, "", "");
  expect_run(count({"--merge", a, b}), 1, "",
             error_line(b + ": its tile 5x8 at 3,0 overlaps " + a +
                        "'s, 5x8 at 0,0"));
  expect_run(count({"--merge", a, c}), 1, "",
             error_line(c + ": other sides than " + a + "'s"));
  expect_run(count({"--merge", a}), 1, "",
             error_line("tiles missing: 40 pixels of the 10x8 picture are in "
                        "no partial"));
  expect_run(count({"--merge", in}), 1, "",
             error_line(in + ": not a partial count"));
  expect_run(count({"--merge"}), 1, "", error_line("no partials to merge"));
  expect_run(count({"--merge", a, "-p", c}), 0, "", "");
  expect_run(count({"--merge", a, "--tile", "0,0,5,8"}), 1, "",
             error_line("--merge takes no --tile"));
  // The partials hold their sides, grid and foreground: an option that
  // would change them is refused, not silently ignored.
  for (const auto& [word, name] : std::vector<std::pair<
           std::vector<std::string>, std::string>>{
           {{"-g", "corner"}, "grid"},
           {{"-s", "2,4"}, "sides"},
           {{"-l"}, "lacunarity"},
           {{"-e"}, "edge"},
           {{"-m", "#000"}, "mask-colour"},
           {{"-t", "otsu"}, "threshold"},
           {{"--surface", "dbc"}, "surface"},
           {{"--objects"}, "objects"},
           {{"-a"}, "alpha"},
           {{"--auto"}, "auto"},
           {{"-r", "0"}, "start-radius"}}) {
    std::vector<std::string> words = word;
    words.insert(words.begin(), "--merge");
    words.push_back(a);
    words.push_back(b);
    expect_run(count(words), 1, "",
               error_line("--merge takes the partials as they were counted: "
                          "no --" + name));
  }
  expect_run(count({"--merge", "-j", "2", a, "-p", c}), 0, "", "");
  expect_run(count({"-i", in, "--tile", "0,0,5,8"}), 1, "",
             error_line("--tile goes with --partial"));
  expect_run(count({"-i", in, "-p", a, "--tile", "6,0,5,8"}), 1, "",
             error_line("the tile 6,0,5,8 is not within the 10x8 picture"));
  expect_run(count({"-i", in, "-p", a, "-g", "shape"}), 1, "",
             error_line("the shape grid cannot be counted in tiles: its "
                        "origin is the whole picture's first foreground "
                        "pixel"));
}

TEST(CountPartials, ThePartialIsOfOnePictureAndTheMergesWordsArePartials) {
  scratch_dir work;
  const std::string in = save(solid_rgb(10, 8, 0, 0, 0).get(), work);
  const std::string a = work.file("a"), b = work.file("b");
  // A picture after the options is the one -i names.
  expect_run(count({"-i", in, "-p", a, "--tile", "0,0,5,8"}), 0, "", "");
  expect_run(count({"-p", b, "--tile", "0,0,5,8", in}), 0, "", "");
  EXPECT_EQ(read_file(b), read_file(a));
  const std::string once = "--partial counts a tile of one picture";
  expect_run(count({"-i", in, "-p", a, in}), 1, "", error_line(once));
  expect_run(count({"-p", a, "--files-from", "-", in}), 1, "",
             error_line(once));
  const std::string no_batch =
      "--partial writes a tile's counts, not --csv or --long";
  expect_run(count({"--csv", "-p", a, in}), 1, "", error_line(no_batch));
  expect_run(count({"--long", "-p", a, in}), 1, "", error_line(no_batch));
  const std::string partials =
      "--merge reads partials, not --input or --files-from";
  expect_run(count({"--merge", "-i", in, a}), 1, "", error_line(partials));
  expect_run(count({"--merge", "--files-from", "-", a}), 1, "",
             error_line(partials));
  expect_run(count({"--merge", "--csv", a}), 1, "",
             error_line("--merge prints one table, not --csv or --long"));
}

}  // namespace
