// gridmere-fit: the statistics of the straight-line fit behind gridmere's
// dimension, from the tables that gridmere -v and gridmere-count print.
//
// The driver: scans the command line, reads every table and fits it, and
// only then prints a report or CSV row per table and writes the plot, so
// that a run either prints everything or fails with nothing on standard
// output. Every error prints one "<name>: error: ..." line and ends the
// run with status 1.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/arguments.h"
#include "count_table.h"
#include "levels/dimension.h"
#include "util/fail.h"
#include "fit_options.h"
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

// Fits table over the chosen rows, or ends the run when they do not fit it.
fit_result fit(const char* name, const fit_settings& s, const fit_table& table) {
  const table_fit_request request{s.start_radius, s.end_radius,
                                  s.auto_range != 0, s.min_side, s.max_side};
  fit_result result;
  const table_fit_refusal refusal = fit_rows(table, request, &result);
  if (refusal != table_fit_refusal::none)
    fail(name, "%s: %s", table.name.c_str(),
         table_fit_refusal_text(table, request, refusal).c_str());
  return result;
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
    return s.bad_option ? 1 : 0;
  }
  if (s.version)
    print_version(name);
  const std::string refusal = fit_settings_refusal(s, files.size());
  if (!refusal.empty())
    fail(name, "%s", refusal.c_str());

  std::vector<fit_table> tables;
  std::vector<fit_result> fits;
  for (const char* file : files)
    tables.push_back(load(name, file, s.label));
  for (const fit_table& table : tables)
    fits.push_back(fit(name, s, table));
  if (s.svg)
    write_svg(name, s.svg, svg_plot(tables[0], fits[0]));
  print_results(s, tables, fits);
  finish_standard_output(name);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return run_program(argc, argv, "gridmere-fit", run, heap_pages::release);
}
