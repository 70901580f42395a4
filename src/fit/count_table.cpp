#include "count_table.h"

#include <charconv>
#include <cmath>

#include "grid/side_table.h"
#include "levels/dimension.h"
#include "util/number_text.h"

namespace {

// A valid line is under 50 characters; anything much longer is rejected
// without being kept whole.
constexpr size_t max_line_length = 200;

const char* const table_syntax = "expected two integers, level and count";

// The numbers of a level are read from the line as a C string, which would
// end at a NUL byte and take "0 64\0garbage" for "0 64", and a message
// quoting a field of a side would end at it: such a line has its own fault,
// in either kind of table.
const char* const table_nul = "a NUL byte in the line";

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

// Reads a decimal integer at *p, before end, into *value and moves *p past
// it: digits with an optional minus sign, as a table of sides is read (a
// plus sign is a fault in both). Returns false when there are no digits or
// the value does not fit 64 bits (then *overflow is set).
bool read_integer(const char** p, const char* end, int64_t* value,
                  bool* overflow) {
  const std::from_chars_result r = std::from_chars(*p, end, *value);
  if (r.ec == std::errc::result_out_of_range)
    *overflow = true;
  if (r.ec != std::errc())
    return false;
  *p = r.ptr;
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
  if (line.find('\0') != std::string::npos)
    return table_nul;
  bool overflow = false;
  const char* const end = line.c_str() + line.size();
  const char* p = skip_blanks(line.c_str());
  if (!read_integer(&p, end, level, &overflow) || !is_blank(*p))
    return overflow ? "number out of range" : table_syntax;
  p = skip_blanks(p);
  if (!read_integer(&p, end, count, &overflow))
    return overflow ? "number out of range" : table_syntax;
  return *skip_blanks(p) == '\0' ? nullptr : table_syntax;
}

bool fail_at(table_error* error, int64_t line, std::string cause) {
  error->line = line;
  error->cause = std::move(cause);
  return false;
}

// The words of the rules, for a table read line by line and for one
// checked whole.
const char* const too_few_levels = "fewer than two levels";
const char* const too_few_sides = "fewer than two sides";

std::string negative_count(int64_t count) {
  return "negative count " + std::to_string(count);
}

std::string too_many_levels() {
  return "more than " + std::to_string(max_table_levels) + " levels";
}

std::string too_many_sides() {
  return "more than " + std::to_string(max_table_sides) + " sides";
}

// The refusal of side after previous, or "".
std::string side_order(int64_t side, int64_t previous) {
  if (side > previous)
    return "";
  return "side " + std::to_string(side) + " after side " +
         std::to_string(previous) + ": sides must ascend";
}

// Checks a parsed line against the levels read so far; the cause, or "".
std::string check_level(int64_t level, int64_t count, size_t expected) {
  if (level != static_cast<int64_t>(expected))
    return "level " + std::to_string(level) + " where " +
           std::to_string(expected) + " was expected";
  if (count < 0)
    return negative_count(count);
  if (expected >= static_cast<size_t>(max_table_levels))
    return too_many_levels();
  return "";
}

// The fields of a line parted by blanks.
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

// True when header begins "side mass": a table of gridmere-mass's.
bool is_mass_header(const std::string& header) {
  const std::vector<std::string> f = fields_of(header);
  return f.size() >= 2 && f[0] == "side" && f[1] == "mass";
}

// A finite number not below 0 filling all of text.
bool read_mass(const std::string& text, double* mass) {
  const char* end = text.data() + text.size();
  const std::from_chars_result r = std::from_chars(text.data(), end, *mass);
  return r.ec == std::errc() && r.ptr == end && std::isfinite(*mass) &&
         *mass >= 0;
}

// Reads a row of a mass table of columns fields: the row is read as a row
// of counts with a count of 0 in the mass's place, which checks the side
// and the other fields, and the mass on its own.
std::string read_mass_row(const std::string& line, int32_t columns,
                          int64_t* side, double* mass) {
  std::vector<std::string> fields = fields_of(line);
  if (fields.size() == static_cast<size_t>(columns) &&
      !read_mass(fields[1], mass))
    return std::string("mass '").append(fields[1]).append(
        "' is not a number from 0 up");
  std::string as_counts;
  for (size_t k = 0; k < fields.size(); ++k) {
    if (k)
      as_counts.push_back(' ');
    as_counts.append(k == 1 ? std::string("0") : fields[k]);
  }
  int64_t count = 0;
  return read_side_row(as_counts, columns, side, &count);
}

// The rows of a table of sides after its header, line header_line.
bool read_sides(FILE* in, const std::string& header, int64_t header_line,
                fit_table* table, table_error* error) {
  if (header.find('\0') != std::string::npos)
    return fail_at(error, header_line, table_nul);
  const bool masses = is_mass_header(header);
  const int32_t columns =
      masses ? static_cast<int32_t>(fields_of(header).size())
             : side_header_columns(header);
  if (columns == 0)
    return fail_at(error, header_line, "expected the header 'side count ...'");
  std::string line;
  int64_t number = header_line;
  while (read_line(in, &line)) {
    ++number;
    int64_t side = 0, count = 0;
    double mass = 0;
    const std::string cause =
        line.size() > max_line_length ? "line too long"
        : line.find('\0') != std::string::npos ? table_nul
        : masses ? read_mass_row(line, columns, &side, &mass)
                 : read_side_row(line, columns, &side, &count);
    if (!cause.empty())
      return fail_at(error, number, cause);
    if (!table->sides.empty()) {
      std::string order = side_order(side, table->sides.back());
      if (!order.empty())
        return fail_at(error, number, std::move(order));
    }
    if (table->sides.size() >= static_cast<size_t>(max_table_sides))
      return fail_at(error, number, too_many_sides());
    table->sides.push_back(side);
    if (masses)
      table->masses.push_back(mass);
    else
      table->counts.push_back(count);
  }
  if (ferror(in))
    return fail_at(error, 0, "couldn't read");
  if (table->sides.size() < 2)
    return fail_at(error, number, too_few_sides);
  return true;
}

}  // namespace

