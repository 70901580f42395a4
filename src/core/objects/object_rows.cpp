/*
 * Turns the counts of a set's objects into CSV text, either one row per object with its fit or one
 * row per object and side. The counts are one flat array, object after object, with as many
 * entries each as there are sides, and every index into it relies on that. In the per-object form
 * a row is first built as an object_row, by fitting the counts and testing the result, and then
 * printed; the struct's flags tell the printer which fields stay empty. Large ranges are split
 * among workers, each writing its own string, and the strings are joined in worker order. The
 * header and the rows choose the volume columns by the same test, which must stay the same in
 * both.
 */
#include "objects/object_rows.h"

#include <algorithm>
#include <climits>

#include "report.h"
#include "util/number_text.h"
#include "util/workers.h"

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
  // Both ends of the box are included, hence the + 1: columns 3 to 7 are 5 wide.
  const int64_t span = std::max(o.last[0] - o.first[0], o.last[1] - o.first[1]) + 1;
  const int64_t larger = std::max(span, o.last[2] - o.first[2] + 1);
  int32_t spanned = 0;
  // The range's radii are used as indices into table.sides, both ends included. The test is
  // strict: with sides 2, 4, 8 and 16 all fitted, an object 10 long spans three and passes, while
  // one 8 long spans only 2 and 4 and is warned about.
  for (int32_t k = fit.range.start_radius; k <= fit.range.end_radius; ++k)
    spanned += table.sides[k] < larger;
  if (spanned < 3)
    return "the object spans " + number(spanned) +
           (spanned == 1 ? " side" : " sides") + " of the fit; fewer than three";
  // Reached only when at least three sides are spanned, so the shortage of sides takes precedence
  // as the reason. A slope of exactly 0 gives no warning.
  if (fit.slope > 0)
    return "the counts grow with the side";
  return "";
}

// The row of object o, whose counts at the sides are counts[0 ..]; *error
// set to its refusal when it is the first.
object_row row_of(const object_extent& o, const std::vector<int64_t>& sides,
                  const side_count* counts, const object_rows_request& request,
                  std::string* error) {
  object_row row;
  row.label = o.label;
  row.pixels = o.pixels;
  std::copy(o.first, o.first + 3, row.first);
  std::copy(o.last, o.last + 3, row.last);
  std::copy(o.centroid, o.centroid + 3, row.centroid);
  fit_table table;
  table.sides = sides;
  for (size_t j = 0; j < sides.size(); ++j)
    table.counts.push_back(counts[j].count);
  fit_result fit;
  const table_fit_refusal refusal = fit_rows(table, request.fit, &fit);
  // On a refusal has_range and has_fit stay false, so the printer never shows the zeros left in
  // the side fields.
  if (refusal != table_fit_refusal::none) {
    row.error = table_fit_refusal_text(table, request.fit, refusal);
    // Keeps the first refusal only; text already in *error on entry is kept too.
    if (error->empty())
      *error = row.error;
    return row;
  }
  row.has_range = true;
  row.min_side = table.sides[fit.range.start_radius];
  row.max_side = table.sides[fit.range.end_radius];
  // The range is set before the warning is known, so a row with a warning still shows which sides
  // were fitted.
  row.warning = warning_of(o, table, fit);
  row.has_fit = row.warning.empty();
  if (row.has_fit)
    row.fit = fit;
  return row;
}

// The text of the objects begin .. end - 1 of set, whose counts start at
// object first's.
std::string rows_of(const std::string& picture, const object_set& set,
                    size_t first, size_t begin, size_t end,
                    const std::vector<int64_t>& sides,
                    const std::vector<side_count>& counts,
                    const object_rows_request& request, std::string* error) {
  // Object k's counts start at (k - first) * n: with first 10 and 5 sides, object 12's are entries
  // 10 to 14.
  const size_t n = sides.size();
  std::string out;
  if (!request.long_form) {
    const bool volume = set.depth > 1 || request.volume;
    for (size_t k = begin; k < end; ++k)
      out += object_row_text(
          picture,
          row_of(set.objects[k], sides, counts.data() + (k - first) * n,
                 request, error),
          volume);
    return out;
  }
  // The long form runs no fit, so it never sets *error.
  const std::string name = csv_field(picture);
  for (size_t k = begin; k < end; ++k) {
    const std::string label = std::to_string(set.objects[k].label);
    for (size_t j = 0; j < n; ++j) {
      const side_count& c = counts[(k - first) * n + j];
      out += name;
      add_field(&out, label);
      add_field(&out, number(c.side));
      add_field(&out, number(c.count));
      if (request.spread) {
        add_field(&out, format_number(c.mean));
        add_field(&out, format_number(c.sd));
      }
      // The extra comma ends the row in an empty error field, matching the header's last column.
      out += request.error_column ? ",\n" : "\n";
    }
  }
  return out;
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
  // The depth is given as 1, so the volume columns depend on request.volume alone. The per-object
  // header of a picture has 18 columns and so 17 commas, which puts the error in the eighteenth.
  const std::string header = object_rows_header(request, 1);
  // One comma a column after the first: the error fills the last.
  const size_t commas = static_cast<size_t>(
      std::count(header.begin(), header.end(), ','));
  return csv_field(picture) + std::string(commas, ',') + csv_field(error) +
         "\n";
}

