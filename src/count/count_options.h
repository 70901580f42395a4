// gridmere-count's command line: its settings record, the option scanner
// that fills it, its messages, and the usage text.
//
// Options (short, long, argument):
//   -?  --help                 show the usage text
//   -V  --version              print the version line
//   -i  --input in.png         source image
//   -e  --edge / -E --no-edge  reduce the foreground to its outline, or not
//   -m  --mask-colour c        background colour, #rgb or #rrggbb
//   -s  --sides list           box sides: N,N,... or geometric:F
//   -g  --grid mode            all, corner, shape or lattice:K
//   -l  --lacunarity           add the gliding-box lacunarity column
//   -j  --threads n            threads to count on
//   -t  --threshold rule       foreground by the grey: a number, otsu or
//                              percentile:P (foreground/threshold.h)
//       --foreground side      dark (grey <= T, the default) or light
//   -a  --alpha                fully transparent pixels are background
//       --stack                every page of a TIFF, as one volume
//   -z  --surface rule         count the grey as a surface: dbc or sdbc
//   -G  --levels G             the surface's grey levels: a number or auto
//   -p  --partial file         write the tile's partial counts to file
//       --tile X,Y,W,H         the tile of the picture --partial counts
//   -M  --merge                merge the partial files named after the
//                              options into the whole picture's table,
//                              or with -p into the partial of their union
//   -O  --objects              a CSV row per object of the foreground; with
//                              --csv or many pictures a row per picture
//                              and object
//       --labels               the picture's values name the objects
//       --connectivity n       4 or 8 (6, 18 or 26 with --stack): the
//                              neighbours that join pixels
//   -c  --csv                  a row of the fit a picture
//       --long                 a row a picture and side, or with --objects
//                              a row per object and side
//       --files-from list      more names, one a line ("-": standard input)
//       --stream               read a TIFF a band of rows at a time
//   -r  --start-radius n, -R --end-radius n, --min-side n, --max-side n,
//       --auto                 the fit of --csv or of each object, as
//                              gridmere-fit's
// The scanner follows gridmere's conventions: getopt_long, abbreviations,
// attached arguments, a scanning error printing its diagnostic and then
// the usage text, and ending the run with status 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foreground/threshold.h"
#include "grid/count_words.h"
#include "grid/grid_count.h"
#include "table_fit.h"
#include "surface/surface_count.h"
#include "levels/dimension.h"

// Every option value of a run. The names point at the command-line words
// themselves, which live as long as the process.
struct count_settings {
  int32_t help = 0;
  int32_t bad_option = 0;      // a word the scanner refused; help is set too
  int32_t version = 0;
  int32_t edge = 0;
  int32_t lacunarity = 0;
  std::vector<const char*> inputs;  // -i's words, then those after the options
  const char* files_from = nullptr; // --files-from: a list of names, or "-"
  int32_t stream = 0;          // --stream: a TIFF read a band at a time
  int32_t csv = 0;             // --csv: a row of the fit a picture
  int32_t long_form = 0;       // --long: a row a picture and side
  uint8_t mask_colour[3] = {0xff, 0xff, 0xff};
  side_choice sides;           // the powers of two by default
  grid_layout grid;            // all by default
  int32_t threads = 0;         // 0: one per processor
  threshold_rule threshold;    // exact_colour unless -t
  foreground_side side = foreground_side::dark;
  int32_t side_given = 0;      // --foreground was given
  int32_t alpha = 0;
  int32_t stack = 0;
  int32_t surface = 0;         // count the grey as a surface, by method
  surface_method method = surface_method::dbc;
  int32_t levels_given = 0;
  surface_levels levels;       // the sample type's range by default
  const char* partial = nullptr;  // the partial file to write, or null
  bool tile_given = false;
  int64_t tile[4] = {0, 0, 0, 0};  // X, Y, W, H of --tile
  int32_t merge = 0;
  std::vector<const char*> parts;  // with merge: the words after the options
  // The per-object measure: --objects, or --labels (which implies it).
  int32_t objects = 0;
  int32_t labels = 0;
  int32_t connectivity = 0;    // 0: not given, the fullest
  // The fit of --csv and of --objects, in gridmere-fit's terms
  // (table_fit.h); --csv's default is count_fit_request's.
  table_fit_request fit{1, 3, false, 0, 0};
  int32_t fit_named = 0;       // any of -r, -R, --min-side, --max-side, --auto
  const char* object_option = nullptr;  // the first option of the measure
                                        // given ("--connectivity"), for the
                                        // refusal without --objects
  const char* counting_option = nullptr;  // the first option given that
                                          // says how a picture is counted
                                          // ("--grid"), for the refusal
                                          // with --merge
};

// Whether the run asks for any of the rules on a picture's samples (-t,
// --foreground, -a, --stack) rather than gridmere's own reading of a PNG.
bool uses_samples(const count_settings& s);

// How a scan of the command line ended.
enum class count_scan_ending {
  done,       // scanned
  bad_value,  // message says which argument and why
};

struct count_scan_result {
  count_scan_ending ending;
  std::string message;  // unless done: the error text, without the name
};

// Scans the words into s with next_option (arguments.h), getopt_long with
// its diagnostics escaped. A bad argument of -m, -s, -g, -j, -t or
// --foreground ends the scan at once, before later words are read; every
// scanning error sets help and bad_option. Restarts the scanner, so it may
// be called again.
count_scan_result scan_count_words(count_settings* s, int argc, char** argv);

// The usage text, its first line naming the program name.
std::string count_usage_text(const char* name);

// What a run refuses in settings that scanned cleanly, checked after
// --help and --version have had their turn, or "": no picture named ("no
// input file given"; none is wanted with --merge), more than one without
// --csv or --long, both of them, "--levels needs --surface",
// "--surface takes no --edge", "--surface takes no --lacunarity",
// "--surface takes no --threshold, --foreground, --alpha or --stack", "no
// partials to merge", --tile without --partial or with --merge, --partial
// with --stack, --surface, several pictures, --csv or --long, "--surface
// takes no --objects", --partial with --objects, "--connectivity needs
// --objects", "--lacunarity
// does not apply to --objects", "--connectivity does not apply to
// --labels", the rules of the samples with --labels, --stream with any
// of --merge, --partial, --stack, --surface, --objects, --labels, --csv
// and --long, or with --edge, a connectivity of the other kind of array than --stack says, the radii
// out of order and the side limits out of order.
std::string count_settings_refusal(const count_settings& s);

// The fit --csv asks for: gridmere-fit's -r, -R, --min-side, --max-side
// and --auto as given, or when none is, --auto over boxes of 4 pixels and
// more.
table_fit_request count_fit_request(const count_settings& s);
