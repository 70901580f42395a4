/*
 * Turns the words of a counting command line into settings and says whether the choices go
 * together. scan_count_words runs first: it stores each option as it is read and stops at the
 * first value it cannot read, leaving conflicts alone, since a later word may still change the
 * picture. count_settings_refusal then judges the finished settings and answers with the first
 * conflict it meets, or with an empty string. count_fit_request takes the range of the fit from
 * the same settings and relies on the fit_named mark left by the scan.
 */
#include "count_options.h"

#include <getopt.h>

#include <charconv>
#include <cstring>
#include <string_view>

#include "fit_options.h"
#include "levels/dimension.h"
#include "util/arguments.h"
#include "util/fail.h"

namespace {

// A colon marks a letter that takes a value. It has to agree with required_argument in
// long_options, because both spellings run the same case of the switch and that case reads optarg.
// Letters found only in the long table, such as F, T or x, are just codes for the long spelling.
const char short_options[] = "i:eEm:s:g:lj:t:az:G:p:MOcr:R:V?";

// The long options without a short one, past the letters the others use.
enum : int {
  // Values from 0x200 up lie past every character code, so they cannot meet a letter in the
  // switch, and the 0x7f bound in counting_option_name turns them away.
  files_from_option = 0x200,
  stream_option,
};

// With the third field null, getopt's long form returns the last field as the option's code, so
// --sides and -s both arrive as 's'. The row of nulls ends the table for getopt and for the search
// in counting_option_name, so it must stay last.
const struct option long_options[] = {
    {"input", required_argument, nullptr, 'i'},
    {"edge", no_argument, nullptr, 'e'},
    {"no-edge", no_argument, nullptr, 'E'},
    {"mask-colour", required_argument, nullptr, 'm'},
    {"sides", required_argument, nullptr, 's'},
    {"grid", required_argument, nullptr, 'g'},
    {"lacunarity", no_argument, nullptr, 'l'},
    {"threads", required_argument, nullptr, 'j'},
    {"threshold", required_argument, nullptr, 't'},
    {"foreground", required_argument, nullptr, 'F'},
    {"alpha", no_argument, nullptr, 'a'},
    {"stack", no_argument, nullptr, 'S'},
    {"surface", required_argument, nullptr, 'z'},
    {"levels", required_argument, nullptr, 'G'},
    {"partial", required_argument, nullptr, 'p'},
    {"tile", required_argument, nullptr, 'T'},
    {"merge", no_argument, nullptr, 'M'},
    {"objects", no_argument, nullptr, 'O'},
    {"labels", no_argument, nullptr, 'L'},
    {"connectivity", required_argument, nullptr, 'C'},
    {"csv", no_argument, nullptr, 'c'},
    {"long", no_argument, nullptr, 'W'},
    {"files-from", required_argument, nullptr, files_from_option},
    {"stream", no_argument, nullptr, stream_option},
    {"start-radius", required_argument, nullptr, 'r'},
    {"end-radius", required_argument, nullptr, 'R'},
    {"min-side", required_argument, nullptr, 'x'},
    {"max-side", required_argument, nullptr, 'X'},
    {"auto", no_argument, nullptr, 'A'},
    {"version", no_argument, nullptr, 'V'},
    {"help", no_argument, nullptr, '?'},
    {nullptr, 0, nullptr, 0},
};

// Reads --connectivity: 4 or 8 for a picture, 6, 18 or 26 for a stack.
std::string read_connectivity(const char* text, int32_t* connectivity) {
  // The text has to be the number's own digits, so "08" or "+8" is refused where a numeric parse
  // would take it. On a refusal *connectivity keeps its old value. Whether the number suits a
  // picture or a stack is left to count_settings_refusal, since --stack may still follow on the
  // line.
  const std::string_view t(text);
  for (const int32_t c : {4, 8, 6, 18, 26})
    if (t == std::to_string(c)) {
      *connectivity = c;
      return "";
    }
  return "bad connectivity '" + printable(text) +
         "': 4 or 8, or with --stack 6, 18 or 26";
}

}  // namespace

// Passes side_given and not the side itself, so a --foreground that names the default side still
// counts as asked for. count_settings_refusal uses the answer to keep these options away from
// --surface.
bool uses_samples(const count_settings& s) {
  return asks_for_samples(s.threshold, s.side_given != 0, s.alpha != 0,
                          s.stack != 0);
}

