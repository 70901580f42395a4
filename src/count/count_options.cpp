#include "count_options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "util/arguments.h"
#include "util/fail.h"
#include "grid/side_series.h"

namespace {

const char short_options[] = "i:eEm:s:g:lj:V?";

const struct option long_options[] = {
    {"input", required_argument, nullptr, 'i'},
    {"edge", no_argument, nullptr, 'e'},
    {"no-edge", no_argument, nullptr, 'E'},
    {"mask-colour", required_argument, nullptr, 'm'},
    {"sides", required_argument, nullptr, 's'},
    {"grid", required_argument, nullptr, 'g'},
    {"lacunarity", no_argument, nullptr, 'l'},
    {"threads", required_argument, nullptr, 'j'},
    {"version", no_argument, nullptr, 'V'},
    {"help", no_argument, nullptr, '?'},
    {nullptr, 0, nullptr, 0},
};

const char geometric_prefix[] = "geometric:";
const char lattice_prefix[] = "lattice:";

// Reads the argument of -s into s; returns "" or the error text.
std::string read_sides(count_settings* s, const std::string& text) {
  const std::string quoted = "bad sides '" + text + "': ";
  if (text.starts_with(geometric_prefix)) {
    const std::string digits = text.substr(strlen(geometric_prefix));
    double factor = 0;
    const char* end = digits.data() + digits.size();
    const std::from_chars_result r =
        std::from_chars(digits.data(), end, factor, std::chars_format::fixed);
    if (digits.empty() || r.ec != std::errc() || r.ptr != end ||
        !(factor > 1) || !std::isfinite(factor))
      return quoted + "the factor must be a number above 1";
    s->sides_from = side_source::geometric;
    s->factor = factor;
    return "";
  }
  std::vector<int64_t> sides;
  size_t at = 0;
  while (true) {
    const size_t comma = text.find(',', at);
    const std::string item =
        text.substr(at, comma == std::string::npos ? std::string::npos
                                                   : comma - at);
    int64_t side = 0;
    const whole_reading w = read_whole(item.c_str(), &side);
    if (w == whole_reading::too_large ||
        (w == whole_reading::ok && side > max_grid_side))
      return quoted + item + " is larger than " +
             std::to_string(max_grid_side);
    if (w != whole_reading::ok || side < 1)
      return quoted + "'" + item + "' is not a positive integer";
    if (std::find(sides.begin(), sides.end(), side) != sides.end())
      return quoted + item + " is given twice";
    sides.push_back(side);
    if (comma == std::string::npos)
      break;
    at = comma + 1;
  }
  std::sort(sides.begin(), sides.end());
  s->sides_from = side_source::list;
  s->sides = std::move(sides);
  return "";
}

// Reads the argument of -g into s; returns "" or the error text.
std::string read_grid(count_settings* s, const std::string& text) {
  if (text == "all") {
    s->grid = {.kind = grid_kind::all};
  } else if (text == "corner") {
    s->grid = {.kind = grid_kind::corner};
  } else if (text == "shape") {
    s->grid = {.kind = grid_kind::shape};
  } else if (text.starts_with(lattice_prefix)) {
    int64_t k = 0;
    if (read_whole(text.c_str() + strlen(lattice_prefix), &k) !=
            whole_reading::ok ||
        k < 1)
      return "bad grid '" + text + "': K must be a whole number from 1 up";
    s->grid = {.kind = grid_kind::lattice, .lattice = k};
  } else {
    return "bad grid '" + text + "': all, corner, shape or lattice:K";
  }
  return "";
}

std::string read_threads(count_settings* s, const std::string& text) {
  int64_t n = 0;
  if (read_whole(text.c_str(), &n) != whole_reading::ok || n < 1 ||
      n > max_threads)
    return "bad thread count '" + text + "': a whole number from 1 to " +
           std::to_string(max_threads);
  s->threads = static_cast<int32_t>(n);
  return "";
}

}  // namespace

count_scan_result scan_count_words(count_settings* s, int argc, char** argv) {
  optind = 0;  // glibc: start a fresh scan, reading POSIXLY_CORRECT anew
  int c;
  int index;
  while ((c = next_option(argc, argv, short_options, long_options, &index)) !=
         -1) {
    std::string error;
    switch (c) {
      case 'i': s->input = optarg; break;
      case 'e': s->edge = 1; break;
      case 'E': s->edge = 0; break;
      case 'm':
        if (!parse_colour(s->mask_colour, optarg, 0))
          error = std::string("bad colour: '") + optarg + "'";
        break;
      case 's': error = read_sides(s, optarg); break;
      case 'g': error = read_grid(s, optarg); break;
      case 'j': error = read_threads(s, optarg); break;
      case 'l': s->lacunarity = 1; break;
      case 'V': s->version = 1; break;
      case '?': s->help = 1; break;
      default: break;
    }
    if (!error.empty())
      return {count_scan_ending::bad_value, error};
  }
  if (optind < argc)
    return {count_scan_ending::extra_arguments, ""};
  return {count_scan_ending::done, ""};
}

std::string count_usage_text(const char* name) {
  return "usage: " + printable(name) +
         " [options]\n"
         "where options include:\n"
         "  -? --help              show this help\n"
         "  -V --version           print program version\n"
         "  -i --input in.png      source image (required)\n"
         "  -e --edge              detect edges\n"
         "  -E --no-edge           don't detect edges (default)\n"
         "  -m --mask-colour c     background RGB (#rgb or #rrggbb in hex)\n"
         "  -s --sides list        box sides in pixels: 2,3,4,6,... or "
         "geometric:F\n"
         "                         (default 1,2,4,... up to the picture)\n"
         "  -g --grid mode         all (default: every position), corner, "
         "shape\n"
         "                         or lattice:K\n"
         "  -l --lacunarity        add the gliding-box lacunarity\n"
         "  -j --threads n         threads to count on (default one per "
         "processor)\n";
}

std::vector<int64_t> sides_of(const count_settings& s, int64_t extent) {
  switch (s.sides_from) {
    case side_source::list:
      return s.sides;
    case side_source::geometric:
      return geometric_sides(s.factor, extent);
    case side_source::powers_of_two:
      break;
  }
  return power_of_two_sides(extent);
}
