// End-to-end runs of the built gridmere. Every case starts the program with
// its words and compares standard output, standard error and the exit
// status byte for byte; the overlay cases also read back the files it left.
// Pictures are made here and stored with the core's writer; written files
// are decoded by libpng's own high-level reader, never by gridmere's.

#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "util/image.h"
#include "levels/overlay.h"
#include "png/png_io.h"
#include "test_support.h"

namespace {

const std::string usage_text =
    "usage: gridmere [options]\n"
    "where options include:\n"
    "  -? --help              show this help\n"
    "  -V --version           print program version\n"
    "  -i --input in.png      source image (required)\n"
    "  -o --output out.png    output images (out.00.png out.01.png etc)\n"
    "  -e --edge              detect edges\n"
    "  -E --no-edge           don't detect edges (default)\n"
    "  -r --start-radius n    regression start is 2^n pixels (default 1)\n"
    "  -R --end-radius n      regression end is 2^n pixels (default 3)\n"
    "  -m --mask-colour c     background RGB (#rgb or #rrggbb in hex)\n"
    "  -b --box-colour c      draw boxes RGBA (#rgba or #rrggbbaa in hex)\n"
    "  -B --border-colour c   box border RGBA (#rgba or #rrggbbaa in hex)\n"
    "  -v --verbose           output table of box size with counts\n";

const std::string version_line = "gridmere 0.2 by the gridmere developers\n";

const std::string extra_arguments =
    "gridmere: error: extra arguments supplied\n";
const std::string radii_order =
    "gridmere: error: start radius must be less than end radius\n";
const std::string no_input = "gridmere: error: no input file given\n";
const std::string unreadable = "gridmere: error: couldn't read input\n";

std::string bad_colour(const std::string& text) {
  return "gridmere: error: bad colour: '" + text + "'\n";
}

run_result gridmere(const std::vector<std::string>& words,
                    const run_options& options = {}) {
  return run_as(GRIDMERE_PROGRAM, "gridmere", words, options);
}

// ---------------------------------------------------------------------------
// Pictures made in code.

// Where a picture's pixel lies and what colour it has.
using colour_rule = std::function<void(int64_t x, int64_t y, uint8_t rgb[3])>;

image_ptr paint(int64_t width, int64_t height, const colour_rule& rule) {
  image_ptr im = image_new(width, height, 3);
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x)
      rule(x, y, im->pixels + (y * width + x) * 3);
  return im;
}

// Black shape on white: the foreground under the default mask colour.
image_ptr shape(int64_t width, int64_t height,
                const std::function<bool(int64_t, int64_t)>& inside) {
  return paint(width, height, [&](int64_t x, int64_t y, uint8_t rgb[3]) {
    const uint8_t v = inside(x, y) ? 0 : 255;
    rgb[0] = rgb[1] = rgb[2] = v;
  });
}

// The pictures the result cases measure, by name.
image_ptr make_picture(const std::string& name) {
  if (name == "full16")
    return solid_rgb(16, 16, 0, 0, 0);
  if (name == "white16")
    return solid_rgb(16, 16, 255, 255, 255);
  if (name == "black4")
    return solid_rgb(4, 4, 0, 0, 0);
  if (name == "black1")
    return solid_rgb(1, 1, 0, 0, 0);
  if (name == "white1")
    return solid_rgb(1, 1, 255, 255, 255);
  if (name == "black3x5")
    return solid_rgb(3, 5, 0, 0, 0);
  if (name == "dot16")
    return shape(16, 16, [](int64_t x, int64_t y) { return x == 5 && y == 2; });
  if (name == "line16")
    return shape(16, 16, [](int64_t, int64_t y) { return y == 7; });
  if (name == "square16")
    return shape(16, 16, [](int64_t x, int64_t y) {
      return x >= 4 && x < 12 && y >= 4 && y < 12;
    });
  if (name == "triangle32")
    return shape(32, 32, [](int64_t x, int64_t y) { return x <= y; });
  if (name == "line_on_grey16")
    return paint(16, 16, [](int64_t, int64_t y, uint8_t rgb[3]) {
      rgb[0] = rgb[1] = rgb[2] = y == 7 ? 0 : 0x88;
    });
  ADD_FAILURE() << "no picture " << name;
  return solid_rgb(1, 1, 0, 0, 0);
}

void save(const image* im, const std::string& path) {
  ASSERT_EQ(write_png(im, path.c_str()), 0) << path;
}

// ---------------------------------------------------------------------------
// An independent decoder: libpng's png_read_png with the transformations
// that give 8-bit RGB of the stored colours.

struct rgb_picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 3, rows top to bottom
};

// Nothing with a destructor lives in this frame across the libpng calls.
bool decode_rgb(const char* path, rgb_picture* out) {
  FILE* file = fopen(path, "rb");
  if (!file)
    return false;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_read_png(png, info,
               PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_STRIP_16 |
                   PNG_TRANSFORM_GRAY_TO_RGB | PNG_TRANSFORM_STRIP_ALPHA,
               nullptr);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const bool rgb = png_get_channels(png, info) == 3 &&
                   png_get_bit_depth(png, info) == 8;
  png_bytepp rows = png_get_rows(png, info);
  if (rgb) {
    out->width = width;
    out->height = height;
    out->pixels.resize(size_t{width} * height * 3);
    for (png_uint_32 y = 0; y < height; ++y)
      std::copy(rows[y], rows[y] + size_t{width} * 3,
                out->pixels.begin() + size_t{y} * width * 3);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  fclose(file);
  return rgb;
}

rgb_picture decoded(const std::string& path) {
  rgb_picture p;
  EXPECT_TRUE(decode_rgb(path.c_str(), &p)) << path;
  return p;
}

rgb_picture as_rgb(const image* im) {
  rgb_picture p;
  p.width = static_cast<uint32_t>(im->width);
  p.height = static_cast<uint32_t>(im->height);
  p.pixels.assign(im->pixels, im->pixels + im->width * im->height * 3);
  return p;
}

void expect_same_picture(const rgb_picture& got, const rgb_picture& want) {
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  for (size_t i = 0; i < want.pixels.size(); ++i) {
    const size_t pixel = i / 3;
    ASSERT_EQ(got.pixels[i], want.pixels[i])
        << "at x " << pixel % want.width << ", y " << pixel / want.width
        << ", channel " << i % 3;
  }
}

// ---------------------------------------------------------------------------
// The drawing rule of the overlays, written out from scratch.

// Foreground of an RGB picture against a background colour.
std::vector<bool> foreground(const image* in, const uint8_t bg[3]) {
  std::vector<bool> fg(in->width * in->height);
  for (int64_t i = 0; i < in->width * in->height; ++i) {
    const uint8_t* p = in->pixels + 3 * i;
    fg[i] = !(p[0] == bg[0] && p[1] == bg[1] && p[2] == bg[2]);
  }
  return fg;
}

// The outline: foreground pixels with a background side neighbour inside
// the picture.
std::vector<bool> outline(const std::vector<bool>& fg, int64_t w, int64_t h) {
  std::vector<bool> edge(fg.size());
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      auto background = [&](int64_t a, int64_t b) {
        return a >= 0 && a < w && b >= 0 && b < h && !fg[b * w + a];
      };
      edge[y * w + x] = fg[y * w + x] &&
                        (background(x, y - 1) || background(x - 1, y) ||
                         background(x + 1, y) || background(x, y + 1));
    }
  return edge;
}