// The long name of an option that says how a picture is counted or its
// table fitted ("--grid"), or null for the others: a merge finishes
// counts made before, with the partials' own sides, grid and foreground,
// so such an option would be silently ignored.
const char* counting_option_name(int c) {
  // The range test has to come before strchr, which looks for c cut down to a char: 0x200 would
  // become 0 and match the null that ends the string. Letters left out of the string can still be
  // refused with a merge by a test of their own, as --tile is.
  if (c <= 0 || c > 0x7f || !strchr("eEmsgltFaSzGOLCrRxXA", c))
    return nullptr;
  // Gives the name without its dashes, "grid" for 'g'; the refusal that prints it puts them in
  // front.
  for (const struct option* o = long_options; o->name; ++o)
    if (o->val == c)
      return o->name;
  return nullptr;
}

// Writes over whatever s already holds, so defaults must be set before the call. Of -e and -E the
// last on the line wins, while each -i adds a picture. After a bad value the rest of the line is
// unread, so the settings are incomplete.
count_scan_result scan_count_words(count_settings* s, int argc, char** argv) {
  optind = 0;  // glibc: start a fresh scan, reading POSIXLY_CORRECT anew
  int c;
  int index;
  while ((c = next_option(argc, argv, short_options, long_options, &index)) !=
         -1) {
    // Starts empty for each option: a reader that fails puts its message here, and a plain switch
    // leaves it empty, which counts as success.
    std::string error;
    switch (c) {
      case 'i': s->inputs.push_back(optarg); break;
      case 'e': s->edge = 1; break;
      case 'E': s->edge = 0; break;
      case 'm': error = read_colour(s->mask_colour, optarg, 0); break;
      case 's': error = read_sides(optarg, &s->sides); break;
      case 'g': error = read_grid(optarg, &s->grid); break;
      case 'j': error = read_thread_count(optarg, &s->threads); break;
      case 'l': s->lacunarity = 1; break;
      case 't': error = read_threshold_rule(optarg, &s->threshold); break;
      case 'F':
        error = read_foreground_side(optarg, &s->side);
        s->side_given = 1;
        break;
      case 'a': s->alpha = 1; break;
      case 'S': s->stack = 1; break;
      case 'z':
        error = read_surface_method(optarg, &s->method);
        // The flag goes up only when the rule was read, and so does levels_given below.
        s->surface = error.empty();
        break;
      case 'G':
        error = read_levels(optarg, &s->levels);
        s->levels_given = error.empty();
        break;
      case 'p': s->partial = optarg; break;
      case 'T':
        error = read_tile(optarg, s->tile);
        s->tile_given = true;
        break;
      case 'M': s->merge = 1; break;
      case 'O': s->objects = 1; break;
      case 'L': s->labels = 1; break;
      case 'C': error = read_connectivity(optarg, &s->connectivity); break;
      case 'c': s->csv = 1; break;
      case 'W': s->long_form = 1; break;
      case files_from_option: s->files_from = optarg; break;
      case stream_option: s->stream = 1; break;
      case 'r': s->fit.start_radius = radius_value(optarg); break;
      case 'R': s->fit.end_radius = radius_value(optarg); break;
      case 'x': error = read_side_limit(optarg, &s->fit.min_side); break;
      case 'X': error = read_side_limit(optarg, &s->fit.max_side); break;
      case 'A': s->fit.automatic = true; break;
      case 'V': s->version = 1; break;
      case '?': s->help = 1; break;
      // Raises help as well as bad_option, so a refused option can be told from a plain request
      // for help. No error is set, so the scan goes on.
      case refused_option: s->help = s->bad_option = 1; break;
      default: break;
    }
    if (!error.empty())
      return {count_scan_ending::bad_value, error};
    // The fit's options serve --csv and --objects alike; a batch keeps its
    // own default fit unless one of them is given.
    if (c == 'r' || c == 'R' || c == 'x' || c == 'X' || c == 'A')
      s->fit_named = 1;
    // This name carries its dashes, unlike counting_option, and the messages in
    // count_settings_refusal are built to match.
    if (c == 'C' && !s->object_option)
      s->object_option = "--connectivity";
    // Keeps the first such option for the merge refusal to name: "-g corner -l" leaves "grid". It
    // is noted without asking for --merge, which may come later on the line.
    if (!s->counting_option)
      s->counting_option = counting_option_name(c);
  }
  // What the remaining words mean depends on --merge, so they are shared out only after the loop.
  // With it they are partials, and inputs then holds just what -i gave, which is how
  // count_settings_refusal can tell that -i was used with a merge.
  if (s->merge) {
    s->parts.assign(argv + optind, argv + argc);
    return {count_scan_ending::done, ""};
  }
  // The remaining words go after the pictures already added by -i.
  for (int k = optind; k < argc; ++k)
    s->inputs.push_back(argv[k]);
  return {count_scan_ending::done, ""};
}

