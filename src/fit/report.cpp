/*
 * Turns a table and its fit into text, as an aligned report for people or as CSV lines for
 * programs. format_report puts a title line above the grid from level_rows and the summary from
 * statistics_rows, while the CSV functions each return one finished line and share csv_field for
 * free text. The range in the fit holds row indices, which side_text turns into box sides. Header,
 * result row and error row must keep the same ten columns in the same order, so a new column has
 * to go into all three.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fit_warning.h"
#include "levels/dimension.h"
#include "util/fail.h"

namespace {

// Right-aligns every column of rows to its widest cell, two blanks apart.
std::string align_columns(const std::vector<std::vector<std::string>>& rows) {
  // A first pass finds the widths, because no cell can be padded before the widest one in its
  // column is known. Widths are in bytes, and rows may differ in length.
  std::vector<size_t> width;
  for (const auto& row : rows)
    for (size_t k = 0; k < row.size(); ++k) {
      if (width.size() <= k)
        width.push_back(0);
      width[k] = std::max(width[k], row[k].size());
    }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (size_t k = 0; k < row.size(); ++k) {
      line += std::string(k ? 2 : 0, ' ');
      line += std::string(width[k] - row[k].size(), ' ') + row[k];
    }
    // The last cell of a row outside the fit is empty, so padding under the heading "fit" would
    // leave five blanks at the end of the line.
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
    out += line + "\n";
  }
  return out;
}

std::string level_rows(const fit_table& table, const fit_result& fit) {
  const std::vector<double> y = log2_values(table);
  const bool sides = of_sides(table);
  const std::string value = of_masses(table) ? "mass" : "count";
  // Slopes run from one row to the next, so this may be shorter than y; a row without a slope
  // shows "-".
  const std::vector<double> d = local_dimensions(table);
  std::vector<std::vector<std::string>> rows;
  if (sides)
    rows.push_back({"side", value, "log2 " + value, "local slope", "fit"});
  else
    rows.push_back(
        {"level", "side", "count", "log2 count", "local slope", "fit"});
  for (size_t k = 0; k < y.size(); ++k) {
    const int32_t row = static_cast<int32_t>(k);
    // Both ends count as fitted: a range of 1 to 3 marks rows 1, 2 and 3.
    const bool fitted =
        fit.range.start_radius <= row && row <= fit.range.end_radius;
    std::vector<std::string> cells = {
        side_text(table, row), value_text(table, row),
        format_number(y[k]), k < d.size() ? format_number(d[k]) : "-",
        fitted ? "yes" : ""};
    // The level goes in front to match the six headings of a table of levels; a table of sides has
    // five.
    if (!sides)
      cells.insert(cells.begin(), std::to_string(row));
    rows.push_back(cells);
  }
  return align_columns(rows);
}

std::string statistics_rows(const fit_table& table, const fit_result& fit) {
  const fit_range r = fit.range;
  std::string out;
  if (of_sides(table))
    out = "fit over sides " + side_text(table, r.start_radius) + " to " +
          side_text(table, r.end_radius) + " (" + std::to_string(fit.points) +
          " points)\n";
  else
    out = "fit over levels " + std::to_string(r.start_radius) + " to " +
          std::to_string(r.end_radius) + " (" + std::to_string(fit.points) +
          " points, boxes of " + side_text(table, r.start_radius) + " to " +
          side_text(table, r.end_radius) + " pixels)\n";
  out += "  dimension       " + format_number(fit.dimension) + "\n";
  out += "  intercept       " + format_number(fit.intercept) + "\n";
  out += "  r^2             " + format_number(fit.r_squared) + "\n";
  // Without an interval the remaining fields of fit are not read, and both lines give the reason
  // instead of a number.
  if (!fit.has_interval) {
    out += "  standard error  none: two points leave no degree of freedom\n";
    out += "  95% interval    none: two points leave no degree of freedom\n";
    return out;
  }
  // Slope and intercept use up two of the points, so 3 points leave 1 degree and 10 leave 8.
  const int32_t df = fit.points - 2;
  out += "  standard error  " + format_number(fit.standard_error) + "\n";
  out += "  95% interval    " + format_number(fit.low) + " to " +
         format_number(fit.high) + " (t " + format_number(fit.t) + ", " +
         std::to_string(df) + (df == 1 ? " degree" : " degrees") +
         " of freedom)\n";
  return out;
}

}  // namespace

std::string format_report(const fit_table& table, const fit_result& fit) {
  // The name may be a label or a file name with a line break or an escape
  // sequence in it, which must not break the report's shape.
  return "table " + printable(table.name) + "\n" + level_rows(table, fit) +
         statistics_rows(table, fit);
}

std::string csv_header(bool as_sides) {
  return std::string("table,") +
         (as_sides ? "min_side,max_side" : "start_radius,end_radius") +
         ",dimension,r_squared,standard_error,low_95,high_95,warning,error\n";
}

std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos)
    return text;
  std::string out = "\"";
  for (char c : text) {
    // Each inner quote is written twice, so a"b,c becomes "a""b,c".
    if (c == '"')
      out += '"';
    out += c;
  }
  return out + "\"";
}

std::string csv_row(const fit_table& table, const fit_result& fit,
                    bool as_sides, const std::string& warning) {
  const fit_range r = fit.range;
  // A run that mixes both kinds of table must pass the same as_sides here as to csv_header, or
  // levels would stand under the headings for sides.
  const bool sides = as_sides || of_sides(table);
  std::string row = csv_field(table.name) + "," +
                    (sides ? side_text(table, r.start_radius)
                           : std::to_string(r.start_radius)) +
                    "," +
                    (sides ? side_text(table, r.end_radius)
                           : std::to_string(r.end_radius)) +
                    "," +
                    format_number(fit.dimension) + "," +
                    format_number(fit.r_squared) + ",";
  // The comma before these three fields is already written and the one after them follows below,
  // so two commas are enough to leave all three empty.
  if (fit.has_interval)
    row += format_number(fit.standard_error) + "," + format_number(fit.low) +
           "," + format_number(fit.high);
  else
    row += ",,";
  return row + "," + csv_field(warning) + ",\n";
}

// Nine commas put the error in the tenth column, with eight empty fields between it and the name.
std::string csv_error_row(const std::string& name, const std::string& error) {
  return csv_field(name) + ",,,,,,,,," + csv_field(error) + "\n";
}
