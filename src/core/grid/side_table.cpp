/*
 * Writes the table of sides and counts as text and checks such text when it is read back, a line
 * at a time. A reader passes the header to side_header_columns and hands the number it returns to
 * read_side_row for each later line. Both split lines with fields_of, so they agree on what parts
 * two fields. Faults in a row come back as message text, with an empty string for success.
 */
#include "grid/side_table.h"

#include <charconv>

#include "util/fail.h"
#include "util/number_text.h"

std::string side_table_text(const std::vector<side_count>& counts, bool spread,
                            const std::vector<double>* lacunarity) {
  GRIDMERE_ASSERT(!lacunarity || lacunarity->size() == counts.size());
  std::string out = "side count";
  if (spread)
    out += " mean sd";
  if (lacunarity)
    out += " lacunarity";
  out += "\n";
  // Field by field: one "+=" a field, no temporaries.
  auto field = [&out](const std::string& text) {
    // The space goes before the field, so a line such as "4 17" ends without a trailing blank.
    out += ' ';
    out += text;
  };
  for (size_t k = 0; k < counts.size(); ++k) {
    const side_count& c = counts[k];
    out += std::to_string(c.side);
    field(std::to_string(c.count));
    if (spread) {
      field(format_number(c.mean));
      field(format_number(c.sd));
    }
    if (lacunarity)
      field(format_number((*lacunarity)[k]));
    out += '\n';
  }
  return out;
}

namespace {

// Counting '\r' as a blank lets lines that end in CR LF read the same as others.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The blank-separated fields of line.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  while (at < line.size()) {
    if (is_blank(line[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < line.size() && !is_blank(line[end]))
      ++end;
    fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

enum class whole { ok, not_whole, too_large };

// A decimal integer, an optional minus sign and digits, filling all of text.
whole read_signed(const std::string& text, int64_t* value) {
  const char* end = text.data() + text.size();
  const std::from_chars_result r = std::from_chars(text.data(), end, *value);
  // from_chars still moves past all the digits when the value does not fit, so twenty nines are
  // too_large, while the same digits followed by a letter are not_whole.
  if (r.ec == std::errc::result_out_of_range && r.ptr == end)
    return whole::too_large;
  // Requiring the end of the text turns down "3.5", where parsing stops at the point; a leading
  // plus sign fails too.
  return r.ec == std::errc() && r.ptr == end ? whole::ok : whole::not_whole;
}

}  // namespace

// Looser than side_header_columns: "side total" passes here but yields 0 columns there.
bool is_side_header(const std::string& line) {
  const std::vector<std::string> fields = fields_of(line);
  return !fields.empty() && fields[0] == "side";
}

int32_t side_header_columns(const std::string& line) {
  const std::vector<std::string> fields = fields_of(line);
  if (fields.size() < 2 || fields[0] != "side" || fields[1] != "count")
    return 0;
  return static_cast<int32_t>(fields.size());
}

// columns must be at least 2, since the first two fields are read without a further check. On a
// fault *side and *count may already have been overwritten, so use them only after "" is returned.
std::string read_side_row(const std::string& line, int32_t columns,
                          int64_t* side, int64_t* count) {
  const std::vector<std::string> fields = fields_of(line);
  if (fields.size() != static_cast<size_t>(columns))
    return "expected " + std::to_string(columns) +
           " fields, as the header names";
  switch (read_signed(fields[0], side)) {
    case whole::too_large: return "number out of range";
    case whole::not_whole: return "side '" + fields[0] + "' is not a whole number";
    case whole::ok: break;
  }
  if (*side < 1)
    return "side " + fields[0] + " is not positive";
  switch (read_signed(fields[1], count)) {
    case whole::too_large: return "number out of range";
    case whole::not_whole: return "count '" + fields[1] + "' is not a whole number";
    case whole::ok: break;
  }
  if (*count < 0)
    return "negative count " + fields[1];
  // Further fields are only checked and their values dropped; from_chars accepts "nan", which the
  // table may hold. Messages number fields from 1, hence k + 1.
  for (size_t k = 2; k < fields.size(); ++k) {
    double v;
    const char* end = fields[k].data() + fields[k].size();
    const std::from_chars_result r = std::from_chars(fields[k].data(), end, v);
    // Out of range still is a number, only past what a double holds.
    if ((r.ec != std::errc() && r.ec != std::errc::result_out_of_range) ||
        r.ptr != end)
      return "field " + std::to_string(k + 1) + " '" + fields[k] +
             "' is not a number";
  }
  return "";
}
