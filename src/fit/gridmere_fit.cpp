// gridmere-fit: the statistics of the straight-line fit behind gridmere's
// dimension, from the tables that gridmere -v and gridmere-count print.
//
// The driver: scans the command line, reads every table and fits it, and
// only then writes the plot and prints a report or CSV row per table. The
// report is everything or nothing: an error prints one "<name>: error:
// ..." line and ends the run with status 1, with nothing on standard
// output. The CSV is a batch's: a table that fails has its error row and
// its line on standard error, the others their rows, and the run ends
// with status 1.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/arguments.h"
#include "count_table.h"
#include "levels/dimension.h"
#include "util/fail.h"
#include "fit_options.h"
#include "fit_warning.h"
#include "least_squares.h"
#include "util/output_file.h"
#include "util/program.h"
#include "report.h"
#include "svg_plot.h"
#include "table_fit.h"

namespace {

fit_settings scan(const char* name, int argc, char** argv,
                  std::vector<const char*>* files) {
  fit_settings s;
  const fit_scan_result r = scan_fit_words(&s, argc, argv);
  if (r.ending != fit_scan_ending::done)
    fail(name, "%s", r.message.c_str());
  for (int k = r.first_table; k < argc; ++k)
    files->push_back(argv[k]);
  if (files->empty())
    files->push_back("-");
  return s;
}

// A table as read and fitted, or the message (without the program's name)
// of what stopped it: read_error when it could not be read, fit_error
// when its rows do not fit as asked.
struct outcome {
  fit_table table;
  fit_result fit{};
  std::string read_error;
  std::string fit_error;
  bool fitted() const { return read_error.empty() && fit_error.empty(); }
  const std::string& error() const {
    return read_error.empty() ? fit_error : read_error;
  }
};

// Reads the table in file ("-" for standard input) into *o.
void load(const char* file, const char* label, outcome* o) {
  const bool standard_input = std::string(file) == "-";
  fit_table& table = o->table;
  table.name = standard_input ? "standard input" : file;
  FILE* in = standard_input ? stdin : fopen(file, "rb");
  if (!in) {
    o->read_error = "couldn't read " + table.name;
    return;
  }
  table_error error;
  const bool ok = read_table(in, &table, &error);
  if (!standard_input)
    fclose(in);
  if (!ok)
    o->read_error = table_error_text(table.name, error);
  if (label)
    table.name = label;
}

// Fits the table of *o over the chosen rows, unless they do not fit it.
void fit(const fit_settings& s, outcome* o) {
  const table_fit_request request{s.start_radius, s.end_radius,
                                  s.auto_range != 0, s.min_side, s.max_side};
  const table_fit_refusal refusal = fit_rows(o->table, request, &o->fit);
  if (refusal != table_fit_refusal::none)
    o->fit_error = o->table.name + ": " +
                   table_fit_refusal_text(o->table, request, refusal);
}

// The report keeps to everything or nothing: the first table that cannot
// be read, or else the first that cannot be fitted, ends the run before
// anything is printed.
void fail_on_any(const char* name, const std::vector<outcome>& outcomes) {
  for (const outcome& o : outcomes)
    if (!o.read_error.empty())
      fail(name, "%s", o.read_error.c_str());
  for (const outcome& o : outcomes)
    if (!o.fit_error.empty())
      fail(name, "%s", o.fit_error.c_str());
}

// The reports, then on standard error a line for each warning of each
// table, naming it.
void print_report(const char* name, const std::vector<outcome>& outcomes) {
  for (size_t k = 0; k < outcomes.size(); ++k) {
    if (k)
      fputs("\n", stdout);
    fputs(format_report(outcomes[k].table, outcomes[k].fit).c_str(), stdout);
  }
  fflush(stdout);
  for (const outcome& o : outcomes)
    for (const std::string& w : fit_warnings(o.table, o.fit))
      report_warning(name, o.table.name + ": " + w);
}

// The CSV loses no table: the header first, whatever follows, then a row
// for every table in order, a table that failed in an error row of its
// own and in one line on standard error. True when every table was fitted.
bool print_csv(const char* name, const fit_settings& s,
               const std::vector<outcome>& outcomes) {
  bool as_sides = false;
  for (const outcome& o : outcomes)
    as_sides = as_sides || (o.fitted() && of_sides(o.table));
  if (!s.no_header)
    fputs(csv_header(as_sides).c_str(), stdout);
  bool all = true;
  for (const outcome& o : outcomes) {
    if (o.fitted()) {
      const std::string warning = warning_field(fit_warnings(o.table, o.fit));
      fputs(csv_row(o.table, o.fit, as_sides, warning).c_str(), stdout);
      continue;
    }
    all = false;
    fputs(csv_error_row(o.table.name, o.error()).c_str(), stdout);
    fflush(stdout);
    report_error(name, o.error());
  }
  return all;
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
    return s.bad_option ? 1 : 0;
  }
  if (s.version)
    print_version(name);
  const std::string refusal = fit_settings_refusal(s, files.size());
  if (!refusal.empty())
    fail(name, "%s", refusal.c_str());

  std::vector<outcome> outcomes(files.size());
  for (size_t k = 0; k < files.size(); ++k)
    load(files[k], s.label, &outcomes[k]);
  for (outcome& o : outcomes)
    if (o.read_error.empty())
      fit(s, &o);
  if (!s.csv)
    fail_on_any(name, outcomes);
  if (s.svg && outcomes[0].fitted())
    write_svg(name, s.svg, svg_plot(outcomes[0].table, outcomes[0].fit));
  bool all = true;
  if (s.csv)
    all = print_csv(name, s, outcomes);
  else
    print_report(name, outcomes);
  finish_standard_output(name);
  return all ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  return run_program(argc, argv, "gridmere-fit", run, heap_pages::release);
}