std::vector<object_row> object_row_values(const object_set& set,
                                          const std::vector<int64_t>& sides,
                                          const std::vector<side_count>& counts,
                                          const object_rows_request& request,
                                          std::string* error) {
  std::vector<object_row> rows;
  rows.reserve(set.objects.size());
  // Here counts must start at object 0 of the set.
  for (size_t k = 0; k < set.objects.size(); ++k)
    rows.push_back(row_of(set.objects[k], sides,
                          counts.data() + k * sides.size(), request, error));
  return rows;
}

std::string object_row_text(const std::string& picture, const object_row& row,
                            bool volume) {
  std::string out = csv_field(picture);
  add_field(&out, std::to_string(row.label));
  add_field(&out, number(row.pixels));
  const int axes = volume ? 3 : 2;
  for (int a = 0; a < axes; ++a) {
    add_field(&out, number(row.first[a]));
    add_field(&out, number(row.last[a]));
  }
  for (int a = 0; a < axes; ++a)
    add_field(&out, format_number(row.centroid[a]));
  // Nine commas: eight empty fields from min_side to warning, then the error as the ninth.
  if (!row.has_range)
    return out + ",,,,,,,,," + csv_field(row.error) + "\n";
  add_field(&out, number(row.min_side));
  add_field(&out, number(row.max_side));
  // Six commas leave the five fields from dimension to high_95 empty and put the reason in
  // warning; the last comma leaves error empty.
  if (!row.has_fit)
    return out + ",,,,,," + csv_field(row.warning) + ",\n";
  const fit_result& f = row.fit;
  add_field(&out, format_number(f.dimension));
  add_field(&out, format_number(f.r_squared));
  // Without an interval these three fields are empty, but their commas remain so that later
  // columns keep their places.
  add_field(&out, f.has_interval ? format_number(f.standard_error) : "");
  add_field(&out, f.has_interval ? format_number(f.low) : "");
  add_field(&out, f.has_interval ? format_number(f.high) : "");
  return out + ",,\n";
}

std::string object_rows(const std::string& picture, const object_set& set,
                        const std::vector<int64_t>& sides,
                        const std::vector<side_count>& counts,
                        const object_rows_request& request,
                        std::string* error) {
  return object_rows(picture, set, 0, set.objects.size(), sides, counts,
                     request, 1, error);
}

std::string object_rows(const std::string& picture, const object_set& set,
                        size_t first, size_t last,
                        const std::vector<int64_t>& sides,
                        const std::vector<side_count>& counts,
                        const object_rows_request& request, int32_t workers,
                        std::string* error) {
  const int64_t n = static_cast<int64_t>(last - first);
  // A row's fit and text cost about what a few thousand simple steps do.
  int64_t work;
  // A product too large for 64 bits is capped instead of wrapping, so the work estimate never
  // turns negative.
  if (__builtin_mul_overflow(n, int64_t{4096}, &work))
    work = INT64_MAX;
  const int32_t used = workers_for(workers, n, work);
  // One string and one error per worker, so no two threads write to the same object and no lock is
  // needed.
  std::vector<std::string> parts(used), errors(used);
  run_workers(used, [&](int32_t k) {
    // The share is counted from 0 within the range, so first is added to get object numbers, while
    // rows_of subtracts it again to index counts.
    const auto [begin, end] = share_of(n, k, used);
    parts[k] = rows_of(picture, set, first, first + begin, first + end, sides,
                       counts, request, &errors[k]);
  });
  // Read after the workers are done and in worker order, so the error chosen does not depend on
  // which thread finished first.
  for (const std::string& e : errors)
    if (error->empty())
      *error = e;
  if (used == 1)
    return std::move(parts[0]);
  size_t size = 0;
  for (const std::string& p : parts)
    size += p.size();
  std::string out;
  out.reserve(size);
  for (const std::string& p : parts)
    out += p;
  return out;
}