// The overlay of one level: each pixel of a box that holds a foreground
// pixel is blended with the box colour, or on the box's rim with the border
// colour; every other pixel is the input's.
rgb_picture expected_overlay(const image* in, const std::vector<bool>& fg,
                             int level, const uint8_t box[4],
                             const uint8_t border[4]) {
  const int64_t w = in->width, h = in->height, c = int64_t{1} << level;
  std::set<std::pair<int64_t, int64_t>> occupied;
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x)
      if (fg[y * w + x])
        occupied.insert({x / c, y / c});
  rgb_picture out = as_rgb(in);
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      if (!occupied.count({x / c, y / c}))
        continue;
      const bool rim = x % c == 0 || (x + 1) % c == 0 || y % c == 0 ||
                       (y + 1) % c == 0;
      const uint8_t* colour = rim ? border : box;
      const unsigned a = colour[3];
      uint8_t* p = out.pixels.data() + (y * w + x) * 3;
      for (int k = 0; k < 3; ++k)
        p[k] = static_cast<uint8_t>((colour[k] * a + p[k] * (255 - a)) / 255);
    }
  return out;
}

// ---------------------------------------------------------------------------
// Runs that end before any picture is read: scanning, its checks, help,
// version, and a missing or unreadable input.

class EarlyEnding : public ::testing::TestWithParam<early_case> {};

TEST_P(EarlyEnding, PrintsOnlyOnStandardError) {
  expect_early_ending(GRIDMERE_PROGRAM, "gridmere", GetParam());
}

