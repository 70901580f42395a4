#include "fit.h"

#include <getopt.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis.h"
#include "image.h"
#include "options.h"

// Tables --------------------------------------------------------------------

namespace {

// A valid line is under 50 characters; anything much longer is rejected
// without being kept whole.
constexpr size_t max_line_length = 200;

const char* const table_syntax = "expected two integers, level and count";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Reads one line without its newline into *line, keeping at most
// max_line_length + 1 characters. Returns false at the end of in when no
// character was read.
bool read_line(FILE* in, std::string* line) {
  line->clear();
  int c;
  bool any = false;
  while ((c = getc(in)) != EOF) {
    any = true;
    if (c == '\n')
      return true;
    if (line->size() <= max_line_length)
      line->push_back(static_cast<char>(c));
  }
  return any;
}

// Reads an optionally signed decimal integer at *p into *value and moves
// *p past it. Returns false when there are no digits or the value does not
// fit 64 bits (then *overflow is set).
bool read_integer(const char** p, int64_t* value, bool* overflow) {
  const char* q = *p;
  const bool negative = *q == '-';
  if (*q == '-' || *q == '+')
    ++q;
  if (*q < '0' || *q > '9')
    return false;
  // Accumulated negative: the 64-bit range reaches one further below zero.
  int64_t v = 0;
  for (; *q >= '0' && *q <= '9'; ++q) {
    const int digit = *q - '0';
    if (v < (INT64_MIN + digit) / 10) {
      *overflow = true;
      return false;
    }
    v = v * 10 - digit;
  }
  if (!negative && v == INT64_MIN) {
    *overflow = true;
    return false;
  }
  *value = negative ? v : -v;
  *p = q;
  return true;
}

const char* skip_blanks(const char* p) {
  while (is_blank(*p))
    ++p;
  return p;
}

// Splits line into level and count. Returns null, or the cause of the fault.
const char* parse_line(const std::string& line, int64_t* level, int64_t* count) {
  if (line.size() > max_line_length)
    return table_syntax;
  bool overflow = false;
  const char* p = skip_blanks(line.c_str());
  if (!read_integer(&p, level, &overflow) || !is_blank(*p))
    return overflow ? "number out of range" : table_syntax;
  p = skip_blanks(p);
  if (!read_integer(&p, count, &overflow))
    return overflow ? "number out of range" : table_syntax;
  return *skip_blanks(p) == '\0' ? nullptr : table_syntax;
}

bool fail_at(table_error* error, int64_t line, std::string cause) {
  error->line = line;
  error->cause = std::move(cause);
  return false;
}

// Checks a parsed line against the levels read so far; the cause, or "".
std::string check_level(int64_t level, int64_t count, size_t expected) {
  if (level != static_cast<int64_t>(expected))
    return "level " + std::to_string(level) + " where " +
           std::to_string(expected) + " was expected";
  if (count < 0)
    return "negative count " + std::to_string(count);
  if (expected >= static_cast<size_t>(max_table_levels))
    return "more than " + std::to_string(max_table_levels) + " levels";
  return "";
}

}  // namespace

bool read_table(FILE* in, fit_table* table, table_error* error) {
  table->counts.clear();
  std::string line;
  int64_t number = 0;
  while (read_line(in, &line)) {
    ++number;
    int64_t level = 0, count = 0;
    if (const char* cause = parse_line(line, &level, &count))
      return fail_at(error, number, cause);
    std::string cause = check_level(level, count, table->counts.size());
    if (!cause.empty())
      return fail_at(error, number, cause);
    table->counts.push_back(count);
  }
  if (ferror(in))
    return fail_at(error, 0, "couldn't read");
  if (table->counts.size() < 2)
    return fail_at(error, number ? number : 1, "fewer than two levels");
  return true;
}

std::string table_error_text(const std::string& name, const table_error& error) {
  if (error.line == 0)
    return "couldn't read " + name;
  return name + ":" + std::to_string(error.line) + ": " + error.cause;
}

std::vector<double> log2_counts(const std::vector<int64_t>& counts) {
  std::vector<double> y;
  for (int64_t count : counts)
    y.push_back(std::log2(static_cast<double>(count)));
  return y;
}

