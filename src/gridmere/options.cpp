/*
 * Turns the command-line words into a settings record and the environment's thread text into a
 * number. scan_words does the parsing and the final checks and reports how they ended without
 * exiting; scan_options runs it on the global settings and turns every ending but done into a
 * fatal message. Options not given keep the record's defaults, so settings should be read only
 * after scan_options has returned.
 */
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "util/fail.h"

settings_record settings;

namespace {

// A colon marks a letter that takes an argument. '?' is a real option here, so a refused word
// needs a code of its own, refused_option, to be told apart from a request for help.
const char short_options[] = "i:o:eEr:R:m:b:B:vV?";

// With a null flag, getopt_long returns the last field, so long and short forms reach the same
// case. The zero row ends the table.
const struct option long_options[] = {
    {"input", required_argument, nullptr, 'i'},
    {"output", required_argument, nullptr, 'o'},
    {"edge", no_argument, nullptr, 'e'},
    {"no-edge", no_argument, nullptr, 'E'},
    {"start-radius", required_argument, nullptr, 'r'},
    {"end-radius", required_argument, nullptr, 'R'},
    {"mask-colour", required_argument, nullptr, 'm'},
    {"box-colour", required_argument, nullptr, 'b'},
    {"border-colour", required_argument, nullptr, 'B'},
    {"verbose", no_argument, nullptr, 'v'},
    {"version", no_argument, nullptr, 'V'},
    {"help", no_argument, nullptr, '?'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

scan_result scan_words(settings_record* s, int argc, char** argv) {
  optind = 0;  // glibc: start a fresh scan, reading POSIXLY_CORRECT anew
  int c;
  int index;
  while ((c = next_option(argc, argv, short_options, long_options, &index)) !=
         -1) {
    // Later words overwrite earlier ones: -e -E leaves edge at 0.
    switch (c) {
      case 'i': s->input = optarg; break;
      case 'o': s->output = optarg; break;
      case 'e': s->edge = 1; break;
      case 'E': s->edge = 0; break;
      case 'r': s->start_radius = radius_value(optarg); break;
      case 'R': s->end_radius = radius_value(optarg); break;
      case 'm':
      case 'b':
      case 'B': {
        // The mask has three bytes, the other two colours four with alpha, hence the c != 'm'
        // passed below.
        uint8_t* target = c == 'm'   ? s->mask_colour
                          : c == 'b' ? s->box_colour
                                     : s->border_colour;
        if (!parse_colour(target, optarg, c != 'm'))
          return {scan_ending::bad_colour, optarg};
        break;
      }
      case 'v': s->verbose = 1; break;
      case 'V': s->version = 1; break;
      case '?': s->help = 1; break;
      // The scan goes on after a refused word, so a later bad colour still ends it as bad_colour.
      case refused_option: s->help = s->bad_option = 1; break;
      default: break;
    }
  }
  // Both checks run even when help or version is set, so --help with a stray word ends as
  // extra_arguments.
  if (optind < argc)
    return {scan_ending::extra_arguments, nullptr};
  // Equal radii are refused too: -r 2 -R 3 passes, -r 3 -R 3 does not.
  if (!(s->start_radius < s->end_radius))
    return {scan_ending::radii_order, nullptr};
  return {scan_ending::done, nullptr};
}

void scan_options(int argc, char** argv) {
  const char* name = argv[0];
  scan_result r = scan_words(&settings, argc, argv);
  switch (r.ending) {
    case scan_ending::done:
      return;
    case scan_ending::bad_colour:
      // No break is needed, as fail ends the process.
      fail(name, "%s", colour_refusal(r.bad_text).c_str());
    case scan_ending::extra_arguments:
      fail(name, "%s", extra_arguments_refusal);
    case scan_ending::radii_order:
      fail(name, "%s", radii_order_refusal);
  }
}

void print_usage(const char* name, int status) {
  fprintf(stderr,
          "usage: %s [options]\n"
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
          "  -v --verbose           output table of box size with counts\n",
          printable(name).c_str());
  exit(status);
}

int32_t thread_limit(const char* text) {
  if (!text)
    return 0;
  int64_t n = 0;
  switch (read_whole(text, &n)) {
    case whole_reading::ok:
      // Clamped while still 64 bits wide: 4294967297 gives 2147483647, where a bare cast would
      // give 1.
      return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
    case whole_reading::too_large:
      return INT32_MAX;
    case whole_reading::not_whole:
      break;
  }
  return 0;
}
