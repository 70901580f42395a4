/*
 * Turns a command line into a mass_settings record and then judges that record. scan_mass_words
 * walks argv through getopt's global optind and optarg, passes values to small readers that return
 * "" or an error text, and stops at the first such text; comparisons between two options wait
 * until the loop is over. mass_settings_refusal looks for options that do not go together, so it
 * belongs after a scan that ended in done. The optional arguments of -q and -c go through
 * optional_word, which moves optind itself.
 */
#include "mass_options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "levels/dimension.h"
#include "util/arguments.h"
#include "util/fail.h"

namespace {

// One colon means a required argument, two an optional one that getopt accepts only when attached,
// as in -q0,1,2. F, A, S and T are absent here, so those codes are reached through the long names
// alone.
const char short_options[] = "i:m:s:w:q::bc::vdfr:R:n:N:aj:t:p:MV?";

// The last field is the code the switch in scan_mass_words receives, so a long option and its
// short form share one case. The all-null row ends the table.
const struct option long_options[] = {
    {"input", required_argument, nullptr, 'i'},
    {"mask-colour", required_argument, nullptr, 'm'},
    {"sides", required_argument, nullptr, 's'},
    {"weights", required_argument, nullptr, 'w'},
    {"spectrum", optional_argument, nullptr, 'q'},
    {"sandbox", no_argument, nullptr, 'b'},
    {"mass-radius", optional_argument, nullptr, 'c'},
    {"variogram", no_argument, nullptr, 'v'},
    {"madogram", no_argument, nullptr, 'd'},
    {"fit", no_argument, nullptr, 'f'},
    {"start-radius", required_argument, nullptr, 'r'},
    {"end-radius", required_argument, nullptr, 'R'},
    {"min-side", required_argument, nullptr, 'n'},
    {"max-side", required_argument, nullptr, 'N'},
    {"auto", no_argument, nullptr, 'a'},
    {"threads", required_argument, nullptr, 'j'},
    {"threshold", required_argument, nullptr, 't'},
    {"foreground", required_argument, nullptr, 'F'},
    {"alpha", no_argument, nullptr, 'A'},
    {"stack", no_argument, nullptr, 'S'},
    {"partial", required_argument, nullptr, 'p'},
    {"tile", required_argument, nullptr, 'T'},
    {"merge", no_argument, nullptr, 'M'},
    {"version", no_argument, nullptr, 'V'},
    {"help", no_argument, nullptr, '?'},
    {nullptr, 0, nullptr, 0},
};

// The items of text between commas.
std::vector<std::string> items_of(const std::string& text) {
  // The result has one item more than text has commas: "1,,2" gives "1", "" and "2", and an empty
  // text gives one empty item. Empty items are kept so that read_q can refuse them.
  std::vector<std::string> items;
  size_t at = 0;
  while (true) {
    const size_t comma = text.find(',', at);
    items.push_back(text.substr(
        at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos)
      return items;
    // After a trailing comma at equals the length of text, where substr is still valid and gives
    // "", so "1," ends in an empty item.
    at = comma + 1;
  }
}

// A q: a finite decimal number, nothing else.
bool read_q(const std::string& item, double* q) {
  const char* end = item.data() + item.size();
  const char* start = item.data();
  // from_chars takes a leading minus but no plus, so the plus is stepped over by hand.
  if (!item.empty() && item[0] == '+')
    ++start;
  // The fixed format has no exponent: "1e3" stops at the e, which leaves r.ptr short of end and
  // fails the test below.
  const std::from_chars_result r =
      std::from_chars(start, end, *q, std::chars_format::fixed);
  // from_chars also accepts words such as "inf" and "nan" as numbers; isfinite turns those away.
  return !item.empty() && r.ec == std::errc() && r.ptr == end &&
         std::isfinite(*q);
}

// True when text reads as a list of q, the list then in *qs.
bool q_list(const std::string& text, std::vector<double>* qs) {
  qs->clear();
  for (const std::string& item : items_of(text)) {
    double q = 0;
    // On false, *qs holds the items before the bad one, so it is of use only after true.
    if (!read_q(item, &q))
      return false;
    qs->push_back(q);
  }
  return true;
}

// Reads the list of --spectrum into s; returns "" or the error text.
std::string read_qs(mass_settings* s, const std::string& text) {
  std::vector<double> qs;
  if (!q_list(text, &qs))
    return "bad q list '" + text + "': numbers parted by commas";
  // Sorting puts equal values side by side, which is what lets adjacent_find see them: "1,0,1"
  // becomes 0,1,1 and is refused. It also gives s->qs its ascending order.
  std::sort(qs.begin(), qs.end());
  if (std::adjacent_find(qs.begin(), qs.end()) != qs.end())
    return "bad q list '" + text + "': a q is given twice";
  // Stored only once every check has passed; a second --spectrum list replaces the first.
  s->qs = std::move(qs);
  return "";
}

// True when text reads as X,Y or X,Y,Z, whole numbers; *has_z says which.
bool point_of(const std::string& text, int64_t* x, int64_t* y, int64_t* z,
              int32_t* has_z) {
  const std::vector<std::string> items = items_of(text);
  *has_z = items.size() == 3;
  // The count is tested first, so items[0] and items[1] exist when read, and *has_z guards
  // items[2]. Coordinates are written as they are read: "3,a" fails with *x already set to 3.
  return (items.size() == 2 || items.size() == 3) &&
         read_whole(items[0].c_str(), x) == whole_reading::ok &&
         read_whole(items[1].c_str(), y) == whole_reading::ok &&
         (!*has_z || read_whole(items[2].c_str(), z) == whole_reading::ok);
}

std::string read_point(mass_settings* s, const std::string& text) {
  if (!point_of(text, &s->point_x, &s->point_y, &s->point_z, &s->has_z))
    return "bad point '" + text + "': X,Y (X,Y,Z in a stack), whole numbers";
  // Set only after the whole point has been read. Whether X,Y or X,Y,Z was right is left to
  // mass_settings_refusal, since --stack may come later on the line.
  s->has_point = 1;
  return "";
}

std::string read_weights(mass_settings* s, const std::string& text) {
  if (text == "binary")
    s->grey = 0;
  else if (text == "grey")
    s->grey = 1;
  else
    return "bad weights '" + text + "': binary or grey";
  return "";
}

std::string read_side_limit(int64_t* side, const std::string& text) {
  // The lower bound of 1 also keeps 0 free to mean "not given", which the comparison of the two
  // sides in scan_mass_words relies on.
  if (read_whole(text.c_str(), side) != whole_reading::ok || *side < 1)
    return "bad side '" + text + "': a positive integer is needed";
  return "";
}

// The word after an option whose argument may be left out, when it reads
// as that argument: taken, and the scan moved past it.
const char* optional_word(int argc, char** argv, bool (*reads)(const char*)) {
  // getopt sets optarg for an attached argument and leaves it null otherwise. An attached word is
  // returned without asking reads, so a malformed one reaches the reader and gets its error text.
  if (optarg)
    return optarg;
  // The next word is judged by its content, not by its dash: "-1,0,1" is taken as a list while
  // "-b" stays an option. Without the step of optind the scan would meet the taken word again.
  if (optind < argc && reads(argv[optind]))
    return argv[optind++];
  return nullptr;
}

// Tests the form only. A list such as "1,1" passes here, is taken, and is then refused by read_qs
// for its repeated q.
bool reads_as_qs(const char* word) {
  std::vector<double> qs;
  return q_list(word, &qs);
}

// Reads into throwaway variables, so trying a word that turns out to be something else leaves the
// settings alone.
bool reads_as_point(const char* word) {
  int64_t x, y, z;
  int32_t has_z;
  return point_of(word, &x, &y, &z, &has_z);
}

// Naming the same measure twice passes; a different second one is refused. measures serves as a
// flag: measure starts as spectrum, so without it "-b" alone would look like a clash.
std::string choose(mass_settings* s, mass_measure m) {
  if (s->measures && s->measure != m)
    return "choose one of --spectrum, --sandbox, --mass-radius, --variogram "
           "and --madogram";
  s->measure = m;
  s->measures = 1;
  return "";
}

}  // namespace

bool uses_samples(const mass_settings& s) {
  // side_given is passed rather than side, because dark is the default and "--foreground dark"
  // would otherwise look like no option at all.
  return asks_for_samples(s.threshold, s.side_given != 0, s.alpha != 0,
                          s.stack != 0);
}

mass_scan_result scan_mass_words(mass_settings* s, int argc, char** argv) {
  optind = 0;  // glibc: start a fresh scan, reading POSIXLY_CORRECT anew
  int c;
  int index;
  while ((c = next_option(argc, argv, short_options, long_options, &index)) !=
         -1) {
    std::string error;
    const char* word = nullptr;
    switch (c) {
      case 'i': s->input = optarg; break;
      case 'm':
        error = read_colour(s->mask_colour, optarg, 0);
        // Records that the word was given, not its value, so even "--weights binary", the default,
        // counts against --merge.
        s->picture_given = 1;
        break;
      case 's': error = read_sides(optarg, &s->sides); break;
      case 'w':
        error = read_weights(s, optarg);
        s->picture_given = 1;
        break;
      case 'q':
        error = choose(s, mass_measure::spectrum);
        word = optional_word(argc, argv, reads_as_qs);
        // choose's error must not be overwritten, so the list is read only when the measure was
        // accepted. With no word, qs keeps what it had, empty meaning the default list.
        if (error.empty() && word)
          error = read_qs(s, word);
        break;
      case 'b': error = choose(s, mass_measure::sandbox); break;
      case 'v': error = choose(s, mass_measure::variogram); break;
      case 'd': error = choose(s, mass_measure::madogram); break;
      case 'c':
        error = choose(s, mass_measure::mass_radius);
        word = optional_word(argc, argv, reads_as_point);
        if (error.empty() && word)
          error = read_point(s, word);
        break;
      case 'f': s->fit = 1; break;
      case 'r':
        s->start_radius = radius_value(optarg);
        s->range_given = 1;
        break;
      case 'R':
        s->end_radius = radius_value(optarg);
        s->range_given = 1;
        break;
      case 'n':
      case 'N':
        error = read_side_limit(c == 'n' ? &s->min_side : &s->max_side,
                                optarg);
        s->range_given = 1;
        break;
      case 'a':
        s->auto_range = 1;
        s->range_given = 1;
        break;
      case 'j': error = read_thread_count(optarg, &s->threads); break;
      case 't': error = read_threshold_rule(optarg, &s->threshold); break;
      case 'F':
        error = read_foreground_side(optarg, &s->side);
        s->side_given = 1;
        break;
      case 'A': s->alpha = 1; break;
      case 'S': s->stack = 1; break;
      case 'p': s->partial = optarg; break;
      case 'T':
        error = read_tile(optarg, s->tile);
        s->tile_given = 1;
        break;
      case 'M': s->merge = 1; break;
      case 'V': s->version = 1; break;
      case '?': s->help = 1; break;
      // A refused word is not an error text here: the scan goes on and can still end in done.
      // bad_option tells this case from a --help that was asked for.
      case refused_option: s->help = s->bad_option = 1; break;
      default: break;
    }
    if (!error.empty())
      return {mass_scan_ending::bad_value, error};
  }
  // Decided after the loop, so --merge may stand anywhere among the options. parts holds pointers
  // into argv, not copies, and may be empty; mass_settings_refusal refuses that.
  if (s->merge)
    s->parts.assign(argv + optind, argv + argc);
  else if (optind < argc)
    return {mass_scan_ending::extra_arguments, extra_arguments_refusal};
  // Waits for both radii: with "-r 5 -R 8", a check made at -r would compare 5 with the default
  // end of 3 and refuse. Equal radii are refused, and so is "-r 4" alone.
  if (!(s->start_radius < s->end_radius))
    return {mass_scan_ending::bad_value, radii_order_refusal};
  // A limit of 0 was not given and takes no part. Equal limits, such as 8 and 8, are refused.
  if (s->min_side && s->max_side && !(s->min_side < s->max_side))
    return {mass_scan_ending::bad_value,
            "minimum side must be less than maximum side"};
  return {mass_scan_ending::done, ""};
}

// The pieces below join into one string, and a piece without "\n" continues its output line in the
// next. A new option needs its own "\n" and the same column for its description.
std::string mass_usage_text(const char* name) {
  return "usage: " + printable(name) +
         " [options]\n"
         "where options include:\n"
         "  -? --help              show this help\n"
         "  -V --version           print program version\n"
         "  -i --input in.png      source image (required)\n"
         "  -m --mask-colour c     background RGB (#rgb or #rrggbb in hex)\n"
         "  -s --sides list        box sides in pixels: 2,3,4,6,... or "
         "geometric:F\n"
         "                         (default 1,2,4,... up to the picture)\n"
         "  -w --weights kind      binary (default: 1 a foreground pixel) "
         "or grey\n"
         "  -q --spectrum [list]   the multifractal spectrum at q = list\n"
         "                         (default -5,-4.5,...,5; the default "
         "measure)\n"
         "  -b --sandbox           mean mass in boxes about the foreground\n"
         "  -c --mass-radius [X,Y] mass in boxes about a point (default "
         "the\n"
         "                         centre of mass)\n"
         "  -v --variogram         mean squared grey difference at lags of "
         "-s\n"
         "                         (default 1,2,4,... up to half the "
         "picture)\n"
         "  -d --madogram          mean absolute grey difference at lags of "
         "-s\n"
         "  -f --fit               the dimension and its statistics instead\n"
         "                         of the table\n"
         "  -r --start-radius n    fit from boxes of 2^n pixels (default 1)\n"
         "  -R --end-radius n      fit up to boxes of 2^n pixels (default 3)\n"
         "  -n --min-side n        fit boxes of n pixels and more\n"
         "  -N --max-side n        fit boxes of n pixels and less\n"
         "  -a --auto              choose the range fitted\n"
         "  -j --threads n         threads to measure on (default one per "
         "processor)\n"
         "  -t --threshold rule    foreground by grey: a number, otsu or "
         "percentile:P\n"
         "     --foreground side  dark (default: grey <= threshold) or light\n"
         "     --alpha            fully transparent pixels are background\n"
         "     --stack            a multi-page TIFF as one volume, in cubes\n"
         "  -p --partial file      write a tile's box-mass histograms to file\n"
         "     --tile X,Y,W,H     the tile of the picture (default all of it)\n"
         "  -M --merge parts...    the spectrum of the tiles' partials\n"
         "                         (with -p, the partial of their union)\n";
}

std::string mass_settings_refusal(const mass_settings& s) {
  // False for an explicit --spectrum as well as for no measure at all.
  const bool other_measure = s.measure != mass_measure::spectrum;
  // This branch returns in every case, so the checks further down never see a merge. That is how
  // --merge with --partial, --fit or a q list gets through.
  if (s.merge) {
    if (s.input || s.tile_given)
      return "--merge reads partials, not --input or --tile";
    if (other_measure)
      return "--merge gives the spectrum, not --sandbox, --mass-radius, "
             "--variogram or --madogram";
    // --sides is judged by the choice it led to, the others by whether they were given.
    if (s.sides.from != side_source::powers_of_two || s.picture_given ||
        uses_samples(s))
      return "--merge takes the partials' sides and weights: no --sides, "
             "--weights, --mask-colour, --threshold, --foreground, --alpha "
             "or --stack";
    return s.parts.empty() ? "no partials to merge" : "";
  }
  if (s.tile_given && !s.partial)
    return "--tile goes with --partial";
  if (s.partial && other_measure)
    return "--partial weighs a tile for the spectrum, not --sandbox, "
           "--mass-radius, --variogram or --madogram";
  if (s.partial && s.stack)
    return "--partial weighs a tile of a picture, not a stack";
  // A bare --spectrum leaves qs empty and so is accepted with --partial; only a list of q is
  // refused.
  if (s.partial && (s.fit || s.range_given || !s.qs.empty()))
    return "--partial writes a tile's histograms: the fit and the q go "
           "with --merge";
  // Comes after the --partial checks, so a clash among those options is reported before a missing
  // input.
  if (!s.input)
    return no_input_refusal;
  if ((s.measure == mass_measure::variogram ||
       s.measure == mass_measure::madogram) &&
      uses_samples(s))
    return "--variogram and --madogram take no --threshold, --foreground, "
           "--alpha or --stack";
  // Both point checks need has_point: a --mass-radius without a point passes with or without
  // --stack.
  if (s.has_point && s.has_z && !s.stack)
    return "a point X,Y,Z needs --stack";
  if (s.has_point && !s.has_z && s.stack)
    return "the point of a stack is X,Y,Z";
  return "";
}