std::vector<double> local_slopes(const std::vector<double>& y) {
  std::vector<double> d;
  for (size_t k = 1; k < y.size(); ++k)
    d.push_back(y[k] - y[k - 1]);
  return d;
}

// The fit and its statistics ------------------------------------------------

namespace {

// Deviation sums of a fit over n points of y against i = 0 .. n - 1,
// two-pass and in regression_slope's order.
struct deviation_sums {
  double mean_i;
  double mean_y;
  double sxx;      // sum of (i - mean_i)^2
  double ss_tot;   // sum of (y - mean_y)^2
  double ss_res;   // sum of the squared residuals from the line of slope
  double largest;  // the largest residual, in absolute value
};

deviation_sums sums_of(const double* y, int32_t n, double slope) {
  deviation_sums d{};
  double sy = 0, si = 0;
  for (int32_t i = 0; i < n; ++i) {
    sy = sy + y[i];
    si = si + i;
  }
  d.mean_i = si / n;
  d.mean_y = sy / n;
  for (int32_t i = 0; i < n; ++i) {
    const double dy = y[i] - d.mean_y;
    const double dx = i - d.mean_i;
    const double r = dy - slope * dx;
    d.sxx = d.sxx + dx * dx;
    d.ss_tot = d.ss_tot + dy * dy;
    d.ss_res = d.ss_res + r * r;
    d.largest = std::fmax(d.largest, std::fabs(r));
  }
  return d;
}

// P(|T| <= t) at theta = atan(t / sqrt(df)): Abramowitz and Stegun 26.7.3
// (odd df) and 26.7.4 (even df).
double central_probability_at(double theta, int32_t df) {
  const double s = std::sin(theta), c = std::cos(theta), c2 = c * c;
  double term = 1, sum = 1;
  if (df % 2 == 0) {
    for (int32_t k = 2; k <= df - 2; k += 2) {
      term = term * c2 * (k - 1) / k;
      sum = sum + term;
    }
    return s * sum;
  }
  if (df == 1)
    return 2 * theta / std::numbers::pi;
  for (int32_t k = 3; k <= df - 2; k += 2) {
    term = term * c2 * (k - 1) / k;
    sum = sum + term;
  }
  return 2 * (theta + s * c * sum) / std::numbers::pi;
}

}  // namespace

fit_result fit_levels(const std::vector<double>& y, fit_range range) {
  const int32_t number = static_cast<int32_t>(y.size());
  GRIDMERE_ASSERT(radii_fit(range.start_radius, range.end_radius, number));
  const double* p = y.data() + range.start_radius;
  const int32_t n = range.end_radius - range.start_radius + 1;
  fit_result fit{};
  fit.range = range;
  fit.points = n;
  fit.slope = regression_slope(p, n);
  fit.dimension = std::fabs(fit.slope);
  const deviation_sums d = sums_of(p, n, fit.slope);
  fit.intercept = d.mean_y - fit.slope * (range.start_radius + d.mean_i);
  fit.r_squared = d.ss_tot == 0 ? 1 : 1 - d.ss_res / d.ss_tot;
  fit.has_interval = n > 2;
  if (!fit.has_interval)
    return fit;
  fit.standard_error = std::sqrt(d.ss_res / (n - 2) / d.sxx);
  fit.t = t_quantile_95(n - 2);
  fit.low = fit.dimension - fit.t * fit.standard_error;
  fit.high = fit.dimension + fit.t * fit.standard_error;
  return fit;
}

double t_central_probability(double t, int32_t df) {
  return central_probability_at(std::atan(t / std::sqrt(df)), df);
}

double t_quantile_95(int32_t df) {
  GRIDMERE_ASSERT(df >= 1);
  double low = 0, high = std::numbers::pi / 2;
  for (int step = 0; step < 200; ++step) {
    const double mid = (low + high) / 2;
    if (mid == low || mid == high)
      break;
    if (central_probability_at(mid, df) < 0.95)
      low = mid;
    else
      high = mid;
  }
  return std::sqrt(df) * std::tan((low + high) / 2);
}

// The range --auto chooses --------------------------------------------------

