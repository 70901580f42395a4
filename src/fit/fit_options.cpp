/*
 * Fills a fit_settings record from the argument words and puts each refusal into words. Values are
 * stored as their options are met, so a scan that ends early leaves the record partly filled. A
 * side limit is checked inside the loop, the order of two limits after it, and the number of
 * tables by a separate call, since the names are known only from the finished scan.
 */
#include "fit_options.h"

#include <getopt.h>

#include "util/arguments.h"
#include "levels/dimension.h"
#include "util/fail.h"

namespace {

// A colon marks a letter that takes an argument. Letters must agree with the last column of
// long_options, so that both spellings reach the same case of the switch.
const char short_options[] = "r:R:m:M:acHl:s:V?";

const struct option long_options[] = {
    {"start-radius", required_argument, nullptr, 'r'},
    {"end-radius", required_argument, nullptr, 'R'},
    {"min-side", required_argument, nullptr, 'm'},
    {"max-side", required_argument, nullptr, 'M'},
    {"auto", no_argument, nullptr, 'a'},
    {"csv", no_argument, nullptr, 'c'},
    {"no-header", no_argument, nullptr, 'H'},
    {"label", required_argument, nullptr, 'l'},
    {"svg", required_argument, nullptr, 's'},
    {"version", no_argument, nullptr, 'V'},
    {"help", no_argument, nullptr, '?'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

std::string read_side_limit(std::string_view text, int64_t* side) {
  int64_t value = 0;
  // A text of "0" is refused here too, which keeps 0 free to mean that no limit is set.
  if (read_whole(text, &value) != whole_reading::ok || value < 1)
    return "bad side '" + std::string(text) + "': a positive integer is needed";
  *side = value;
  return "";
}

std::string side_limits_refusal(int64_t min_side, int64_t max_side) {
  // A single limit passes, as the other is still 0. Equal limits are refused: 8 and 8 fail, 4 and
  // 8 pass.
  if (min_side && max_side && !(min_side < max_side))
    return "minimum side must be less than maximum side";
  return "";
}

std::string fit_settings_refusal(const fit_settings& s, size_t tables) {
  // With both options and two tables, only the --label message is returned.
  if (s.label && tables != 1)
    return "--label names one table, but " + std::to_string(tables) +
           " are given";
  if (s.svg && tables != 1)
    return "--svg plots one table, but " + std::to_string(tables) +
           " are given";
  return "";
}

fit_scan_result scan_fit_words(fit_settings* s, int argc, char** argv) {
  optind = 0;  // glibc: start a fresh scan, reading POSIXLY_CORRECT anew
  int c;
  int index;
  while ((c = next_option(argc, argv, short_options, long_options, &index)) !=
         -1) {
    switch (c) {
      case 'r': s->start_radius = radius_value(optarg); break;
      case 'R': s->end_radius = radius_value(optarg); break;
      case 'm':
      case 'M': {
        std::string refusal =
            read_side_limit(optarg, c == 'm' ? &s->min_side : &s->max_side);
        // Returns before the radii are compared, so a bad side is reported ahead of a wrong radii
        // order.
        if (!refusal.empty())
          return {fit_scan_ending::bad_side, optind, std::move(refusal)};
        break;
      }
      case 'a': s->auto_range = 1; break;
      case 'c': s->csv = 1; break;
      case 'H': s->no_header = 1; break;
      // Keeps a pointer into argv, not a copy, so argv must outlive the settings.
      case 'l': s->label = optarg; break;
      case 's': s->svg = optarg; break;
      case 'V': s->version = 1; break;
      case '?': s->help = 1; break;
      // The loop goes on after a refused word, so later options still take effect.
      case refused_option: s->help = s->bad_option = 1; break;
      default: break;
    }
  }
  // Holds under --auto and side limits as well: -r 3 alone meets the default end of 3 and is
  // refused.
  if (!(s->start_radius < s->end_radius))
    return {fit_scan_ending::radii_order, optind, radii_order_refusal};
  std::string refusal = side_limits_refusal(s->min_side, s->max_side);
  if (!refusal.empty())
    return {fit_scan_ending::sides_order, optind, std::move(refusal)};
  return {fit_scan_ending::done, optind, ""};
}

std::string fit_usage_text(const char* name) {
  return "usage: " + printable(name) +
         " [options] [table ...]\n"
         "reads the tables of gridmere -v or gridmere-count, standard input\n"
         "when none or '-' is named, and fits the box-counting dimension\n"
         "where options include:\n"
         "  -? --help              show this help\n"
         "  -V --version           print program version\n"
         "  -r --start-radius n    regression start is 2^n pixels (default 1)\n"
         "  -R --end-radius n      regression end is 2^n pixels (default 3)\n"
         "  -m --min-side n        fit boxes of n pixels and more (-r, -R unused)\n"
         "  -M --max-side n        fit boxes of n pixels and less (-r, -R unused)\n"
         "  -a --auto              choose the range (within -m, -M; ignores -r, -R)\n"
         "  -c --csv               one CSV row per table after a header line\n"
         "  -H --no-header         leave out the CSV header line\n"
         "  -l --label text        name of the table in the output (one table)\n"
         "  -s --svg file.svg      write a log-log plot (one table)\n";
}
