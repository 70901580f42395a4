/*
 * Builds an SVG picture by joining strings. The table becomes two parallel lists of log2 sides and
 * log2 values, scale_for derives the visible window from them, and the helpers turn positions into
 * elements through plot_scale. Row index k means the same row in both lists, in the table and in
 * the fit's range. Later elements are painted over earlier ones, so the order of the calls in
 * svg_plot decides what covers what.
 */
#include "svg_plot.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "levels/dimension.h"
#include "report.h"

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
      // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be negative
      // there, compare below 0x20 and turn into question marks.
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

// Maps log2 sides (levels) and log2 counts into the plot area.
struct plot_scale {
  double level_low, level_high;  // log2 sides at the left and right edges
  double y_low, y_high;          // log2 counts at the bottom and top edges

  // With levels 0 to 3 the edges are -0.5 and 3.5, so level 0 lands at 90 + 0.5 / 4 * 520 = 155.
  double x(double level) const {
    return plot_left + (level - level_low) / (level_high - level_low) *
                           (plot_right - plot_left);
  }
  // SVG's y grows downwards, hence the subtraction from the bottom: y_low maps to 410 and y_high
  // to 50.
  double y(double log2_count) const {
    return plot_bottom - (log2_count - y_low) / (y_high - y_low) *
                             (plot_bottom - plot_top);
  }
};

// Half a level of room left and right, and half a power of two above and
// below the counts rounded out to whole powers.
plot_scale scale_for(const std::vector<double>& x,
                     const std::vector<double>& y) {
  // Takes the first and last x as the extremes, so x must be in ascending order and must not be
  // empty.
  plot_scale p{x.front() - 0.5, x.back() + 0.5, 0, 0};
  bool any = false;
  for (double v : y) {
    // One infinite or NaN value would spoil the scale for all the other points.
    if (!std::isfinite(v))
      continue;
    // The first finite value replaces the initial 0, which would otherwise stretch the axis down
    // to 0 for values such as 5 to 9. With no finite value both limits stay 0.
    p.y_low = any ? std::fmin(p.y_low, v) : v;
    p.y_high = any ? std::fmax(p.y_high, v) : v;
    any = true;
  }
  p.y_low = std::floor(p.y_low) - 0.5;
  p.y_high = std::ceil(p.y_high) + 0.5;
  // If every value is 3, the limits are 2.5 and 3.5; raising the top to 4.5 gives the axis a
  // second whole power to label.
  if (p.y_high - p.y_low < 2)
    p.y_high = p.y_low + 2;
  return p;
}

// Every how many levels (or powers of two) a tick goes so that at most
// about ten are labelled.
int32_t tick_step(double span) {
  // Doubles until at most ten steps fit in the span: 10 gives 1, 11 gives 2 and 25 gives 4.
  int32_t step = 1;
  while (span / step > 10)
    step *= 2;
  return step;
}

// body and extra go in as they are, so body may hold markup such as a tspan, and a caller with
// free text must escape it first. extra needs its own leading blank.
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

// Grid lines and labels along the bottom: at box sides 2^level on
// gridmere's tables, at the table's own sides, as many as keep the labels
// apart, on gridmere-count's.
std::string side_ticks(const plot_scale& p, const fit_table& table,
                       const std::vector<double>& xs) {
  std::string out;
  const int32_t rows = static_cast<int32_t>(xs.size());
  const int32_t step = of_sides(table) ? 1 : tick_step(rows);
  // Far enough to the left that the first side is never skipped.
  double last = -1e9;
  for (int32_t k = 0; k < rows; k += step) {
    const double x = p.x(xs[k]);
    // The distance is taken from the last tick drawn, not from the last row: with sides at 100,
    // 120 and 140, the second is skipped and the third is drawn.
    if (of_sides(table) && x - last < 36)
      continue;
    last = x;
    out += svg_line(x, plot_top, x, plot_bottom, "class=\"grid\"");
    out += svg_text(x, plot_bottom + 18, "middle", side_text(table, k));
  }
  return out;
}

// Grid lines and labels at counts 2^k up the left side.
std::string count_ticks(const plot_scale& p) {
  std::string out;
  const int32_t step = tick_step(p.y_high - p.y_low);
  // Starts at the first multiple of step inside the axis: from y_low 3.5 with step 2 the first
  // tick is at 4.
  for (double k = std::ceil(p.y_low / step) * step; k <= p.y_high;
       k += step) {
    const double y = p.y(k);
    out += svg_line(plot_left, y, plot_right, y, "class=\"grid\"");
    // The shift of 4 lowers the baseline so that the label sits level with its grid line, and the
    // negative dy lifts the exponent.
    out += svg_text(plot_left - 8, y + 4, "end",
                    "2<tspan dy=\"-6\" class=\"exponent\">" +
                        format_number(k) + "</tspan>");
  }
  return out;
}