namespace {

// The farthest any of the n points y lies from their fitted line, in log2
// count; NaN when a point is not finite (a count of 0), so that runs
// across such a level never qualify.
double largest_residual(const double* y, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (!std::isfinite(y[i]))
      return NAN;
  return sums_of(y, n, regression_slope(y, n)).largest;
}

// Whether a run whose largest residual is r beats the best so far; NaN
// loses to every number. Runs arrive finest first, so ties keep the earlier.
bool straighter(double r, double best) {
  if (std::isnan(r))
    return false;
  return std::isnan(best) || r < best;
}

// Of the runs of width levels that are all usable, the one whose points y
// lie closest to their line, the finest on ties and when every residual is
// NaN; {-1, -1} when there is no such run. *residual gets its largest
// residual when not null.
fit_range straightest_run(const std::vector<double>& y,
                          const std::vector<char>& usable, int32_t width,
                          double* residual) {
  const int32_t number = static_cast<int32_t>(usable.size());
  fit_range best{-1, -1};
  double best_residual = NAN;
  int32_t run = 0;  // usable levels ending at the current one
  for (int32_t end = 0; end < number; ++end) {
    run = usable[end] ? run + 1 : 0;
    if (run < width)
      continue;
    const int32_t start = end - width + 1;
    const double r = largest_residual(y.data() + start, width);
    if (best.start_radius < 0 || straighter(r, best_residual)) {
      best = {start, end};
      best_residual = r;
    }
  }
  if (residual)
    *residual = best_residual;
  return best;
}

}  // namespace

fit_range choose_range(const std::vector<int64_t>& counts) {
  GRIDMERE_ASSERT(counts.size() >= 2);
  const int32_t number = static_cast<int32_t>(counts.size());
  if (number == 2)
    return {0, 1};
  const std::vector<double> y = log2_counts(counts);
  std::vector<char> usable(number);
  for (int32_t k = 0; k < number; ++k)
    usable[k] = counts[k] >= auto_min_count;
  if (straightest_run(y, usable, 3, nullptr).start_radius < 0)
    usable.assign(number, 1);
  for (int32_t width = number; width >= 3; --width) {
    double residual = NAN;
    const fit_range r = straightest_run(y, usable, width, &residual);
    if (r.start_radius >= 0 && residual <= auto_residual_limit)
      return r;
  }
  return straightest_run(y, usable, 3, nullptr);
}

// Report and CSV ------------------------------------------------------------

namespace {

// The box side of level, 2^level pixels, in decimal.
std::string side_text(int32_t level) {
  return std::to_string(uint64_t{1} << level);
}

// Right-aligns every column of rows to its widest cell, two blanks apart.
std::string align_columns(const std::vector<std::vector<std::string>>& rows) {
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
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
    out += line + "\n";
  }
  return out;
}

std::string level_rows(const fit_table& table, const fit_result& fit) {
  const std::vector<double> y = log2_counts(table.counts);
  const std::vector<double> d = local_slopes(y);
  std::vector<std::vector<std::string>> rows = {
      {"level", "side", "count", "log2 count", "local slope", "fit"}};
  for (size_t k = 0; k < y.size(); ++k) {
    const int32_t level = static_cast<int32_t>(k);
    const bool fitted =
        fit.range.start_radius <= level && level <= fit.range.end_radius;
    rows.push_back({std::to_string(level), side_text(level),
                    std::to_string(table.counts[k]), format_number(y[k]),
                    k < d.size() ? format_number(d[k]) : "-",
                    fitted ? "yes" : ""});
  }
  return align_columns(rows);
}

