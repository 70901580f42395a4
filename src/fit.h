// gridmere-fit's module: the table of levels and counts that gridmere -v
// prints, the straight-line fit over a range of its levels with the
// statistics of that fit, the automatic choice of the range, and the three
// ways of showing a result: an aligned report, CSV rows and an SVG plot.
//
// A table holds one line "level count" per level: two decimal integers,
// levels 0, 1, 2, ... in order, no negative count, at least two levels.
// Level n stands for boxes of 2^n x 2^n pixels. The fit is ordinary least
// squares on the points (level, log2 count). Its slope comes from the
// core's regression_slope on the same log2 values estimate_dimension uses,
// so the dimension printed with "%g" is, digit for digit, the one gridmere
// prints for the same picture and range.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The most levels a table may have: box sides up to 2^63 pixels.
constexpr int32_t max_table_levels = 64;

// One table as read. name is what messages and rows call it: the file
// name, "standard input", or the label given on the command line.
struct fit_table {
  std::string name;
  std::vector<int64_t> counts;  // counts[level], level 0 first
};

// Why a table was rejected. line is the 1-based line at fault (for a table
// of fewer than two levels its last line, or 1 when it is empty), or 0 when
// the file itself could not be read.
struct table_error {
  int64_t line = 0;
  std::string cause;
};

// Reads lines "level count" from in up to its end into table->counts; each
// line may have blanks (spaces, tabs, a carriage return) around and between
// the numbers and nothing else. Returns true, or false with *error set at
// the first fault; in stays open.
bool read_table(FILE* in, fit_table* table, table_error* error);

// The message text for error in the table called name, without the
// "<program>: error: " in front: "NAME:LINE: CAUSE" or "couldn't read NAME".
std::string table_error_text(const std::string& name, const table_error& error);

// log2 of every count, level by level, as estimate_dimension computes them;
// a count of 0 gives minus infinity.
std::vector<double> log2_counts(const std::vector<int64_t>& counts);

// The local slope from each level to the next: y[k + 1] - y[k] for
// k = 0 .. size - 2 (empty for fewer than two values).
std::vector<double> local_slopes(const std::vector<double>& y);

// The levels of a fit, both included; meaningful when radii_fit accepts
// them for the table's number of levels.
struct fit_range {
  int32_t start_radius;
  int32_t end_radius;
};

// How far, in log2 count, a point of a run may lie from the run's fitted
// line for --auto: about one box in 32, log2(33 / 32) = 0.044.
constexpr double auto_residual_limit = 0.05;

// The fewest occupied boxes of a level that --auto fits: coarser grids
// show where the picture's edges fall more than the shape (a shape that
// spans the picture fills every box of the 4 x 4 grid and gives slope 2).
constexpr int64_t auto_min_count = 32;

// The range --auto fits. Only levels with at least auto_min_count boxes
// take part, unless fewer than three in a row have that many; then all do.
// Of the runs of at least three such levels whose every point lies within
// auto_residual_limit of the run's own fitted line: the one with the most
// levels, then the one closest to its line, then the finest. When no run
// qualifies: the three-level run closest to its line, the finest on ties
// (runs touching a count of 0 come last). With two levels: levels 0 to 1.
fit_range choose_range(const std::vector<int64_t>& counts);

// P(|T| <= t) for Student's t with df >= 1 degrees of freedom and t >= 0,
// from the closed forms for whole df.
double t_central_probability(double t, int32_t df);

// The t with P(|T| <= t) = 0.95, the 97.5% quantile that a two-sided 95%
// interval uses, for df >= 1; found by bisection of t_central_probability.
double t_quantile_95(int32_t df);

// The fit of a table over a range and its statistics. Every field is NaN
// when a count in the range is 0 (log2 gives minus infinity), as gridmere
// prints nan for an empty picture.
struct fit_result {
  fit_range range;
  int32_t points;         // end_radius - start_radius + 1
  double slope;           // of log2 count against level, usually negative
  double dimension;       // |slope|, as gridmere computes it
  double intercept;       // the line's log2 count at level 0
  double r_squared;       // 1 - SSres / SStot; 1 when SStot is 0
  bool has_interval;      // false for two points: no degree of freedom left
  double standard_error;  // of the slope; set only with has_interval
  double t;               // t_quantile_95(points - 2); with has_interval
  double low;             // dimension - t * standard_error; with has_interval
  double high;            // dimension + t * standard_error; with has_interval
};

// Fits y over range, which radii_fit must accept for y.size() levels.
fit_result fit_levels(const std::vector<double>& y, fit_range range);

// A number as every output prints it: printf's "%g", except that any NaN
// is "nan" and a negative zero is "0".
std::string format_number(double value);

// The aligned report of one table: its name; a row per level with box
// side, count, log2 count, local slope to the next level and a mark for
// the levels fitted; then the fit's range and statistics.
std::string format_report(const fit_table& table, const fit_result& fit);

// The first line of the CSV output, newline included.
std::string csv_header();

// text as one CSV field: unchanged, or in double quotes with every quote
// doubled when it holds a comma, a quote, a carriage return or a newline.
std::string csv_field(const std::string& text);

// The CSV row of one table, newline included: name, range, dimension, r^2,
// standard error and interval bounds (the last three empty for two points).
std::string csv_row(const fit_table& table, const fit_result& fit);

// A log-log plot of the table as an SVG document: the points (filled
// inside the range), the fitted line over the range, labelled axes of box
// side and count, and a legend with the dimension and r^2.
std::string svg_plot(const fit_table& table, const fit_result& fit);

// Every option value of a gridmere-fit run.
struct fit_settings {
  int32_t help = 0;
  int32_t version = 0;
  int32_t auto_range = 0;   // --auto: choose_range instead of the radii
  int32_t csv = 0;          // --csv: CSV rows instead of reports
  int32_t no_header = 0;    // --no-header: CSV rows without the header
  int32_t start_radius;     // defaults: gridmere's own, from options.h
  int32_t end_radius;
  const char* label = nullptr;  // --label: the name of the one table
  const char* svg = nullptr;    // --svg: file for the plot of the one table
  fit_settings();
};

// How a scan of the command line ended.
enum class fit_scan_ending {
  done,         // the words from first_table on name the tables
  radii_order,  // start radius not below end radius
};

struct fit_scan_result {
  fit_scan_ending ending;
  int first_table;  // index in argv of the first table name
};

// Scans the words into s with getopt_long, as gridmere scans its own: every
// scanning error sets help (the scanner prints its diagnostic), radii are
// read as atoi reads them, and the radii order is checked last. Restarts
// the scanner, so it may be called again.
fit_scan_result scan_fit_words(fit_settings* s, int argc, char** argv);

// The usage text, its first line naming the program name.
std::string fit_usage_text(const char* name);