const early_case early_cases[] = {
    // Help and the scanner's diagnostics, each followed by the usage text:
    // help ends with status 0, a refused word with 1.
    {"Help", {"-?"}, 0, usage_text},
    {"HelpLong", {"--help"}, 0, usage_text},
    {"HelpAbbreviated", {"--he"}, 0, usage_text},
    {"InvalidOption", {"-x"}, 1,
     "gridmere: invalid option -- 'x'\n" + usage_text},
    {"UnrecognizedLongOption", {"--bogus"}, 1,
     "gridmere: unrecognized option '--bogus'\n" + usage_text},
    {"MissingArgumentAsLastWord", {"-v", "-i"}, 1,
     "gridmere: option requires an argument -- 'i'\n" + usage_text},
    {"MissingArgumentOfLongOption", {"--input"}, 1,
     "gridmere: option '--input' requires an argument\n" + usage_text},
    {"MissingArgumentOfAbbreviation", {"--inp"}, 1,
     "gridmere: option '--input' requires an argument\n" + usage_text},
    {"ArgumentToOptionWithoutOne", {"--edge=1"}, 1,
     "gridmere: option '--edge' doesn't allow an argument\n" + usage_text},
    {"AmbiguousAbbreviation", {"--ver"}, 1,
     "gridmere: option '--ver' is ambiguous; possibilities: '--verbose' "
     "'--version'\n" +
         usage_text},
    // The scanner's diagnostics show the word with its control characters
    // escaped, in the C library's own wording.
    {"UnrecognizedOptionShownEscaped", {"--bo\ngridmere: error: x"}, 1,
     "gridmere: unrecognized option '--bo\\ngridmere: error: x'\n" +
         usage_text},
    {"InvalidOptionShownEscaped", {"-\x1b"}, 1,
     "gridmere: invalid option -- '\\x1b'\n" + usage_text},
    {"EveryScanningErrorIsReported", {"-x", "--edge=1", "-i"}, 1,
     "gridmere: invalid option -- 'x'\n"
     "gridmere: option '--edge' doesn't allow an argument\n"
     "gridmere: option requires an argument -- 'i'\n" +
         usage_text},
    {"Version", {"-V"}, 0, version_line},
    {"VersionLong", {"--version"}, 0, version_line},
    {"VersionAbbreviated", {"--vers"}, 0, version_line},
    {"HelpBeatsVersionAfterIt", {"-?", "-V"}, 0, usage_text},
    {"HelpBeatsVersionBeforeIt", {"-V", "-?"}, 0, usage_text},
    {"HelpNeedsNoInput", {"-?", "-v", "-o", "out"}, 0, usage_text},
    {"VersionNeedsNoInput", {"-V", "-o", "out"}, 0, version_line},

    // Bad colours end the scan at once.
    {"BadMaskColour", {"-m", "#12"}, 1, bad_colour("#12")},
    {"RgbFormForBoxColour", {"--box-colour=#fff"}, 1, bad_colour("#fff")},
    {"RgbaFormForMaskColour", {"--mask-colour", "#ffff"}, 1,
     bad_colour("#ffff")},
    {"BadColourShownAsTyped", {"-B", " #00ff00ff"}, 1,
     bad_colour(" #00ff00ff")},
    {"EmptyColour", {"-b", ""}, 1, bad_colour("")},
    {"BadColourBeatsHelpBefore", {"-?", "-m", "#12"}, 1, bad_colour("#12")},
    {"BadColourBeatsHelpAfter", {"-m", "#12", "-?"}, 1, bad_colour("#12")},
    {"BadColourBeatsVersionBefore", {"-V", "-b", "#12"}, 1, bad_colour("#12")},
    {"BadColourBeatsVersionAfter", {"-b", "#12", "-V"}, 1, bad_colour("#12")},
    {"BadColourBeatsExtraWordBefore", {"word", "-B", "#12"}, 1,
     bad_colour("#12")},
    {"BadColourBeatsExtraWordAfter", {"-B", "#12", "word"}, 1,
     bad_colour("#12")},
    {"BadColourBeatsRadiiBefore", {"-r", "3", "-m", "#12"}, 1,
     bad_colour("#12")},
    {"BadColourBeatsRadiiAfter", {"-m", "#12", "-r", "3"}, 1,
     bad_colour("#12")},
    {"BadColourBeatsEarlierScanningError", {"-x", "-m", "#12"}, 1,
     "gridmere: invalid option -- 'x'\n" + bad_colour("#12")},
    {"BadColourStopsTheScan", {"-m", "#12", "-x"}, 1, bad_colour("#12")},
    {"ValidColourThenBadOne", {"-m", "#000", "-m", "#00g"}, 1,
     bad_colour("#00g")},
    {"TwoBadColoursNameTheFirst", {"-m", "#1", "-b", "#2"}, 1,
     bad_colour("#1")},

    // A colour is echoed with its control characters escaped, so that the
    // failure stays one line and cannot forge another; the rest as typed.
    {"BadColourWithLineBreakStaysOneLine",
     {"-m", "#ff\ngridmere: error: injected"}, 1,
     bad_colour("#ff\\ngridmere: error: injected")},
    {"BadColourControlCharactersEscaped",
     {"-b", "\x1b[31m#f\t\r\x7f\x01"}, 1,
     bad_colour("\\x1b[31m#f\\t\\r\\x7f\\x01")},
    {"BadColourUtf8AndBackslashAsTyped", {"-B", "#f\xc3\xa9\\n"}, 1,
     bad_colour("#f\xc3\xa9\\n")},

    // Left-over words.
    {"ExtraWord", {"word"}, 1, extra_arguments},
    {"ExtraWordBeatsHelpAfter", {"-?", "word"}, 1, extra_arguments},
    {"ExtraWordBeatsHelpBefore", {"word", "-?"}, 1, extra_arguments},
    {"ExtraWordBeatsVersion", {"-V", "word"}, 1, extra_arguments},
    {"ExtraWordBeatsUsageAfterScanningError", {"-x", "word"}, 1,
     "gridmere: invalid option -- 'x'\n" + extra_arguments},
    {"ExtraWordBeatsRadii", {"-r", "3", "word"}, 1, extra_arguments},
    {"BarePictureName", {"in.png"}, 1, extra_arguments},
    {"BarePictureNameAfterOptions", {"-v", "in.png"}, 1, extra_arguments},
    {"BarePictureNameBeforeOptions", {"in.png", "-v"}, 1, extra_arguments},
    {"WordAfterDoubleDash", {"--", "word"}, 1, extra_arguments},
    {"OptionAfterDoubleDashIsAWord", {"-v", "--", "-v"}, 1, extra_arguments},
    {"DoubleDashAloneLeavesNothingOver", {"-v", "--"}, 1, no_input},
    {"PermutedWordsStillLeftOver", {"-v", "word", "-e"}, 1, extra_arguments},
    {"PermutationScansOptionsAfterWord", {"word", "-m", "#12"}, 1,
     bad_colour("#12")},
    {"PermutationReportsOptionsAfterWord", {"word", "-x"}, 1,
     "gridmere: invalid option -- 'x'\n" + extra_arguments},
    {"PosixlyCorrectStopsAtWord", {"word", "-v"}, 1, extra_arguments, true},
    {"PosixlyCorrectNeverSeesLaterColour", {"word", "-m", "#12"}, 1,
     extra_arguments, true},
    {"PosixlyCorrectNeverSeesLaterOption", {"word", "-x"}, 1, extra_arguments,
     true},
    {"PosixlyCorrectScansOptionsBeforeWord", {"-x", "word"}, 1,
     "gridmere: invalid option -- 'x'\n" + extra_arguments, true},

    // The order of the radii.
    {"StartRadiusEqualToDefaultEnd", {"-r", "3"}, 1, radii_order},
    {"EqualRadii", {"-r", "2", "-R", "2"}, 1, radii_order},
    {"EndRadiusBelowDefaultStart", {"-R", "0"}, 1, radii_order},
    {"EndRadiusWithoutDigitsIsZero", {"--end-radius=abc"}, 1, radii_order},
    {"RadiusTrailingTextIgnored", {"-r", "3x"}, 1, radii_order},
    {"LastRadiusWins", {"-R", "9", "-R", "1"}, 1, radii_order},
    {"RadiiBeatHelpAfter", {"-r", "3", "-?"}, 1, radii_order},
    {"RadiiBeatHelpBefore", {"-?", "-R", "0"}, 1, radii_order},
    {"RadiiBeatVersion", {"-V", "-r", "3"}, 1, radii_order},
    {"HugeRadiiCompareSigned", {"-r", "2147483647", "-R", "-2147483648"}, 1,
     radii_order},

    // Scanning passes; the input is missing or unreadable.
    {"NoArguments", {}, 1, no_input},
    {"NoInputWithOtherOptions", {"-v", "-e", "-o", "out"}, 1, no_input},
    {"NegativeStartRadiusPassesScanning", {"-r", "-1"}, 1, no_input},
    {"StartRadiusWithoutDigitsIsZero", {"-r", "abc"}, 1, no_input},
    {"MissingFile", {"-i", "missing.png"}, 1, unreadable},
    {"EmptyInputName", {"-i", ""}, 1, unreadable},
    {"InputArgumentMayBeginWithDash", {"-i", "-v"}, 1, unreadable},
    {"EmptyFile", {"-i", "/dev/null"}, 1, unreadable},
    {"TextFile", {"--input=" + test_data("pngsuite/PngSuite.README")}, 1,
     unreadable},
    {"Folder", {"-i", "."}, 1, unreadable},
};

INSTANTIATE_TEST_SUITE_P(
    Cli, EarlyEnding, ::testing::ValuesIn(early_cases), case_name);

// ---------------------------------------------------------------------------
// Runs on a picture: the table, the dimension, and the fit's range.

struct result_case {
  const char* name;
  const char* picture;             // a name of make_picture
  std::vector<std::string> words;  // "{in}" stands for the picture's path
  int status;
  std::string out;
  std::string err;
};

// Names the case in test reports, instead of its bytes.
void PrintTo(const result_case& c, std::ostream* os) { *os << c.name; }

class Result : public ::testing::TestWithParam<result_case> {};

std::string radii_misfit(const char* start, const char* end, int last) {
  return std::string("gridmere: error: radii ") + start + " to " + end +
         " do not fit levels 0 to " + std::to_string(last) +
         " of this picture\n";
}

TEST_P(Result, MatchesCountsOfPicture) {
  const result_case& c = GetParam();
  scratch_dir work;
  const std::string path = work.file("in.png");
  save(make_picture(c.picture).get(), path);
  std::vector<std::string> words;
  for (std::string w : c.words) {
    const size_t at = w.find("{in}");
    if (at != std::string::npos)
      w.replace(at, 4, path);
    words.push_back(w);
  }
  expect_run(gridmere(words), c.status, c.out, c.err);
  EXPECT_EQ(files_in(work.path()), std::set<std::string>{"in.png"});
}