std::string statistics_rows(const fit_result& fit) {
  const fit_range r = fit.range;
  std::string out = "fit over levels " + std::to_string(r.start_radius) +
                    " to " + std::to_string(r.end_radius) + " (" +
                    std::to_string(fit.points) + " points, boxes of " +
                    side_text(r.start_radius) + " to " +
                    side_text(r.end_radius) + " pixels)\n";
  out += "  dimension       " + format_number(fit.dimension) + "\n";
  out += "  intercept       " + format_number(fit.intercept) + "\n";
  out += "  r^2             " + format_number(fit.r_squared) + "\n";
  if (!fit.has_interval) {
    out += "  standard error  none: two points leave no degree of freedom\n";
    out += "  95% interval    none: two points leave no degree of freedom\n";
    return out;
  }
  const int32_t df = fit.points - 2;
  out += "  standard error  " + format_number(fit.standard_error) + "\n";
  out += "  95% interval    " + format_number(fit.low) + " to " +
         format_number(fit.high) + " (t " + format_number(fit.t) + ", " +
         std::to_string(df) + (df == 1 ? " degree" : " degrees") +
         " of freedom)\n";
  return out;
}

}  // namespace

std::string format_number(double value) {
  if (std::isnan(value))
    return "nan";
  if (value == 0)
    value = 0;  // a negative zero prints as "0"
  char text[32];
  snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string format_report(const fit_table& table, const fit_result& fit) {
  return "table " + table.name + "\n" + level_rows(table, fit) +
         statistics_rows(fit);
}

std::string csv_header() {
  return "table,start_radius,end_radius,dimension,r_squared,standard_error,"
         "low_95,high_95\n";
}

std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos)
    return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"')
      out += '"';
    out += c;
  }
  return out + "\"";
}

std::string csv_row(const fit_table& table, const fit_result& fit) {
  std::string row = csv_field(table.name) + "," +
                    std::to_string(fit.range.start_radius) + "," +
                    std::to_string(fit.range.end_radius) + "," +
                    format_number(fit.dimension) + "," +
                    format_number(fit.r_squared) + ",";
  if (fit.has_interval)
    row += format_number(fit.standard_error) + "," + format_number(fit.low) +
           "," + format_number(fit.high);
  else
    row += ",,";
  return row + "\n";
}

// SVG plot ------------------------------------------------------------------

namespace {

// Replaces the five characters XML reserves by their entities.
std::string xml_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // XML 1.0 has no way to write the other control characters.
        out += (static_cast<unsigned char>(c) < 0x20 && c != '\t' &&
                c != '\n' && c != '\r')
                   ? '?'
                   : c;
    }
  }
  return out;
}