// The neighbouring literals join into one string, so a printed line ends only where a \n stands,
// not where the source breaks. The defaults quoted are plain text: a change to the smallest side
// of 4 in count_fit_request, for example, has to be made here as well.
std::string count_usage_text(const char* name) {
  return "usage: " + printable(name) +
         " [options] [in.png ...]\n"
         "where options include:\n"
         "  -? --help              show this help\n"
         "  -V --version           print program version\n"
         "  -i --input in.png      source image (required; may be repeated)\n"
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
         "processor)\n"
         "  -t --threshold rule    foreground by grey: a number, otsu or "
         "percentile:P\n"
         "     --foreground side  dark (default: grey <= threshold) or light\n"
         "  -a --alpha             fully transparent pixels are background\n"
         "     --stack            a multi-page TIFF as one volume\n"
         "  -z --surface rule      count the grey as a surface: dbc or sdbc\n"
         "                         (default sides 2,4,... up to the picture)\n"
         "  -G --levels G          grey levels of a surface: a number, or auto "
         "for\n"
         "                         max - min + 1 (default the samples' range)\n"
         "  -p --partial file      write the partial counts of a tile to file\n"
         "     --tile X,Y,W,H     the tile of the picture (default all of it)\n"
         "  -M --merge parts...    merge partial counts into the whole table\n"
         "                         (with -p, into the partial of their union)\n"
         "     --stream           read a TIFF a band of rows at a time (the "
         "default\n"
         "                         past 4 GiB of samples)\n"
         "  -O --objects           a CSV row per object of the foreground\n"
         "     --labels            the picture's values are the objects (0 "
         "none)\n"
         "     --connectivity n    4 or 8 (default) neighbours join pixels;\n"
         "                         with --stack 6, 18 or 26 (default)\n"
         "  -c --csv               one CSV row of the fit per picture\n"
         "     --long              one CSV row per picture and side (with -O,\n"
         "                         per object and side with its counts)\n"
         "     --files-from list   more pictures, one name a line ('-': "
         "stdin)\n"
         "  -r --start-radius n    fit from boxes of 2^n pixels (default 1)\n"
         "  -R --end-radius n      fit to boxes of 2^n pixels (default 3)\n"
         "     --min-side n        fit boxes of n pixels and more (-r, -R "
         "unused)\n"
         "     --max-side n        fit boxes of n pixels and less (-r, -R "
         "unused)\n"
         "     --auto              choose the range (within the side limits)\n"
         "                         the fit of -O, or of --csv (whose default,\n"
         "                         when none is given, is --auto over sides of\n"
         "                         4 and more)\n";
}

