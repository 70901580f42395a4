#include "objects/object_rows.h"

#include <algorithm>

#include "report.h"
#include "util/number_text.h"

namespace {

std::string number(int64_t v) { return std::to_string(v); }

// Appends a comma and text: one field after the first.
void add_field(std::string* out, const std::string& text) {
  out->push_back(',');
  out->append(text);
}

// Why the fit of an object is not given, or "".
std::string warning_of(const object_extent& o, const fit_table& table,
                       const fit_result& fit) {
  const int64_t span = std::max(o.last[0] - o.first[0], o.last[1] - o.first[1]) + 1;
  const int64_t larger = std::max(span, o.last[2] - o.first[2] + 1);
  int32_t spanned = 0;
  for (int32_t k = fit.range.start_radius; k <= fit.range.end_radius; ++k)
    spanned += table.sides[k] < larger;
  if (spanned < 3)
    return "the object spans " + number(spanned) +
           (spanned == 1 ? " side" : " sides") + " of the fit; fewer than three";
  if (fit.slope > 0)
    return "the counts grow with the side";
  return "";
}

}  // namespace

std::string object_fit_refusal(const std::vector<int64_t>& sides,
                               const table_fit_request& request) {
  // The rows a fit takes depend on the sides alone; the counts of a
  // table that spans them all stand in for any object's.
  fit_table table;
  table.counts.assign(sides.size(), 1);
  table.sides = sides;
  fit_result fit;
  const table_fit_refusal refusal = fit_rows(table, request, &fit);
  return refusal == table_fit_refusal::none
             ? ""
             : table_fit_refusal_text(table, request, refusal);
}

std::string object_rows_header(const object_rows_request& request,
                               int64_t depth) {
  if (request.long_form)
    return std::string("picture,label,side,count") +
           (request.spread ? ",mean,sd" : "") +
           (request.error_column ? ",error" : "") + "\n";
  const bool volume = depth > 1 || request.volume;
  return std::string("picture,label,pixels,x_min,x_max,y_min,y_max,") +
         (volume ? "z_min,z_max," : "") + "centroid_x,centroid_y," +
         (volume ? "centroid_z," : "") +
         "min_side,max_side,dimension,r_squared,standard_error,low_95,"
         "high_95,warning,error\n";
}

std::string object_error_row(const std::string& picture,
                             const std::string& error,
                             const object_rows_request& request) {
  const std::string header = object_rows_header(request, 1);
  // One comma a column after the first: the error fills the last.
  const size_t commas = static_cast<size_t>(
      std::count(header.begin(), header.end(), ','));
  return csv_field(picture) + std::string(commas, ',') + csv_field(error) +
         "\n";
}

std::string object_rows(const std::string& picture, const object_set& set,
                        const std::vector<int64_t>& sides,
                        const std::vector<side_count>& counts,
                        const object_rows_request& request,
                        std::string* error) {
  const std::string name = csv_field(picture);
  const size_t n = sides.size();
  std::string out;
  for (size_t k = 0; k < set.objects.size(); ++k) {
    const object_extent& o = set.objects[k];
    const std::string label = std::to_string(o.label);
    if (request.long_form) {
      for (size_t j = 0; j < n; ++j) {
        const side_count& c = counts[k * n + j];
        out += name;
        add_field(&out, label);
        add_field(&out, number(c.side));
        add_field(&out, number(c.count));
        if (request.spread) {
          add_field(&out, format_number(c.mean));
          add_field(&out, format_number(c.sd));
        }
        out += request.error_column ? ",\n" : "\n";
      }
      continue;
    }
    out += name;
    add_field(&out, label);
    add_field(&out, number(o.pixels));
    const int axes = set.depth > 1 || request.volume ? 3 : 2;
    for (int a = 0; a < axes; ++a) {
      add_field(&out, number(o.first[a]));
      add_field(&out, number(o.last[a]));
    }
    for (int a = 0; a < axes; ++a)
      add_field(&out, format_number(o.centroid[a]));
    fit_table table;
    table.name = picture;
    table.sides = sides;
    for (size_t j = 0; j < n; ++j)
      table.counts.push_back(counts[k * n + j].count);
    fit_result fit;
    const table_fit_refusal refusal = fit_rows(table, request.fit, &fit);
    if (refusal != table_fit_refusal::none) {
      const std::string why =
          table_fit_refusal_text(table, request.fit, refusal);
      if (error->empty())
        *error = why;
      out += ",,,,,,,,," + csv_field(why) + "\n";
      continue;
    }
    add_field(&out, side_text(table, fit.range.start_radius));
    add_field(&out, side_text(table, fit.range.end_radius));
    const std::string warning = warning_of(o, table, fit);
    if (!warning.empty()) {
      out += ",,,,,," + csv_field(warning) + ",\n";
      continue;
    }
    add_field(&out, format_number(fit.dimension));
    add_field(&out, format_number(fit.r_squared));
    const bool t = fit.has_interval;
    add_field(&out, t ? format_number(fit.standard_error) : "");
    add_field(&out, t ? format_number(fit.low) : "");
    add_field(&out, t ? format_number(fit.high) : "");
    out += ",,\n";
  }
  return out;
}