std::string coordinate(double v) {
  char text[32];
  snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// The plot's frame: the whole picture and the area inside the axes.
constexpr double svg_width = 640, svg_height = 480;
constexpr double plot_left = 90, plot_right = 610;
constexpr double plot_top = 50, plot_bottom = 410;

// Maps levels and log2 counts into the plot area.
struct plot_scale {
  double level_low, level_high;  // levels at the left and right edges
  double y_low, y_high;          // log2 counts at the bottom and top edges

  double x(double level) const {
    return plot_left + (level - level_low) / (level_high - level_low) *
                           (plot_right - plot_left);
  }
  double y(double log2_count) const {
    return plot_bottom - (log2_count - y_low) / (y_high - y_low) *
                             (plot_bottom - plot_top);
  }
};

// Half a level of room left and right, and half a power of two above and
// below the counts rounded out to whole powers.
plot_scale scale_for(const std::vector<double>& y) {
  plot_scale p{-0.5, static_cast<double>(y.size()) - 0.5, 0, 0};
  bool any = false;
  for (double v : y) {
    if (!std::isfinite(v))
      continue;
    p.y_low = any ? std::fmin(p.y_low, v) : v;
    p.y_high = any ? std::fmax(p.y_high, v) : v;
    any = true;
  }
  p.y_low = std::floor(p.y_low) - 0.5;
  p.y_high = std::ceil(p.y_high) + 0.5;
  if (p.y_high - p.y_low < 2)
    p.y_high = p.y_low + 2;
  return p;
}

// Every how many levels (or powers of two) a tick goes so that at most
// about ten are labelled.
int32_t tick_step(double span) {
  int32_t step = 1;
  while (span / step > 10)
    step *= 2;
  return step;
}

std::string svg_text(double x, double y, const char* anchor,
                     const std::string& body, const char* extra = "") {
  return "<text x=\"" + coordinate(x) + "\" y=\"" + coordinate(y) +
         "\" text-anchor=\"" + anchor + "\"" + extra + ">" + body + "</text>\n";
}

std::string svg_line(double x1, double y1, double x2, double y2,
                     const char* style) {
  return "<line x1=\"" + coordinate(x1) + "\" y1=\"" + coordinate(y1) +
         "\" x2=\"" + coordinate(x2) + "\" y2=\"" + coordinate(y2) + "\" " +
         style + "/>\n";
}

// Grid lines and labels at box sides 2^level along the bottom.
std::string side_ticks(const plot_scale& p, int32_t levels) {
  std::string out;
  const int32_t step = tick_step(levels);
  for (int32_t level = 0; level < levels; level += step) {
    const double x = p.x(level);
    out += svg_line(x, plot_top, x, plot_bottom, "class=\"grid\"");
    out += svg_text(x, plot_bottom + 18, "middle", side_text(level));
  }
  return out;
}

// Grid lines and labels at counts 2^k up the left side.
std::string count_ticks(const plot_scale& p) {
  std::string out;
  const int32_t step = tick_step(p.y_high - p.y_low);
  for (double k = std::ceil(p.y_low / step) * step; k <= p.y_high;
       k += step) {
    const double y = p.y(k);
    out += svg_line(plot_left, y, plot_right, y, "class=\"grid\"");
    out += svg_text(plot_left - 8, y + 4, "end",
                    "2<tspan dy=\"-6\" class=\"exponent\">" +
                        format_number(k) + "</tspan>");
  }
  return out;
}

std::string axes(const plot_scale& p, int32_t levels) {
  std::string out = side_ticks(p, levels) + count_ticks(p);
  out += "<rect x=\"" + coordinate(plot_left) + "\" y=\"" +
         coordinate(plot_top) + "\" width=\"" +
         coordinate(plot_right - plot_left) + "\" height=\"" +
         coordinate(plot_bottom - plot_top) + "\" class=\"frame\"/>\n";
  out += svg_text((plot_left + plot_right) / 2, plot_bottom + 42, "middle",
                  "box side (pixels, logarithmic)");
  const double mid = (plot_top + plot_bottom) / 2;
  out += svg_text(24, mid, "middle", "occupied boxes (count, logarithmic)",
                  (" transform=\"rotate(-90 24 " + coordinate(mid) + ")\"")
                      .c_str());
  return out;
}

std::string points(const plot_scale& p, const std::vector<double>& y,
                   fit_range range) {
  std::string out;
  for (size_t k = 0; k < y.size(); ++k) {
    if (!std::isfinite(y[k]))
      continue;
    const int32_t level = static_cast<int32_t>(k);
    const bool fitted =
        range.start_radius <= level && level <= range.end_radius;
    out += "<circle cx=\"" + coordinate(p.x(level)) + "\" cy=\"" +
           coordinate(p.y(y[k])) + "\" r=\"4\" class=\"" +
           (fitted ? "fitted" : "other") + "\"/>\n";
  }
  return out;
}

std::string fitted_line(const plot_scale& p, const fit_result& fit) {
  const double a = fit.range.start_radius, b = fit.range.end_radius;
  const double ya = fit.intercept + fit.slope * a;
  const double yb = fit.intercept + fit.slope * b;
  if (!std::isfinite(ya) || !std::isfinite(yb))
    return "";
  return svg_line(p.x(a), p.y(ya), p.x(b), p.y(yb), "class=\"line\"");
}

std::string legend(const fit_result& fit) {
  const double x = plot_right - 190, y = plot_top + 12;
  std::string out = "<rect x=\"" + coordinate(x) + "\" y=\"" +
                    coordinate(y) + "\" width=\"178\" height=\"62\" " +
                    "class=\"legend\"/>\n";
  out += svg_line(x + 10, y + 16, x + 34, y + 16, "class=\"line\"");
  out += svg_text(x + 42, y + 20, "start",
                  "levels " + std::to_string(fit.range.start_radius) + " to " +
                      std::to_string(fit.range.end_radius));
  out += svg_text(x + 42, y + 37, "start",
                  "dimension " + format_number(fit.dimension));
  out += svg_text(x + 42, y + 54, "start",
                  "r\xc2\xb2 " + format_number(fit.r_squared));
  return out;
}

const char* const svg_style =
    "<style>\n"
    "text { font-family: sans-serif; font-size: 12px; fill: #222; }\n"
    ".title { font-size: 14px; }\n"
    ".exponent { font-size: 9px; }\n"
    ".grid { stroke: #ddd; stroke-width: 1; }\n"
    ".frame { fill: none; stroke: #444; stroke-width: 1; }\n"
    ".fitted { fill: #1f4e9c; stroke: #1f4e9c; stroke-width: 1.5; }\n"
    ".other { fill: #fff; stroke: #1f4e9c; stroke-width: 1.5; }\n"
    ".line { stroke: #c0392b; stroke-width: 2; }\n"
    ".legend { fill: #fff; stroke: #444; stroke-width: 1; }\n"
    "</style>\n";

}  // namespace