// Expects settings from a finished scan. A line with several conflicts gets only the message of
// the first test that fails, and some later tests rest on what earlier ones have ruled out, so
// their order matters.
std::string count_settings_refusal(const count_settings& s) {
  // Has to stand before the merge block, which returns on every path and would let --stream with
  // --merge through.
  if (s.stream && (s.merge || s.partial || s.stack || s.surface ||
                   s.objects || s.labels || s.csv || s.long_form))
    return "--stream counts the table of one picture: not --merge, "
           "--partial, --stack, --surface, --objects, --labels, --csv or "
           "--long";
  if (s.stream && s.edge)
    return "--stream takes no --edge: an outline is of the whole picture";
  // A merge has its own rules and returns here in every case, so the tests below deal only with
  // counting. That is why it may have no input pictures but must have partials.
  if (s.merge) {
    if (s.tile_given)
      return "--merge takes no --tile";
    if (!s.inputs.empty() || s.files_from)
      return "--merge reads partials, not --input or --files-from";
    if (s.csv || s.long_form)
      return "--merge prints one table, not --csv or --long";
    if (s.counting_option)
      return std::string("--merge takes the partials as they were counted: "
                         "no --") + s.counting_option;
    return s.parts.empty() ? "no partials to merge" : "";
  }
  if (s.tile_given && !s.partial)
    return "--tile goes with --partial";
  if (s.partial && s.stack)
    return "--partial counts a tile of a picture, not a stack";
  if (s.partial && s.surface)
    return "--partial counts a tile of a mask, not a surface";
  if (s.partial && (s.csv || s.long_form))
    return "--partial writes a tile's counts, not --csv or --long";
  // --files-from counts as several pictures however many names its list holds, since the list is
  // not read here. The test for --csv or --long below treats it the same way.
  if (s.partial && (s.inputs.size() > 1 || s.files_from))
    return "--partial counts a tile of one picture";
  if (s.inputs.empty() && !s.files_from)
    return no_input_refusal;
  // --labels alone also asks for a count by object, so either option brings in the object rules
  // below.
  const bool objects = s.objects || s.labels;
  if (s.csv && s.long_form)
    return "--csv and --long are two forms of the output: choose one";
  if ((s.inputs.size() > 1 || s.files_from) && !s.csv && !s.long_form)
    return "several pictures are printed with --csv or --long";
  if (s.levels_given && !s.surface)
    return "--levels needs --surface";
  if (s.surface && s.edge)
    return "--surface takes no --edge";
  if (s.surface && s.lacunarity)
    return "--surface takes no --lacunarity";
  if (s.surface && uses_samples(s))
    return "--surface takes no --threshold, --foreground, --alpha or --stack";
  // By now --surface and --partial cannot both be set, as that pair was refused above, so the
  // message names the one that is present.
  if (objects && (s.surface || s.partial))
    return s.surface ? "--surface takes no --objects"
                     : "--partial counts a tile, not its objects";
  if (!objects && s.object_option)
    return std::string(s.object_option) + " needs --objects";
  if (objects && s.lacunarity)
    return "--lacunarity does not apply to --objects";
  // Stands before the test of picture against volume, so --labels with --connectivity 26 gets this
  // answer and not one about --stack.
  if (s.labels && s.connectivity)
    return "--connectivity does not apply to --labels";
  if (s.labels && (s.edge || s.threshold.kind != threshold_kind::exact_colour ||
                   s.side_given || s.alpha))
    return "--labels takes the samples as they are: -e, -t, --foreground "
           "and -a do not apply";
  const bool of_volume = s.connectivity == 6 || s.connectivity == 18 ||
                         s.connectivity == 26;
  // A connectivity of 0 means none was given and passes. Otherwise the kind must match: 26 without
  // --stack has of_volume true against false and is refused, and so is 4 with --stack.
  if (s.connectivity && of_volume != (s.stack != 0))
    return "connectivity " + std::to_string(s.connectivity) +
           (s.stack ? " is of a picture: 6, 18 or 26 with --stack"
                    : " is of a volume: 4 or 8 without --stack");
  // Equal radii are refused too, as they leave a single box size and a slope needs two. The test
  // runs even when --auto or side limits are given, so the default radii must pass it. With the
  // default end of 3, "-r 4" alone is refused.
  if (!(s.fit.start_radius < s.fit.end_radius))
    return radii_order_refusal;
  // The last test, so its answer is the answer of the whole function.
  return side_limits_refusal(s.fit.min_side, s.fit.max_side);
}

// fit_named is needed because the values in s.fit do not show whether they were given or are
// defaults. One fit option is enough to hand back s.fit whole: --min-side 8 alone brings neither
// the automatic choice nor the limit of 4.
table_fit_request count_fit_request(const count_settings& s) {
  // The values are matched to the members of table_fit_request by position, so reordering that
  // type would change their meaning here.
  if (!s.fit_named)
    return {s.fit.start_radius, s.fit.end_radius, true, 4, 0};
  return s.fit;
}