std::string axes(const plot_scale& p, const fit_table& table,
                 const std::vector<double>& xs) {
  std::string out = side_ticks(p, table, xs) + count_ticks(p);
  out += "<rect x=\"" + coordinate(plot_left) + "\" y=\"" +
         coordinate(plot_top) + "\" width=\"" +
         coordinate(plot_right - plot_left) + "\" height=\"" +
         coordinate(plot_bottom - plot_top) + "\" class=\"frame\"/>\n";
  out += svg_text((plot_left + plot_right) / 2, plot_bottom + 42, "middle",
                  "box side (pixels, logarithmic)");
  const double mid = (plot_top + plot_bottom) / 2;
  // The rotation is about the text's own anchor point, so the label turns in place and reads
  // upwards. The temporary string lives until the call has returned, which keeps its c_str()
  // valid.
  out += svg_text(24, mid, "middle", "occupied boxes (count, logarithmic)",
                  (" transform=\"rotate(-90 24 " + coordinate(mid) + ")\"")
                      .c_str());
  return out;
}

std::string points(const plot_scale& p, const std::vector<double>& xs,
                   const std::vector<double>& y, fit_range range) {
  std::string out;
  for (size_t k = 0; k < y.size(); ++k) {
    // A circle needs finite coordinates; skipping inside the loop keeps k equal to the row number
    // for the points after it.
    if (!std::isfinite(y[k]))
      continue;
    const int32_t level = static_cast<int32_t>(k);
    const bool fitted =
        range.start_radius <= level && level <= range.end_radius;
    out += "<circle cx=\"" + coordinate(p.x(xs[k])) + "\" cy=\"" +
           coordinate(p.y(y[k])) + "\" r=\"4\" class=\"" +
           (fitted ? "fitted" : "other") + "\"/>\n";
  }
  return out;
}

std::string fitted_line(const plot_scale& p, const std::vector<double>& xs,
                        const fit_result& fit) {
  // The line ends at the first and last fitted sides and is not extended over rows outside the
  // range.
  const double a = xs[fit.range.start_radius], b = xs[fit.range.end_radius];
  const double ya = fit.intercept + fit.slope * a;
  const double yb = fit.intercept + fit.slope * b;
  // A fit without finite numbers leaves the line out instead of writing coordinates that SVG
  // cannot read.
  if (!std::isfinite(ya) || !std::isfinite(yb))
    return "";
  return svg_line(p.x(a), p.y(ya), p.x(b), p.y(yb), "class=\"line\"");
}

std::string legend(const fit_table& table, const fit_result& fit) {
  // The box is 178 wide and starts 190 left of the frame's edge, which leaves a margin of 12 at
  // the right, the same as at the top.
  const double x = plot_right - 190, y = plot_top + 12;
  std::string out = "<rect x=\"" + coordinate(x) + "\" y=\"" +
                    coordinate(y) + "\" width=\"178\" height=\"62\" " +
                    "class=\"legend\"/>\n";
  out += svg_line(x + 10, y + 16, x + 34, y + 16, "class=\"line\"");
  const std::string range =
      of_sides(table) ? "sides " + side_text(table, fit.range.start_radius) +
                            " to " + side_text(table, fit.range.end_radius)
                      : "levels " + std::to_string(fit.range.start_radius) +
                            " to " + std::to_string(fit.range.end_radius);
  out += svg_text(x + 42, y + 20, "start", range);
  out += svg_text(x + 42, y + 37, "start",
                  "dimension " + format_number(fit.dimension));
  // The two escaped bytes are a superscript two in UTF-8, the encoding the document declares. The
  // blank after them also ends the hex escape.
  out += svg_text(x + 42, y + 54, "start",
                  "r\xc2\xb2 " + format_number(fit.r_squared));
  return out;
}

// The helpers refer to these classes by name in their strings, so renaming one here means changing
// it there as well.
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
  const std::vector<double> y = log2_values(table);
  const std::vector<double> xs = log2_sides(table);
  const plot_scale p = scale_for(xs, y);
  // The viewBox repeats svg_width and svg_height as literal text, so all of them must change
  // together.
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
  out += axes(p, table, xs);
  // Drawn before the points, so that the circles lie on top of the line.
  out += fitted_line(p, xs, fit);
  out += points(p, xs, y, fit.range);
  out += legend(table, fit);
  return out + "</svg>\n";
}
