// gridmere's command line: the program-wide settings record, the option
// scanner that fills it, and the usage text. Colour and radius arguments are
// read, and the version line printed, by the family's shared arguments
// module.
//
// Options (short, long, argument):
//   -?  --help                 show the usage text
//   -V  --version              print the version line
//   -i  --input in.png         source image
//   -o  --output prefix        write prefix.NN.png for every level
//   -e  --edge / -E --no-edge  reduce the foreground to its outline, or not
//   -r  --start-radius n       first level of the fit (default 1)
//   -R  --end-radius n         last level of the fit (default 3)
//   -m  --mask-colour c        background colour, #rgb or #rrggbb
//   -b  --box-colour c         fill of occupied boxes, #rgba or #rrggbbaa
//   -B  --border-colour c      rim of occupied boxes, #rgba or #rrggbbaa
//   -v  --verbose              print the table of levels and counts
#pragma once

#include <cstdint>

#include "util/arguments.h"
#include "levels/dimension.h"

// Every option value of a run. input and output point at the command-line
// words themselves, which live as long as the process.
struct settings_record {
  int32_t verbose = 0;
  int32_t version = 0;
  int32_t help = 0;
  int32_t bad_option = 0;  // a word the scanner refused; help is set too
  int32_t edge = 0;
  int32_t start_radius = default_start_radius;
  int32_t end_radius = default_end_radius;
  const char* input = nullptr;
  const char* output = nullptr;
  uint8_t mask_colour[3] = {0xff, 0xff, 0xff};
  uint8_t box_colour[4] = {0xff, 0x00, 0x00, 0x80};
  uint8_t border_colour[4] = {0x80, 0x00, 0x00, 0xff};
};

// The one record of the program, holding the defaults until scan_options
// has run, and read-only afterwards.
extern settings_record settings;

// Scans the command line into settings, then checks that no word is left
// over and that the start radius is below the end radius. Returns only when
// all of that succeeded; a bad colour (at once, before later words are
// scanned) or a failed check prints its "<name>: error: ..." line and ends
// the process with status 1.
void scan_options(int argc, char** argv);

// Writes the usage text on standard error and ends the process with
// status: 0 when help was asked for, 1 after a refused option word. The
// name in its first line is shown as printable() (fail.h) shows it.
[[noreturn]] void print_usage(const char* name, int status);

// How a scan of the command line ended, before anything is printed.
enum class scan_ending {
  done,             // scanned, both final checks passed
  bad_colour,       // bad_text holds the colour argument as typed
  extra_arguments,  // a word is left over after the options
  radii_order,      // start radius not below end radius
};

struct scan_result {
  scan_ending ending;
  const char* bad_text;  // the rejected colour text, or null
};

// The scan behind scan_options, into s instead of settings, and with the
// ending returned instead of acted on. getopt_long prints its own
// diagnostics, through next_option (arguments.h), so with the words shown
// escaped, and every word it refuses sets help and bad_option; the scanner
// is restarted, so it may be called again.
scan_result scan_words(settings_record* s, int argc, char** argv);

// The environment variable that sets how many threads write the overlays,
// in place of the number of processors: gridmere's options are fixed, and
// the number of threads changes how fast a run is, never what it prints or
// writes.
constexpr const char thread_variable[] = "GRIDMERE_THREADS";

// The number of threads asked for by the variable's value text: a whole
// number from 1 up, in decimal digits and nothing else (numbers past 32
// bits read as the largest). 0 for anything else, and for no value (null),
// which leave the choice to the program.
int32_t thread_limit(const char* text);
