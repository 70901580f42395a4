// gridmere-fit: the statistics of the straight-line fit behind gridmere's
// dimension, from the tables that gridmere -v and gridmere-count print.
//
// The driver: scans the command line, reads every table and fits it, and
// only then prints a report or CSV row per table and writes the plot, so
// that a run either prints everything or fails with nothing on standard
// output. Every error prints one "<name>: error: ..." line and ends the
// run with status 1.

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "arguments.h"
#include "auto_range.h"
#include "count_table.h"
#include "dimension.h"
#include "fail.h"
#include "fit_options.h"
#include "least_squares.h"
#include "output_file.h"
#include "report.h"
#include "svg_plot.h"

namespace {

fit_settings scan(const char* name, int argc, char** argv,
                  std::vector<const char*>* files) {
  fit_settings s;
  const fit_scan_result r = scan_fit_words(&s, argc, argv);
  if (r.ending == fit_scan_ending::radii_order)
    fail(name, "start radius must be less than end radius");
  if (r.ending == fit_scan_ending::bad_side)
    fail(name, "bad side '%s': a positive integer is needed", r.bad_text);
  if (r.ending == fit_scan_ending::sides_order)
    fail(name, "minimum side must be less than maximum side");
  for (int k = r.first_table; k < argc; ++k)
    files->push_back(argv[k]);
  if (files->empty())
    files->push_back("-");
  return s;
}

// Reads the table in file ("-" for standard input) or ends the run.
fit_table load(const char* name, const char* file, const char* label) {
  const bool standard_input = std::string(file) == "-";
  fit_table table;
  table.name = standard_input ? "standard input" : file;
  FILE* in = standard_input ? stdin : fopen(file, "rb");
  if (!in)
    fail(name, "couldn't read %s", table.name.c_str());
  table_error error;
  const bool ok = read_table(in, &table, &error);
  if (!standard_input)
    fclose(in);
  if (!ok)
    fail(name, "%s", table_error_text(table.name, error).c_str());
  if (label)
    table.name = label;
  return table;
}

// The rows [*first, *last] whose sides lie from low to high, or false when
// fewer than two do.
bool rows_within(const fit_table& table, int64_t low, int64_t high,
                 int32_t* first, int32_t* last) {
  const int32_t rows = static_cast<int32_t>(table.counts.size());
  *first = -1;
  *last = -1;
  for (int32_t k = 0; k < rows; ++k) {
    // A level's side 2^k, past 2^62, is beyond every limit.
    const int64_t side = of_sides(table) ? table.sides[k]
                         : k < 63       ? int64_t{1} << k
                                        : INT64_MAX;
    if (side < low || side > high)
      continue;
    if (*first < 0)
      *first = k;
    *last = k;
  }
  return *first >= 0 && *last > *first;
}

// The limits --min-side and --max-side set, as a person reads them.
std::string limits_text(const fit_settings& s) {
  if (s.min_side && s.max_side)
    return "from " + std::to_string(s.min_side) + " to " +
           std::to_string(s.max_side);
  if (s.min_side)
    return "of at least " + std::to_string(s.min_side);
  return "of at most " + std::to_string(s.max_side);
}

// The sides 2^start_radius to 2^end_radius that the radii name on a table
// of sides; radii below 0 reach side 1, and past 62 every side.
int64_t radius_side(int32_t radius) {
  return radius <= 0 ? 1 : radius >= 63 ? INT64_MAX : int64_t{1} << radius;
}

// Fits table over the chosen rows, or ends the run when they do not fit it.
fit_result fit(const char* name, const fit_settings& s, const fit_table& table) {
  const int32_t number = static_cast<int32_t>(table.counts.size());
  const bool limited = s.min_side || s.max_side;
  if (!limited && !s.auto_range && !of_sides(table)) {
    if (!radii_fit(s.start_radius, s.end_radius, number))
      fail(name, "%s: radii %d to %d do not fit levels 0 to %d of this table",
           table.name.c_str(), s.start_radius, s.end_radius, number - 1);
    return fit_levels(table.counts, {s.start_radius, s.end_radius});
  }
  int32_t first = 0, last = number - 1;
  if (limited) {
    if (!rows_within(table, s.min_side ? s.min_side : 1,
                     s.max_side ? s.max_side : INT64_MAX, &first, &last))
      fail(name, "%s: fewer than two rows of this table have sides %s",
           table.name.c_str(), limits_text(s).c_str());
  } else if (!s.auto_range) {
    if (!rows_within(table, radius_side(s.start_radius),
                     s.end_radius < 0 ? 0 : radius_side(s.end_radius), &first,
                     &last))
      fail(name, "%s: radii %d to %d name fewer than two sides of this table",
           table.name.c_str(), s.start_radius, s.end_radius);
  }
  const std::vector<double> x = log2_sides(table);
  const fit_range range =
      s.auto_range ? choose_range(table.counts, x, first, last)
                   : fit_range{first, last};
  if (of_sides(table))
    return fit_sides(table.counts, x, range);
  return fit_levels(table.counts, range);
}

void print_results(const fit_settings& s, const std::vector<fit_table>& tables,
                   const std::vector<fit_result>& fits) {
  bool as_sides = false;
  for (const fit_table& table : tables)
    as_sides = as_sides || of_sides(table);
  if (s.csv && !s.no_header)
    fputs(csv_header(as_sides).c_str(), stdout);
  for (size_t k = 0; k < tables.size(); ++k) {
    if (s.csv) {
      fputs(csv_row(tables[k], fits[k], as_sides).c_str(), stdout);
      continue;
    }
    if (k)
      fputs("\n", stdout);
    fputs(format_report(tables[k], fits[k]).c_str(), stdout);
  }
}

// The plot goes through the family's safe open: never through a symbolic
// link, never into a FIFO or anything but a regular file, never mixed with
// another run's plot.
void write_svg(const char* name, const char* file, const std::string& svg) {
  FILE* out = open_output(file);
  bool ok = out && fwrite(svg.data(), 1, svg.size(), out) == svg.size();
  if (out && fclose(out) != 0)
    ok = false;
  if (!ok)
    fail(name, "failed writing %s", file);
}

int run(const char* name, int argc, char** argv) {
  std::vector<const char*> files;
  const fit_settings s = scan(name, argc, argv, &files);
  if (s.help) {
    fputs(fit_usage_text(name).c_str(), stderr);
    exit(0);
  }
  if (s.version)
    print_version(name);
  if (s.label && files.size() != 1)
    fail(name, "--label names one table, but %zu are given", files.size());
  if (s.svg && files.size() != 1)
    fail(name, "--svg plots one table, but %zu are given", files.size());

  std::vector<fit_table> tables;
  std::vector<fit_result> fits;
  for (const char* file : files)
    tables.push_back(load(name, file, s.label));
  for (const fit_table& table : tables)
    fits.push_back(fit(name, s, table));
  if (s.svg)
    write_svg(name, s.svg, svg_plot(tables[0], fits[0]));
  print_results(s, tables, fits);
  // A result that never reached its reader (a full disk, a closed pipe)
  // must not end with status 0.
  if (fflush(stdout) != 0 || ferror(stdout))
    fail(name, "failed writing standard output");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = argc > 0 ? argv[0] : "gridmere-fit";
  // Past a file-size limit (ulimit -f) a write of the plot or the report
  // then fails and is reported, instead of killing the run. SIGPIPE keeps
  // its default: a reader that has gone ends the run quietly.
  signal(SIGXFSZ, SIG_IGN);
  try {
    return run(name, argc, argv);
  } catch (const std::bad_alloc&) {
    fail(name, "out of memory");
  }
}
