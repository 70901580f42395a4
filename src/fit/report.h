// How gridmere-fit shows a fit: an aligned report for people, and CSV rows
// for programs. Numbers print as "%g", "nan" for any NaN.
#pragma once

#include <cstdint>
#include <string>

#include "count_table.h"
#include "least_squares.h"
#include "number_text.h"

// The aligned report of one table: its name, with control characters shown
// as printable() (fail.h) shows them so that no name can break the
// report's lines; a row per level with box side, count, log2 count, local
// slope to the next level and a mark for the levels fitted; then the fit's
// range and statistics.
std::string format_report(const fit_table& table, const fit_result& fit);

// The first line of the CSV output, newline included.
std::string csv_header();

// text as one CSV field: unchanged, or in double quotes with every quote
// doubled when it holds a comma, a quote, a carriage return or a newline.
std::string csv_field(const std::string& text);

// The CSV row of one table, newline included: name, range, dimension, r^2,
// standard error and interval bounds (the last three empty for two points).
std::string csv_row(const fit_table& table, const fit_result& fit);

// The box side of level, 2^level pixels, in decimal.
std::string side_text(int32_t level);