bool of_sides(const fit_table& table) { return !table.sides.empty(); }

bool of_masses(const fit_table& table) { return !table.masses.empty(); }

int32_t rows_of(const fit_table& table) {
  return static_cast<int32_t>(of_masses(table) ? table.masses.size()
                                               : table.counts.size());
}

std::vector<double> log2_values(const fit_table& table) {
  if (!of_masses(table))
    return log2_counts(table.counts);
  std::vector<double> y;
  for (const double m : table.masses)
    y.push_back(std::log2(m));
  return y;
}

std::string value_text(const fit_table& table, int32_t k) {
  return of_masses(table) ? format_number(table.masses[k])
                          : std::to_string(table.counts[k]);
}

std::vector<double> log2_sides(const fit_table& table) {
  std::vector<double> x(rows_of(table));
  for (size_t k = 0; k < x.size(); ++k)
    x[k] = of_sides(table) ? std::log2(static_cast<double>(table.sides[k]))
                           : static_cast<double>(k);
  return x;
}

std::string side_text(const fit_table& table, int32_t k) {
  return of_sides(table) ? std::to_string(table.sides[k])
                         : std::to_string(uint64_t{1} << k);
}

bool read_table(FILE* in, fit_table* table, table_error* error) {
  table->counts.clear();
  table->sides.clear();
  table->masses.clear();
  std::string line;
  int64_t number = 0;
  bool opening = true;  // no line but remarks read yet
  while (read_line(in, &line)) {
    if (opening && !line.empty() && line[0] == '#') {
      ++number;
      continue;
    }
    if (opening && line.size() <= max_line_length && is_side_header(line))
      return read_sides(in, line, number + 1, table, error);
    opening = false;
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
    return fail_at(error, number ? number : 1, too_few_levels);
  return true;
}

std::string table_error_text(const std::string& name, const table_error& error) {
  if (error.line == 0)
    return "couldn't read " + name;
  return name + ":" + std::to_string(error.line) + ": " + error.cause;
}

std::string level_table_refusal(const std::vector<int64_t>& counts) {
  if (counts.size() < 2)
    return too_few_levels;
  if (counts.size() > static_cast<size_t>(max_table_levels))
    return too_many_levels();
  for (size_t k = 0; k < counts.size(); ++k)
    if (counts[k] < 0)
      return negative_count(counts[k]) + " at level " + std::to_string(k);
  return "";
}

std::string side_table_refusal(const std::vector<int64_t>& sides,
                               const std::vector<int64_t>& counts) {
  if (sides.size() < 2)
    return too_few_sides;
  if (sides.size() > static_cast<size_t>(max_table_sides))
    return too_many_sides();
  for (size_t k = 0; k < sides.size(); ++k) {
    if (sides[k] < 1)
      return "side " + std::to_string(sides[k]) + " is not a positive integer";
    if (k) {
      std::string order = side_order(sides[k], sides[k - 1]);
      if (!order.empty())
        return order;
    }
    if (counts[k] < 0)
      return negative_count(counts[k]) + " at side " + std::to_string(sides[k]);
  }
  return "";
}