const result_case result_cases[] = {
    // The table: one "level count" line per level, level 0 first.
    {"TableOfFullSquare", "full16", {"-v", "-i", "{in}"}, 0,
     "0 256\n1 64\n2 16\n3 4\n4 1\n", ""},
    {"TableOfSingleDot", "dot16", {"-i", "{in}", "-v"}, 0,
     "0 1\n1 1\n2 1\n3 1\n4 1\n", ""},
    {"TableOfEmptyPicture", "white16", {"-vi{in}"}, 0,
     "0 0\n1 0\n2 0\n3 0\n4 0\n", ""},
    {"TableOfForegroundPixel", "black1", {"-v", "-i", "{in}"}, 0, "0 1\n", ""},
    {"TableOfBackgroundPixel", "white1", {"-v", "-i", "{in}"}, 0, "0 0\n", ""},
    {"TableOfPaddedPicture", "black3x5", {"-v", "-i", "{in}"}, 0,
     "0 15\n1 6\n2 2\n3 1\n", ""},
    {"TableOfSquare", "square16", {"--verbose", "--input", "{in}"}, 0,
     "0 64\n1 16\n2 4\n3 4\n4 1\n", ""},
    {"VerbAbbreviatesVerbose", "square16", {"--verb", "--inp={in}"}, 0,
     "0 64\n1 16\n2 4\n3 4\n4 1\n", ""},

    // The dimension, "%g" of the fitted slope over levels 1 to 3.
    {"DimensionOfFullSquare", "full16", {"-i", "{in}"}, 0, "2\n", ""},
    {"DimensionOfLine", "line16", {"-i", "{in}"}, 0, "1\n", ""},
    {"DimensionOfDot", "dot16", {"-i", "{in}"}, 0, "0\n", ""},
    {"DimensionOfEmptyPictureIsNan", "white16", {"-i", "{in}"}, 0, "nan\n",
     ""},
    {"DimensionOfTriangle", "triangle32", {"-i", "{in}"}, 0, "1.88277\n", ""},
    {"DimensionOfSquare", "square16", {"-i", "{in}"}, 0, "1\n", ""},

    // Edge detection reduces the foreground to its outline.
    {"EdgeOfSquare", "square16", {"-e", "-i", "{in}"}, 0, "0.792481\n", ""},
    {"EdgeLong", "square16", {"--edge", "-i", "{in}"}, 0, "0.792481\n", ""},
    {"EdgeTableOfSquare", "square16", {"-e", "-v", "-i", "{in}"}, 0,
     "0 28\n1 12\n2 4\n3 4\n4 1\n", ""},
    {"NoEdgeAfterEdge", "square16", {"-e", "-E", "-i", "{in}"}, 0, "1\n", ""},
    {"EdgeAfterNoEdge", "square16", {"-E", "-e", "-i", "{in}"}, 0,
     "0.792481\n", ""},
    {"NoAbbreviatesNoEdge", "square16", {"-e", "--no", "-i", "{in}"}, 0,
     "1\n", ""},
    {"EdgeOfFullPictureIsEmpty", "full16", {"-e", "-i", "{in}"}, 0, "nan\n",
     ""},

    // The mask colour decides the foreground.
    {"GreyIsForegroundOnWhite", "line_on_grey16", {"-i", "{in}"}, 0, "2\n",
     ""},
    {"ShortMaskColour", "line_on_grey16", {"-m", "#888", "-i", "{in}"}, 0,
     "1\n", ""},
    {"LongMaskColour", "line_on_grey16",
     {"--mask-colour=#888888", "-i", "{in}"}, 0, "1\n", ""},
    {"LastMaskColourWins", "line_on_grey16",
     {"-m", "#888", "-m", "#fff", "-i", "{in}"}, 0, "2\n", ""},
    {"BlackMaskEmptiesBlackPicture", "full16", {"-m", "#000", "-i", "{in}"}, 0,
     "nan\n", ""},

    // The radii choose the levels of the fit.
    {"FitOverLevelsZeroToFour", "triangle32",
     {"-r", "0", "-R", "4", "-i", "{in}"}, 0, "1.86844\n", ""},
    {"LongRadii", "triangle32",
     {"--start-radius=0", "--end-radius", "4", "-i", "{in}"}, 0, "1.86844\n",
     ""},
    {"RadiusArgumentsAsAtoiReadsThem", "triangle32",
     {"-r", "abc", "-R", " +4xyz", "-i", "{in}"}, 0, "1.86844\n", ""},
    {"EndRadiusAtCoarsestLevel", "triangle32",
     {"-r", "2", "-R", "5", "-i", "{in}"}, 0, "1.72467\n", ""},
    {"EndRadiusAtCoarsestLevelOfSmallPicture", "black4",
     {"-r", "0", "-R", "2", "-i", "{in}"}, 0, "2\n", ""},
    {"EndRadiusBeyondCoarsestLevel", "triangle32", {"-R", "6", "-i", "{in}"}, 1,
     "", radii_misfit("1", "6", 5)},
    {"NegativeStartRadius", "triangle32", {"-r", "-1", "-i", "{in}"}, 1, "",
     radii_misfit("-1", "3", 5)},
    {"DefaultRadiiMisfitSmallPicture", "black4", {"-i", "{in}"}, 1, "",
     radii_misfit("1", "3", 2)},
    {"ExtremeRadiiMisfit", "black4",
     {"-r", "-2147483648", "-R", "2147483647", "-i", "{in}"}, 1, "",
     radii_misfit("-2147483648", "2147483647", 2)},
    {"DefaultRadiiMisfitOnePixel", "black1", {"-i", "{in}"}, 1, "",
     radii_misfit("1", "3", 0)},
    {"TableIgnoresRadii", "black4", {"-v", "-i", "{in}"}, 0, "0 16\n1 4\n2 1\n",
     ""},
    {"TableIgnoresExtremeRadii", "black4",
     {"-v", "-r", "-2147483648", "-R", "2147483647", "-i", "{in}"}, 0,
     "0 16\n1 4\n2 1\n", ""},
};

INSTANTIATE_TEST_SUITE_P(
    Cli, Result, ::testing::ValuesIn(result_cases), case_name);

// The reader goes on through IEND, so complete image data does not save a
// file that ends early.
TEST(Input, FileEndingBeforeIendCannotBeRead) {
  scratch_dir work;
  save(make_picture("square16").get(), work.file("whole.png"));
  const std::string whole = read_file(work.file("whole.png"));
  write_file(work.file("cut.png"), whole.substr(0, whole.size() - 12));
  expect_run(gridmere({"-v", "-i", work.file("cut.png")}), 1, "",
             "libpng error: Read Error\n" + unreadable);
}

