// One picture of a batch measured into one row: its size and foreground,
// the counts of gridmere-count at every side, and the fit of gridmere-fit
// over them, as gridmere-count --csv prints it and the Python module's
// measure returns it. One row a picture whatever happens to it: a picture
// that cannot be read or fitted has a row with its name and the error.
//
// The CSV columns, in order:
//   file                the name as given
//   width, height       the picture's size in pixels (a page's, for a
//                       stack)
//   foreground_pixels   the foreground's pixels, after -e (a stack's
//                       foreground cells)
//   foreground_share    foreground_pixels / (width * height), of every
//                       page's pixels for a stack; both empty for a
//                       surface, which has no foreground
//   rule, threshold     how the foreground was told: "colour" (every pixel
//                       not exactly the background colour) and that colour,
//                       "#rrggbb"; or a threshold on the grey, "given",
//                       "otsu" or "percentile:P" (foreground_notes.h's
//                       names), and the T it used on that picture, as the
//                       threshold line prints it; "+light" follows the
//                       threshold's name for --foreground light, then
//                       "+alpha" for -a and "+edge" for -e; or for the
//                       grey counted as a surface, "dbc" or "sdbc" and the
//                       G its boxes' heights were cut by (the picture's
//                       own with --levels auto): these two columns say it
//                       all, so a surface needs none of its own
//   grid                all, corner, shape or lattice:K
//   dimension, r_squared, standard_error, low_95, high_95
//                       gridmere-fit's fit (the last three empty for two
//                       sides); of a surface's counts, whose |slope| is
//                       its dimension
//   min_side, max_side, points
//                       the sides fitted, in pixels, and how many there are
//   fewest_boxes        the least count of the sides fitted
//   min_local_slope, max_local_slope
//                       the local slopes between them, as dimensions
//   warning             the warnings one picture prints on standard error
//                       under a rule of its samples (foreground_notes.h:
//                       no foreground, nearly all of it foreground, many
//                       colours, transparent pixels, pages left unread),
//                       without "warning: " and the file's name and with
//                       no comma, then fit_warning.h's, "; " between them
//   error               the message printed for a failed picture; every
//                       other field but file is then empty
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grid/count_words.h"
#include "grid/foreground_bits.h"
#include "grid/grid_count.h"
#include "foreground/threshold.h"
#include "least_squares.h"
#include "read/samples.h"
#include "surface/surface_count.h"
#include "util/block.h"
#include "util/image.h"
#include "volume/volume.h"
#include "table_fit.h"

// How every picture of a batch is measured.
struct measure_settings {
  uint8_t mask_colour[3] = {0xff, 0xff, 0xff};
  bool edge = false;
  // Every picture read by its samples, as gridmere-count reads one under
  // -t, --foreground, -a or --stack; otherwise a PNG by gridmere's reader.
  bool by_samples = false;
  threshold_rule threshold;   // exact_colour: gridmere's own rule
  foreground_side side = foreground_side::dark;
  bool alpha = false;         // fully transparent pixels are background
  bool stack = false;         // every page, one volume counted in cubes
  // The grey counted as a surface by its rule (--surface, --levels)
  // instead of a foreground.
  bool surface = false;
  surface_rule surface_rules;
  side_choice sides;   // the powers of two by default
  grid_layout grid;    // all by default
  bool lacunarity = false;  // the long form's lacunarity column
  // --auto over boxes of 4 pixels and more, unless the range is named.
  table_fit_request fit = {1, 3, true, 4, 0};
};

// The refusal of -e with --stack: an outline is of a picture.
inline constexpr char stack_edge_refusal[] =
    "-e does not take a stack: the outline is of a picture";

// A picture counted: what the rows are made of.
struct picture_counts {
  int64_t width = 0;
  int64_t height = 0;
  int64_t depth = 1;               // pages, for a stack
  int64_t foreground = 0;
  std::string threshold;           // the threshold column; "" for the
                                   // background colour
  bool surface = false;            // the counts of a surface: no foreground
  std::vector<side_count> counts;  // ascending sides
  std::vector<double> lacunarity;  // one per side, with lacunarity asked
  std::vector<std::string> warnings;  // of the picture's foreground, as
                                      // the warning field gives them
};

