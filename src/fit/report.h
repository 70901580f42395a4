// How gridmere-fit shows a fit: an aligned report for people, and CSV rows
// for programs. Numbers print as "%g", "nan" for any NaN.
#pragma once

#include <cstdint>
#include <string>

#include "count_table.h"
#include "least_squares.h"
#include "util/number_text.h"

// The aligned report of one table: its name, with control characters shown
// as printable() (fail.h) shows them so that no name can break the
// report's lines; a row per level (or side) with box side, count, log2
// count, local slope to the next row and a mark for the rows fitted; then
// the fit's range and statistics.
std::string format_report(const fit_table& table, const fit_result& fit);

// The first line of the CSV output, newline included. The range columns
// are start_radius,end_radius (levels), or min_side,max_side (pixels)
// when as_sides, which a run with any table of gridmere-count's takes.
// The last two are warning and error: a script keeps the rows whose both
// are empty, and no table is left out of the output unseen.
std::string csv_header(bool as_sides = false);

// text as one CSV field: unchanged, or in double quotes with every quote
// doubled when it holds a comma, a quote, a carriage return or a newline.
std::string csv_field(const std::string& text);

// The CSV row of one table, newline included: name, range, dimension, r^2,
// standard error and interval bounds (the last three empty for two points),
// the warning (fit_warning.h; may be empty) and an empty error. The range
// is given in sides when as_sides or the table is of sides.
std::string csv_row(const fit_table& table, const fit_result& fit,
                    bool as_sides = false, const std::string& warning = "");

// The CSV row of a table that could not be read or fitted, newline
// included: its name, the error, every other field empty.
std::string csv_error_row(const std::string& name, const std::string& error);