// The invocation name is a word of the command line like any other: every
// message shows it with its control characters escaped.
TEST(InvocationName, ShownEscapedInEveryMessage) {
  const std::string argv0 = "grid\nmere: error: x\x1b[0m";
  const std::string shown = "grid\\nmere: error: x\\x1b[0m";
  auto run = [&](const std::vector<std::string>& words) {
    return run_as(GRIDMERE_PROGRAM, argv0, words);
  };
  expect_run(run({}), 1, "", shown + ": error: no input file given\n");
  expect_run(run({"-m", "#1\n"}), 1, "",
             shown + ": error: bad colour: '#1\\n'\n");
  expect_run(run({"-V"}), 0, "", shown + " 0.2 by the gridmere developers\n");
  const run_result bad = run({"-x"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, shown + ": invalid option -- 'x'\nusage: " + shown +
                         usage_text.substr(15));
  const run_result help = run({"-?"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "usage: " + shown + usage_text.substr(15));
}

// A result that cannot reach standard output (a full disk) must not end
// with status 0: the table and the dimension alike.
TEST(Output, FullStandardOutputIsAnError) {
  for (const char* verbose : {"", "-v"}) {
    SCOPED_TRACE(verbose);
    // Run by its path, the program names itself by that path.
    const run_result r =
        shell("exec \"$1\" $2 -i \"$3\" > /dev/full",
              {GRIDMERE_PROGRAM, verbose, test_data("pngsuite/basn2c08.png")});
    expect_run(r, 1, "",
               std::string(GRIDMERE_PROGRAM) +
                   ": error: failed writing standard output\n");
  }
}

// A 1 x 300000 picture lies in a square of 2^19 pixels a side, 256 GiB of
// mask if it were stored; the pyramid holds only the boxes the picture
// meets, so the run gives its result within the memory of the picture.
// Every pixel is foreground: level n counts ceil(300000 / 2^n) boxes.
class LongThinPicture : public ::testing::TestWithParam<int64_t> {};

TEST_P(LongThinPicture, IsMeasured) {
#if defined(__SANITIZE_ADDRESS__)
  if (GetParam() >= 0)
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space";
#endif
  scratch_dir work;
  save(solid_rgb(1, 300000, 0, 0, 0).get(), work.file("thin.png"));
  run_options options;
  options.address_space_limit = GetParam();
  std::string table;
  for (int level = 0; level <= 19; ++level)
    table += std::to_string(level) + " " +
             std::to_string((300000 + (1 << level) - 1) >> level) + "\n";
  expect_run(gridmere({"-v", "-i", work.file("thin.png")}, options), 0, table,
             "");
  // Counts halving over levels 1 to 3: 150000, 75000, 37500.
  expect_run(gridmere({"-i", work.file("thin.png")}, options), 0, "1\n", "");
}

INSTANTIATE_TEST_SUITE_P(Cli, LongThinPicture,
                         ::testing::Values(int64_t{-1}, int64_t{16} << 30),
                         [](const ::testing::TestParamInfo<int64_t>& info) {
                           return info.param < 0 ? std::string("NoLimit")
                                                 : std::string("Limit16GiB");
                         });

// The table of a picture, counted here by brute force over its pixels on
// the grids of its padded square: level n has boxes of 2^n pixels, and
// the levels go on to the one box that covers the square.
std::string brute_force_table(const std::vector<bool>& fg, int64_t w,
                              int64_t h) {
  int levels = 1;
  while ((int64_t{1} << (levels - 1)) < std::max(w, h))
    ++levels;
  std::string table;
  for (int n = 0; n < levels; ++n) {
    std::set<std::pair<int64_t, int64_t>> boxes;
    for (int64_t y = 0; y < h; ++y)
      for (int64_t x = 0; x < w; ++x)
        if (fg[y * w + x])
          boxes.insert({x >> n, y >> n});
    table += std::to_string(n) + " " + std::to_string(boxes.size()) + "\n";
  }
  return table;
}

struct thin_case {
  const char* name;
  int64_t width;
  int64_t height;
};

void PrintTo(const thin_case& c, std::ostream* os) { *os << c.name; }

class ThinPicture : public ::testing::TestWithParam<thin_case> {};

// Strokes across long thin pictures of odd lengths, with and without edges.
TEST_P(ThinPicture, TableIsThatOfThePaddedSquare) {
  const thin_case& c = GetParam();
  scratch_dir work;
  image_ptr picture = shape(c.width, c.height, [](int64_t x, int64_t y) {
    return (x * 7 + y * 3) % 11 < 4 || (x / 5) % 13 == 0;
  });
  save(picture.get(), work.file("thin.png"));
  const uint8_t white[3] = {255, 255, 255};
  const std::vector<bool> fg = foreground(picture.get(), white);
  expect_run(gridmere({"-v", "-i", work.file("thin.png")}), 0,
             brute_force_table(fg, c.width, c.height), "");
  expect_run(gridmere({"-e", "-v", "-i", work.file("thin.png")}), 0,
             brute_force_table(outline(fg, c.width, c.height), c.width,
                               c.height),
             "");
}

const thin_case thin_cases[] = {
    {"Row1000", 1000, 1},   {"Column1000", 1, 1000}, {"Strip1000x3", 1000, 3},
    {"Strip3x1000", 3, 1000}, {"Row1025", 1025, 1},  {"Strip777x10", 777, 10},
    {"Strip10x513", 10, 513},
};

INSTANTIATE_TEST_SUITE_P(Cli, ThinPicture, ::testing::ValuesIn(thin_cases),
                         case_name);

// ---------------------------------------------------------------------------
// Overlays.

class Overlays : public ::testing::Test {
 protected:
  // The picture goes to its own folder, so that work holds only what the
  // program wrote.
  std::string put(const std::string& picture) {
    const std::string path = pictures_.file(picture + ".png");
    save(make_picture(picture).get(), path);
    return path;
  }

  scratch_dir pictures_;
  scratch_dir work_;
};

TEST_F(Overlays, OneFilePerLevelNamedFromPrefix) {
  const std::string in = put("black3x5");
  expect_run(gridmere({"-v", "-i", in, "-o", work_.file("P")}), 0,
             "0 15\n1 6\n2 2\n3 1\n", "");
  EXPECT_EQ(files_in(work_.path()),
            (std::set<std::string>{"P.00.png", "P.01.png", "P.02.png",
                                   "P.03.png"}));
  for (const char* name : {"P.00.png", "P.01.png", "P.02.png", "P.03.png"}) {
    rgb_picture p = decoded(work_.file(name));
    EXPECT_EQ(p.width, 3u) << name;
    EXPECT_EQ(p.height, 5u) << name;
  }
}

TEST_F(Overlays, OnePixelPictureGivesOnlyLevelZero) {
  const std::string in = put("black1");
  expect_run(gridmere({"-v", "-i", in, "-o", work_.file("P")}), 0, "0 1\n",
             "");
  EXPECT_EQ(files_in(work_.path()), std::set<std::string>{"P.00.png"});
}

TEST_F(Overlays, PrefixEndingInPngIsKept) {
  const std::string in = put("black4");
  expect_run(gridmere({"-v", "-i", in, "--output=" + work_.file("out.png")}),
             0, "0 16\n1 4\n2 1\n", "");
  EXPECT_EQ(files_in(work_.path()),
            (std::set<std::string>{"out.png.00.png", "out.png.01.png",
                                   "out.png.02.png"}));
}

TEST_F(Overlays, EmptyPrefixStillWritesOverlays) {
  const std::string in = put("black4");
  run_options options;
  options.dir = work_.path();
  expect_run(gridmere({"-v", "-i", in, "-o", ""}, options), 0,
             "0 16\n1 4\n2 1\n", "");
  EXPECT_EQ(files_in(work_.path()),
            (std::set<std::string>{".00.png", ".01.png", ".02.png"}));
}

TEST_F(Overlays, VerboseTableIsWhole) {
  const std::string in = put("triangle32");
  expect_run(gridmere({"-i", in, "-v", "-o", work_.file("t")}), 0,
             "0 528\n1 136\n2 36\n3 10\n4 3\n5 1\n", "");
  EXPECT_EQ(files_in(work_.path()).size(), 6u);
}

TEST_F(Overlays, MissingFolderFailsAfterResult) {
  const std::string in = put("square16");
  run_options options;
  options.dir = work_.path();
  expect_run(gridmere({"-i", in, "-o", "nofolder/x"}, options), 1, "1\n",
             "gridmere: error: failed writing nofolder/x.00.png\n");
  EXPECT_TRUE(files_in(work_.path()).empty());
}

TEST_F(Overlays, FileNameShownEscapedInTheFailure) {
  const std::string in = put("square16");
  run_options options;
  options.dir = work_.path();
  expect_run(gridmere({"-i", in, "-o", "no\nfolder/\x1b[1Ax"}, options), 1,
             "1\n",
             "gridmere: error: failed writing no\\nfolder/\\x1b[1Ax.00.png\n");
}

TEST_F(Overlays, ExistingFileIsReplaced) {
  const std::string in = put("square16");
  write_file(work_.file("P.00.png"), std::string(100000, 'x'));
  expect_run(gridmere({"-i", in, "-o", work_.file("P")}), 0, "1\n", "");
  image_ptr picture = make_picture("square16");
  const uint8_t white[3] = {255, 255, 255};
  const uint8_t box[4] = {0xff, 0x00, 0x00, 0x80};
  const uint8_t border[4] = {0x80, 0x00, 0x00, 0xff};
  expect_same_picture(decoded(work_.file("P.00.png")),
                      expected_overlay(picture.get(),
                                       foreground(picture.get(), white), 0,
                                       box, border));
}

// A 13 x 10 picture (boxes cut at the right and bottom from level 2 on) of
// coloured foreground on white: a solid block, so that boxes have insides,
// and a scatter of diagonal strokes.
image_ptr patchwork() {
  return paint(13, 10, [](int64_t x, int64_t y, uint8_t rgb[3]) {
    const bool fg =
        (x >= 2 && x < 11 && y >= 1 && y < 8) || (x + 2 * y) % 7 == 0;
    rgb[0] = fg ? static_cast<uint8_t>(20 * x) : 255;
    rgb[1] = fg ? static_cast<uint8_t>(25 * y) : 255;
    rgb[2] = fg ? 100 : 255;
  });
}

struct drawing_case {
  const char* name;
  std::vector<std::string> words;
  bool edge;
  uint8_t box[4];
  uint8_t border[4];
};

// Names the case in test reports, instead of its bytes.
void PrintTo(const drawing_case& c, std::ostream* os) { *os << c.name; }

class Drawing : public ::testing::TestWithParam<drawing_case> {};

TEST_P(Drawing, EveryLevelFollowsTheDrawingRule) {
  const drawing_case& c = GetParam();
  scratch_dir work;
  image_ptr picture = patchwork();
  save(picture.get(), work.file("in.png"));
  std::vector<std::string> words{"-v", "-i", work.file("in.png"), "-o",
                                 work.file("P")};
  words.insert(words.end(), c.words.begin(), c.words.end());
  run_result r = gridmere(words);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  const uint8_t white[3] = {255, 255, 255};
  std::vector<bool> fg = foreground(picture.get(), white);
  if (c.edge)
    fg = outline(fg, picture->width, picture->height);
  for (int level = 0; level <= 4; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    char name[16];
    snprintf(name, sizeof name, "P.%02d.png", level);
    expect_same_picture(
        decoded(work.file(name)),
        expected_overlay(picture.get(), fg, level, c.box, c.border));
  }
}

const drawing_case drawing_cases[] = {
    {"DefaultColours", {}, false, {0xff, 0x00, 0x00, 0x80},
     {0x80, 0x00, 0x00, 0xff}},
    {"TranslucentColours", {"-b", "#00ff0040", "-B", "#1234"}, false,
     {0x00, 0xff, 0x00, 0x40}, {0x11, 0x22, 0x33, 0x44}},
    {"OpaqueBoxClearBorder", {"--box-colour=#0f0f", "--border-colour=#fff0"},
     false, {0x00, 0xff, 0x00, 0xff}, {0xff, 0xff, 0xff, 0x00}},
    {"BoxesOfTheOutline", {"-e"}, true, {0xff, 0x00, 0x00, 0x80},
     {0x80, 0x00, 0x00, 0xff}},
};

INSTANTIATE_TEST_SUITE_P(
    Cli, Drawing, ::testing::ValuesIn(drawing_cases), case_name);

// Noise that deflate cannot shrink, none of it white.
image_ptr noise(int64_t side) {
  uint32_t state = 12345;
  return paint(side, side, [&](int64_t, int64_t, uint8_t rgb[3]) {
    for (int k = 0; k < 3; ++k) {
      state = state * 1103515245u + 12345u;
      rgb[k] = static_cast<uint8_t>(state >> 24);
    }
    rgb[2] &= 0x7f;
  });
}

TEST(PartialWrite, ReportsLibpngErrorAndLeavesPartialFile) {
  scratch_dir pictures, work;
  const std::string in = pictures.file("noise.png");
  save(noise(64).get(), in);
  run_options options;
  options.dir = work.path();
  options.file_size_limit = 4096;  // a 64 x 64 overlay of noise is ~12 KiB
  expect_run(gridmere({"-i", in, "-o", "P", "-b", "#0000", "-B", "#0000"},
                      options),
             1, "2\n",
             "libpng error: Write Error\n"
             "gridmere: error: failed writing P.00.png\n");
  EXPECT_EQ(files_in(work.path()), std::set<std::string>{"P.00.png"});
  const std::string partial = read_file(work.file("P.00.png"));
  EXPECT_GT(partial.size(), 8u);
  EXPECT_LE(partial.size(), 4096u);
  EXPECT_EQ(partial.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// A file-size limit (ulimit -f), with SIGXFSZ at its default as the shell
// leaves it: the program must not be killed by the signal, but report the
// file it could not write, as above.
TEST(PartialWrite, FileSizeLimitIsReportedNotASignal) {
  scratch_dir pictures, work;
  const std::string in = pictures.file("noise.png");
  save(noise(64).get(), in);
  run_options options;
  options.dir = work.path();
  options.file_size_limit = 4096;
  options.ignore_file_size_signal = false;
  expect_run(gridmere({"-i", in, "-o", "fs", "-b", "#0000", "-B", "#0000"},
                      options),
             1, "2\n",
             "libpng error: Write Error\n"
             "gridmere: error: failed writing fs.00.png\n");
  EXPECT_EQ(files_in(work.path()), std::set<std::string>{"fs.00.png"});
  EXPECT_EQ(read_file(work.file("fs.00.png")).size(), 4096u);
}

// A long thin picture: every level's overlay follows the drawing rule,
// over boxes that stop at the picture's edge.
TEST(ThinOverlays, FollowTheDrawingRule) {
  scratch_dir work;
  image_ptr picture = paint(70, 3, [](int64_t x, int64_t y, uint8_t rgb[3]) {
    const bool fg = (x * 5 + y) % 9 < 3;
    rgb[0] = fg ? static_cast<uint8_t>(3 * x) : 255;
    rgb[1] = fg ? static_cast<uint8_t>(80 * y) : 255;
    rgb[2] = fg ? 40 : 255;
  });
  save(picture.get(), work.file("in.png"));
  const run_result r =
      gridmere({"-v", "-i", work.file("in.png"), "-o", work.file("P")});
  ASSERT_EQ(r.status, 0) << r.err;
  const uint8_t white[3] = {255, 255, 255};
  const uint8_t box[4] = {0xff, 0x00, 0x00, 0x80};
  const uint8_t border[4] = {0x80, 0x00, 0x00, 0xff};
  const std::vector<bool> fg = foreground(picture.get(), white);
  EXPECT_EQ(r.out, brute_force_table(fg, 70, 3));
  for (int level = 0; level <= 7; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    char name[16];
    snprintf(name, sizeof name, "P.%02d.png", level);
    expect_same_picture(decoded(work.file(name)),
                        expected_overlay(picture.get(), fg, level, box, border));
  }
  EXPECT_FALSE(std::filesystem::exists(work.file("P.08.png")));
}

// ---------------------------------------------------------------------------
// Overlays written side by side: GRIDMERE_THREADS sets how many threads
// draw and deflate them, and changes nothing a run prints or writes.

// Noise that deflate cannot shrink (none of it white, so every box is
// occupied), under clear boxes with opaque rims: the rims of levels 0 and 1
// cover every pixel and deflate to almost nothing, and from level 2 on each
// level shows more of the noise, so the files grow level by level.
image_ptr growing_overlays_picture() { return noise(64); }

const std::vector<std::string> growing_colours{"-b", "#0000", "-B", "#000f"};

// The thread counts every case runs with; "" leaves the variable unset,
// and texts that are not a number from 1 up leave the choice to the
// program as well.
const char* const thread_settings[] = {"", "1", "2", "3", "8", "0", "many"};

run_options with_threads(const std::string& threads, const std::string& dir) {
  run_options options;
  options.dir = dir;
  if (*threads.c_str())
    options.env["GRIDMERE_THREADS"] = threads;
  else
    options.unset.push_back("GRIDMERE_THREADS");
  return options;
}

class SideBySide : public ::testing::Test {
 protected:
  // One run with one thread gives the files every other run must match.
  SideBySide() {
    save(growing_overlays_picture().get(), pictures_.file("noise.png"));
    words_ = {"-v", "-i", pictures_.file("noise.png"), "-o", "P"};
    words_.insert(words_.end(), growing_colours.begin(), growing_colours.end());
    whole_ = gridmere(words_, with_threads("1", reference_.path()));
    EXPECT_EQ(whole_.status, 0) << whole_.err;
    for (const std::string& name : files_in(reference_.path()))
      files_.push_back(read_file(reference_.file(name)));
  }

  std::string file(int level) const { return files_.at(level); }

  scratch_dir pictures_, reference_;
  std::vector<std::string> words_;
  run_result whole_;
  std::vector<std::string> files_;  // level by level
};

TEST_F(SideBySide, FilesAreThoseOfOneThread) {
  ASSERT_EQ(files_.size(), 7u);
  EXPECT_EQ(whole_.out, "0 4096\n1 1024\n2 256\n3 64\n4 16\n5 4\n6 1\n");
  for (size_t level = 1; level < files_.size(); ++level)
    EXPECT_LE(file(level - 1).size(), file(level).size()) << level;
  for (const char* threads : thread_settings) {
    SCOPED_TRACE(std::string("GRIDMERE_THREADS=") + threads);
    scratch_dir work;
    expect_run(gridmere(words_, with_threads(threads, work.path())), 0,
               whole_.out, "");
    ASSERT_EQ(files_in(work.path()).size(), files_.size());
    for (int level = 0; level < 7; ++level)
      EXPECT_EQ(read_file(work.file(output_filename("P", level))), file(level))
          << "level " << level;
  }
}

// A file-size limit between the sizes of levels 2 and 3 cuts level 3: the
// levels below are whole, level 3 holds the part that fit, no later file
// exists though other threads had deflated them, and the one write error
// is reported as one thread reports it.
TEST_F(SideBySide, FileSizeLimitCutsAMiddleLevel) {
  ASSERT_LT(file(2).size() + 100, file(3).size());
  const size_t limit = (file(2).size() + file(3).size()) / 2;
  for (const char* threads : thread_settings) {
    SCOPED_TRACE(std::string("GRIDMERE_THREADS=") + threads);
    scratch_dir work;
    run_options options = with_threads(threads, work.path());
    options.file_size_limit = static_cast<int64_t>(limit);
    expect_run(gridmere(words_, options), 1, whole_.out,
               "libpng error: Write Error\n"
               "gridmere: error: failed writing P.03.png\n");
    EXPECT_EQ(files_in(work.path()),
              (std::set<std::string>{"P.00.png", "P.01.png", "P.02.png",
                                     "P.03.png"}));
    for (int level = 0; level < 3; ++level)
      EXPECT_EQ(read_file(work.file(output_filename("P", level))), file(level));
    EXPECT_EQ(read_file(work.file("P.03.png")), file(3).substr(0, limit));
  }
}

// A folder where level 4's file goes is refused like any file that cannot
// be opened: no line of libpng's, and the levels after it are not written
// although they would fit.
TEST_F(SideBySide, RefusedFileEndsAtItsLevel) {
  for (const char* threads : thread_settings) {
    SCOPED_TRACE(std::string("GRIDMERE_THREADS=") + threads);
    scratch_dir work;
    std::filesystem::create_directory(work.file("P.04.png"));
    expect_run(gridmere(words_, with_threads(threads, work.path())), 1,
               whole_.out, "gridmere: error: failed writing P.04.png\n");
    EXPECT_EQ(files_in(work.path()),
              (std::set<std::string>{"P.00.png", "P.01.png", "P.02.png",
                                     "P.03.png", "P.04.png"}));
    for (int level = 0; level < 4; ++level)
      EXPECT_EQ(read_file(work.file(output_filename("P", level))), file(level));
    EXPECT_TRUE(std::filesystem::is_directory(work.file("P.04.png")));
  }
}

TEST_F(SideBySide, MissingFolderWritesNothing) {
  for (const char* threads : thread_settings) {
    SCOPED_TRACE(std::string("GRIDMERE_THREADS=") + threads);
    scratch_dir work;
    std::vector<std::string> words = words_;
    words[4] = "nofolder/P";
    expect_run(gridmere(words, with_threads(threads, work.path())), 1,
               whole_.out,
               "gridmere: error: failed writing nofolder/P.00.png\n");
    EXPECT_TRUE(files_in(work.path()).empty());
  }
}

// Under a limit of the address space, as ulimit -v sets it, the threads
// are planned from what the limit leaves and their heaps share one
// reservation, so every thread count writes every file one thread writes:
// 16 threads stopped after a few levels with "out of memory" where one
// wrote them all.
TEST(SideBySideUnderALimit, EveryThreadCountWritesWhatOneWrites) {
  if (!address_limits_hold)
    GTEST_SKIP() << "AddressSanitizer needs more address space";
  scratch_dir pictures;
  save(noise(700).get(), pictures.file("noise.png"));
  const std::vector<std::string> words = {"-i", pictures.file("noise.png"),
                                          "-o", "P"};
  for (int64_t mib : {96, 256}) {
    SCOPED_TRACE(testing::Message() << mib << " MiB");
    scratch_dir reference;
    run_options one = with_threads("1", reference.path());
    one.address_space_limit = mib << 20;
    const run_result whole = gridmere(words, one);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(whole.err, "");
    const std::set<std::string> files = files_in(reference.path());
    ASSERT_EQ(files.size(), 11u);
    for (const char* threads : {"", "2", "16", "64"}) {
      SCOPED_TRACE(std::string("GRIDMERE_THREADS=") + threads);
      scratch_dir work;
      run_options options = with_threads(threads, work.path());
      options.address_space_limit = mib << 20;
      expect_run(gridmere(words, options), 0, whole.out, "");
      EXPECT_EQ(files_in(work.path()), files);
      for (const std::string& name : files)
        EXPECT_TRUE(read_file(work.file(name)) == read_file(reference.file(name)))
            << name;
    }
  }
}

// ---------------------------------------------------------------------------
// The PNG suite through the program: with clear box and border colours an
// overlay is the decoded input itself.

class SuiteFile : public ::testing::TestWithParam<std::string> {};

TEST_P(SuiteFile, ClearOverlayEqualsDecodedInput) {
  scratch_dir work;
  const std::string in = test_data("pngsuite/" + GetParam());
  run_result r = gridmere(
      {"-v", "-i", in, "-o", work.file("P"), "-b", "#0000", "-B", "#0000"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, 2), "0 ");
  expect_same_picture(decoded(work.file("P.00.png")), decoded(in));
}

INSTANTIATE_TEST_SUITE_P(Cli, SuiteFile,
                         ::testing::ValuesIn(suite_files(false)),
                         suite_test_name);

// Without -o the counts are made as the file streams in, with -o by the
// stages that hold the picture and every level: the same table, the same
// lines on standard error and the same status for every file of the
// suite, broken ones too, on one thread and on two.
class SuiteFileMeasured : public ::testing::TestWithParam<std::string> {};

TEST_P(SuiteFileMeasured, StreamedAsWithOverlays) {
  const std::string in = test_data("pngsuite/" + GetParam());
  for (const char* edge : {"-E", "-e"}) {
    SCOPED_TRACE(edge);
    scratch_dir work;
    const run_result whole = gridmere({"-v", edge, "-i", in, "-o", work.file("P")});
    for (const char* threads : {"1", "2"}) {
      SCOPED_TRACE(std::string(threads) + " threads");
      run_options options;
      options.env["GRIDMERE_THREADS"] = threads;
      expect_run(gridmere({"-v", edge, "-i", in}, options), whole.status,
                 whole.out, whole.err);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cli, SuiteFileMeasured,
                         ::testing::ValuesIn(data_files("pngsuite")),
                         file_test_name);

class BrokenSuiteFile : public ::testing::TestWithParam<std::string> {};

// libpng may print its warnings and its one error line first; nothing else
// may come before the program's own message.
TEST_P(BrokenSuiteFile, CannotBeRead) {
  run_result r = gridmere({"-i", test_data("pngsuite/" + GetParam())});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  ASSERT_GE(r.err.size(), unreadable.size());
  const size_t tail = r.err.size() - unreadable.size();
  EXPECT_EQ(r.err.substr(tail), unreadable);
  std::string before = r.err.substr(0, tail);
  bool error_seen = false;
  while (!before.empty()) {
    const size_t end = before.find('\n');
    ASSERT_NE(end, std::string::npos) << r.err;
    const std::string line = before.substr(0, end);
    before.erase(0, end + 1);
    EXPECT_FALSE(error_seen) << "a line after libpng's error: " << line;
    if (line.rfind("libpng error: ", 0) == 0)
      error_seen = true;
    else
      EXPECT_EQ(line.rfind("libpng warning: ", 0), 0u) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Cli, BrokenSuiteFile,
                         ::testing::ValuesIn(suite_files(true)),
                         suite_test_name);

}  // namespace