// Counts bits at the sides and in the grid of settings, on up to workers
// threads (the result does not depend on them). Throws std::bad_alloc.
picture_counts count_picture(const foreground_bits& bits,
                             const measure_settings& settings,
                             int32_t workers);

// Counts a volume's cells (nonzero foreground) in cubes, as count_picture
// counts bits.
picture_counts count_volume(const byte_volume& volume,
                            const measure_settings& settings,
                            int32_t workers);

// A picture's foreground as measure_file reads it: a mask of bytes (0
// foreground, 255 background, outlined with edge), or with stack the
// cells of the volume of its pages (1 foreground, 0 background).
struct picture_foreground {
  image_ptr mask;          // the picture's; null for a stack
  samples pic;             // a stack's samples; they hold its cells when
                           // they are one 8-bit channel
  block<uint8_t> cells;    // a stack's cells otherwise
  byte_volume volume{};    // a stack's cells, pointing into pic or cells
  std::string threshold;   // T as the threshold column prints it, or ""
                           // under the background colour's rule
  std::vector<std::string> warnings;  // the rule's warnings, for the row
};

// Reads the picture at path into *out by the settings' reader and rule:
// "" or the message, as measure_file gives it. Throws std::bad_alloc.
std::string read_picture_foreground(const char* path,
                                    const measure_settings& settings,
                                    picture_foreground* out);

// Reads the picture at path as gridmere-count reads it: under gridmere's
// own rule a PNG by gridmere's reader, a TIFF, JPEG or PNM by the readers
// of samples, every pixel not exactly the background colour foreground;
// with by_samples every picture by the readers of samples and the
// foreground by the settings' rule (threshold.h), its T kept in
// out->threshold; with stack every page, counted in cubes; then -e, and
// counts it; with surface its grey (surface_grey.h) counted by the rule
// at the sides asked for, by default surface_sides'. "" with *out set, or
// the message: "couldn't read PATH", the reader's own line naming the
// file, "PATH: " and the surface's refusal, or "PATH: out of memory".
std::string measure_file(const char* path, const measure_settings& settings,
                         int32_t workers, picture_counts* out);

// The row of a picture: the fit of its counts and everything the columns
// hold. An error row has file and error only.
struct picture_row {
  std::string file;
  std::string error;  // "" for a picture measured
  int64_t width = 0;
  int64_t height = 0;
  int64_t foreground = 0;
  double share = 0;
  bool surface = false;  // no foreground: its two fields are empty
  std::string rule;
  std::string threshold;
  std::string grid;
  fit_result fit{};
  int64_t min_side = 0;
  int64_t max_side = 0;
  int64_t fewest_boxes = 0;
  double min_local_slope = 0;
  double max_local_slope = 0;
  std::string warning;
};

// The row of the picture called file, counted as counts: its fit by
// settings.fit (table_fit.h, gridmere-fit's own rules) and its checks
// (fit_warning.h). Counts that cannot be fitted as asked give an error
// row, "FILE: " and table_fit_refusal_text's message.
picture_row row_of(const std::string& file, const picture_counts& counts,
                   const measure_settings& settings);

// The error row of the picture called file.
picture_row error_row(const std::string& file, const std::string& error);

// The CSV header line and the line of a row, newlines included. Numbers
// print as format_number prints them, text as csv_field quotes it.
std::string row_csv_header();
std::string row_csv_line(const picture_row& row);

// The long form, for those who fit elsewhere: the header
// "file,side,count,mean,sd,lacunarity,error", then a line for every side
// of a picture; mean and sd are empty for one grid (corner, shape), the
// lacunarity without settings.lacunarity. A picture that failed has one
// line, its file and its error.
std::string long_csv_header();
std::string long_csv_lines(const std::string& file, const picture_counts& counts,
                           const measure_settings& settings);
std::string long_csv_error_line(const std::string& file,
                                const std::string& error);
