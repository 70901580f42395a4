// gridmere-mass's command line: its settings record, the option scanner
// that fills it, the usage text, and the sides a run measures at.
//
// Options (short, long, argument):
//   -?  --help                 show the usage text
//   -V  --version              print the version line
//   -i  --input in.png         source image
//   -m  --mask-colour c        background colour, #rgb or #rrggbb
//   -s  --sides list           box sides: N,N,... or geometric:F
//   -w  --weights kind         binary (1 a foreground pixel) or grey
//   -q  --spectrum [list]      the multifractal spectrum at the q of list
//   -b  --sandbox              the sandbox's mean masses
//   -c  --mass-radius [X,Y]    masses about a point
//   -v  --variogram            the grey's variogram at lags of -s
//   -d  --madogram             the grey's madogram at lags of -s
//   -f  --fit                  the dimension instead of the table
//   -r  --start-radius n       fit from boxes of 2^n pixels
//   -R  --end-radius n         fit up to boxes of 2^n pixels
//   -n  --min-side n           fit boxes of n pixels and more
//   -N  --max-side n           fit boxes of n pixels and less
//   -a  --auto                 choose the range fitted
//   -j  --threads n            threads to measure on
//   -p  --partial file         write the tile's box-mass histograms to file
//       --tile X,Y,W,H         the tile of the picture --partial weighs
//   -M  --merge                the spectrum of the partial files named
//                              after the options, or with -p the partial
//                              of their union
//   -t  --threshold rule       foreground by the grey: a number, otsu or
//                              percentile:P (foreground/threshold.h)
//       --foreground side      dark (grey <= T, the default) or light
//       --alpha                fully transparent pixels are background
//       --stack                every page of a TIFF, as one volume
// -a is gridmere-fit's --auto here, so --alpha has no short form.
// The scanner follows gridmere-count's conventions. The list of
// --spectrum and the point of --mass-radius are optional: attached
// (--spectrum=0,1,2, -q0,1,2) or the next word when it reads as one, so
// "--spectrum -1,0,1" takes the list and "--spectrum -b" does not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foreground/threshold.h"
#include "grid/count_words.h"

// What a run measures.
enum class mass_measure { spectrum, sandbox, mass_radius, variogram, madogram };

// Every option value of a run. input points at the command-line word
// itself, which lives as long as the process.
struct mass_settings {
  int32_t help = 0;
  int32_t bad_option = 0;  // a word the scanner refused; help is set too
  int32_t version = 0;
  const char* input = nullptr;
  uint8_t mask_colour[3] = {0xff, 0xff, 0xff};
  side_choice sides;           // gridmere-count's; the powers of two by default
  int32_t grey = 0;            // --weights grey
  int32_t picture_given = 0;   // --mask-colour or --weights given: words a
                               // merge cannot take, its partials weighed
  mass_measure measure = mass_measure::spectrum;
  int32_t measures = 0;        // how many of -q, -b, -c, -v, -d were given
  std::vector<double> qs;      // ascending, distinct; empty: the default
  int32_t has_point = 0;       // --mass-radius X,Y given
  int64_t point_x = 0;
  int64_t point_y = 0;
  int32_t has_z = 0;           // the point is X,Y,Z
  int64_t point_z = 0;
  int32_t fit = 0;
  int32_t range_given = 0;     // any of -r, -R, --min-side, --max-side, -a
  int32_t start_radius = 1;    // gridmere-fit's defaults
  int32_t end_radius = 3;
  int64_t min_side = 0;
  int64_t max_side = 0;
  int32_t auto_range = 0;
  int32_t threads = 0;         // 0: one per processor
  threshold_rule threshold;    // exact_colour unless -t
  foreground_side side = foreground_side::dark;
  int32_t side_given = 0;      // --foreground was given
  int32_t alpha = 0;
  int32_t stack = 0;
  const char* partial = nullptr;   // the partial file to write, or null
  int32_t tile_given = 0;
  int64_t tile[4] = {0, 0, 0, 0};  // X, Y, W, H of --tile
  int32_t merge = 0;
  std::vector<const char*> parts;  // with merge: the words after the options
};

// Whether the run asks for any of the rules on a picture's samples (-t,
// --foreground, --alpha, --stack) rather than gridmere's own reading of a
// PNG.
bool uses_samples(const mass_settings& s);

// How a scan of the command line ended.
enum class mass_scan_ending {
  done,             // scanned; no word left over
  bad_value,        // message says which argument and why
  extra_arguments,  // a word is left over after the options
};

struct mass_scan_result {
  mass_scan_ending ending;
  std::string message;  // unless done: the error text, without the name
};

// Scans the words into s with next_option (arguments.h). A bad argument
// ends the scan at once, before later words are read; so do two measures
// at once; the radii or the sides of the fit out of order are checked at
// the end. -s, -m and -j read as gridmere-count reads them. Restarts the
// scanner, so it may be called again.
mass_scan_result scan_mass_words(mass_settings* s, int argc, char** argv);

// The usage text, its first line naming the program name.
std::string mass_usage_text(const char* name);

// What a run refuses in settings that scanned cleanly, checked after
// --help and --version have had their turn: "no input file given" (none
// is wanted with --merge), the refusals of --merge and --partial below,
// "--variogram and --madogram take no --threshold, --foreground, --alpha
// or --stack", "a point X,Y,Z needs --stack", "the point of a stack is
// X,Y,Z", or "".
std::string mass_settings_refusal(const mass_settings& s);