std::string svg_plot(const fit_table& table, const fit_result& fit) {
  const std::vector<double> y = log2_counts(table.counts);
  const plot_scale p = scale_for(y);
  const int32_t levels = static_cast<int32_t>(y.size());
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      coordinate(svg_width) + "\" height=\"" + coordinate(svg_height) +
      "\" viewBox=\"0 0 640 480\">\n";
  out += "<title>" + xml_escape(table.name) + "</title>\n";
  out += svg_style;
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  out += svg_text(svg_width / 2, 28, "middle", xml_escape(table.name),
                  " class=\"title\"");
  out += axes(p, levels);
  out += fitted_line(p, fit);
  out += points(p, y, fit.range);
  out += legend(fit);
  return out + "</svg>\n";
}

// Command line --------------------------------------------------------------

namespace {

const char short_options[] = "r:R:acHl:s:V?";

const struct option long_options[] = {
    {"start-radius", required_argument, nullptr, 'r'},
    {"end-radius", required_argument, nullptr, 'R'},
    {"auto", no_argument, nullptr, 'a'},
    {"csv", no_argument, nullptr, 'c'},
    {"no-header", no_argument, nullptr, 'H'},
    {"label", required_argument, nullptr, 'l'},
    {"svg", required_argument, nullptr, 's'},
    {"version", no_argument, nullptr, 'V'},
    {"help", no_argument, nullptr, '?'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

fit_settings::fit_settings()
    : start_radius(settings_record{}.start_radius),
      end_radius(settings_record{}.end_radius) {}

fit_scan_result scan_fit_words(fit_settings* s, int argc, char** argv) {
  optind = 0;  // glibc: start a fresh scan, reading POSIXLY_CORRECT anew
  int c;
  int index;
  while ((c = getopt_long(argc, argv, short_options, long_options, &index)) !=
         -1) {
    switch (c) {
      case 'r': s->start_radius = radius_value(optarg); break;
      case 'R': s->end_radius = radius_value(optarg); break;
      case 'a': s->auto_range = 1; break;
      case 'c': s->csv = 1; break;
      case 'H': s->no_header = 1; break;
      case 'l': s->label = optarg; break;
      case 's': s->svg = optarg; break;
      case 'V': s->version = 1; break;
      case '?': s->help = 1; break;
      default: break;
    }
  }
  if (!(s->start_radius < s->end_radius))
    return {fit_scan_ending::radii_order, optind};
  return {fit_scan_ending::done, optind};
}

std::string fit_usage_text(const char* name) {
  return std::string("usage: ") + name +
         " [options] [table ...]\n"
         "reads tables of 'level count' lines (gridmere -v), standard input\n"
         "when none or '-' is named, and fits the box-counting dimension\n"
         "where options include:\n"
         "  -? --help              show this help\n"
         "  -V --version           print program version\n"
         "  -r --start-radius n    regression start is 2^n pixels (default 1)\n"
         "  -R --end-radius n      regression end is 2^n pixels (default 3)\n"
         "  -a --auto              choose the range of levels (ignores -r, -R)\n"
         "  -c --csv               one CSV row per table after a header line\n"
         "  -H --no-header         leave out the CSV header line\n"
         "  -l --label text        name of the table in the output (one table)\n"
         "  -s --svg file.svg      write a log-log plot (one table)\n";
}
