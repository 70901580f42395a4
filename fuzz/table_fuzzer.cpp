// Arbitrary bytes through gridmere-fit's table reader, every kind: a
// table of gridmere's levels, of gridmere-count's sides or of
// gridmere-mass's masses is accepted only as its rules allow and reads
// back the same when written out again, and a refusal names a line of the
// input. Then the table of sides that gridmere-count would print for
// counts taken from the same bytes must read back as printed, whatever the
// doubles of its other columns hold, and tables in memory made of the same
// bytes must be refused exactly when their text is.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "count_table.h"
#include "grid/grid_count.h"
#include "grid/side_table.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "table_fuzzer: check failed: %s\n", what);
    abort();
  }
}

// Reads bytes as a table through a FILE, as the program reads its files.
bool read_bytes(const std::string& bytes, fit_table* table,
                table_error* error) {
  FILE* in = bytes.empty()
                 ? fopen("/dev/null", "r")  // fmemopen refuses a size of 0
                 : fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
  check(in != nullptr, "a FILE over the bytes");
  const bool ok = read_table(in, table, error);
  fclose(in);
  return ok;
}

// The lines of bytes as the reader counts them: one more than the
// newlines, unless the bytes end with one (or are empty).
int64_t lines_in(const std::string& bytes) {
  int64_t n = 0;
  for (char c : bytes)
    n += c == '\n';
  return n + (!bytes.empty() && bytes.back() != '\n');
}

void check_accepted(const fit_table& t) {
  if (of_sides(t)) {
    const size_t rows = of_masses(t) ? t.masses.size() : t.counts.size();
    check(t.sides.size() == rows, "a side for every row");
    check(!of_masses(t) || t.counts.empty(), "a table of masses has no counts");
    check(rows >= 2 && rows <= static_cast<size_t>(max_table_sides),
          "two sides or more, and not too many");
    for (size_t k = 0; k < t.sides.size(); ++k) {
      check(t.sides[k] >= 1, "sides are positive");
      check(k == 0 || t.sides[k] > t.sides[k - 1], "sides ascend");
    }
  } else {
    check(!of_masses(t), "masses come with their sides");
    check(t.counts.size() >= 2 &&
              t.counts.size() <= static_cast<size_t>(max_table_levels),
          "two levels or more, and not too many");
  }
  for (int64_t c : t.counts)
    check(c >= 0, "no negative count");
  for (double m : t.masses)
    check(std::isfinite(m) && m >= 0, "masses are numbers from 0 up");
  check(rows_of(t) == static_cast<int32_t>(t.counts.size() + t.masses.size()),
        "rows_of counts the rows");
}

// The table written out again, as gridmere -v, gridmere-count or
// gridmere-mass print it; a mass in as many digits as it takes to read
// back the same double.
std::string written(const fit_table& t) {
  if (!of_sides(t)) {
    std::string out;
    for (size_t k = 0; k < t.counts.size(); ++k)
      out += std::to_string(k) + " " + std::to_string(t.counts[k]) + "\n";
    return out;
  }
  if (of_masses(t)) {
    std::string out = "side mass\n";
    for (size_t k = 0; k < t.sides.size(); ++k) {
      char mass[32];
      snprintf(mass, sizeof mass, "%.17g", t.masses[k]);
      out += std::to_string(t.sides[k]) + " " + mass + "\n";
    }
    return out;
  }
  std::vector<side_count> rows;
  for (size_t k = 0; k < t.sides.size(); ++k)
    rows.push_back({.side = t.sides[k], .count = t.counts[k]});
  return side_table_text(rows, false, nullptr);
}

void check_read_back(const std::string& text, const fit_table& want,
                     const char* what) {
  fit_table back;
  table_error error;
  check(read_bytes(text, &back, &error), what);
  check(back.sides == want.sides && back.counts == want.counts &&
            back.masses == want.masses,
        what);
}

uint64_t load_u64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

// Rows of gridmere-count's table from the bytes, 24 bytes a row: a side
// step, a count, and one double for each other column, any bit pattern
// (NaN, infinity, a subnormal) as the fit left it.
void check_printed_table(const uint8_t* data, size_t size) {
  if (size < 1)
    return;
  const bool spread = data[0] & 1;
  const bool with_lacunarity = data[0] & 2;
  std::vector<side_count> rows;
  std::vector<double> lacunarity;
  int64_t side = 0;
  for (size_t at = 1; at + 24 <= size; at += 24) {
    const uint64_t step = load_u64(data + at);
    // Sides up to the largest a picture has, ascending.
    side += 1 + static_cast<int64_t>(step % (max_grid_side / 64));
    if (side > max_grid_side)
      break;
    side_count c;
    c.side = side;
    c.count = static_cast<int64_t>(load_u64(data + at + 8) >> 1);
    uint64_t bits = load_u64(data + at + 16);
    memcpy(&c.mean, &bits, 8);
    bits = bits * 0x9e3779b97f4a7c15u + 1;
    memcpy(&c.sd, &bits, 8);
    rows.push_back(c);
    double l;
    bits = bits * 0x9e3779b97f4a7c15u + 1;
    memcpy(&l, &bits, 8);
    lacunarity.push_back(l);
  }
  if (rows.size() < 2)
    return;
  const std::string text =
      side_table_text(rows, spread, with_lacunarity ? &lacunarity : nullptr);
  fit_table want;
  for (const side_count& c : rows) {
    want.sides.push_back(c.side);
    want.counts.push_back(c.count);
  }
  check_read_back(text, want, "gridmere-count's table reads back as printed");
}

// A table in memory (the Python module's) is held to the rules a file is:
// the rows from the bytes, 8 bytes a count (any sign) and, for a table of
// sides, a side of a byte and a sign from each count's low bits, are
// refused in memory exactly when their text is refused as a file.
void check_in_memory(const uint8_t* data, size_t size) {
  std::vector<int64_t> counts, sides;
  for (size_t at = 0; at + 8 <= size && counts.size() < 80; at += 8) {
    const uint64_t v = load_u64(data + at);
    // Mostly small counts, so that a negative one is rare but near.
    const int64_t c = static_cast<int64_t>(v >> 8) % 1000 - (v & 1 ? 1 : 0);
    counts.push_back(v & 2 ? static_cast<int64_t>(v) : c);
    sides.push_back(static_cast<int64_t>(data[at] % 64) - (v & 4 ? 2 : 0));
  }
  std::string levels;
  for (size_t k = 0; k < counts.size(); ++k)
    levels += std::to_string(k) + " " + std::to_string(counts[k]) + "\n";
  fit_table table;
  table_error error;
  check(
      read_bytes(levels, &table, &error) == level_table_refusal(counts).empty(),
      "a table of levels in memory is refused as its file is");
  std::string of_sides = "side count\n";
  for (size_t k = 0; k < counts.size(); ++k)
    of_sides +=
        std::to_string(sides[k]) + " " + std::to_string(counts[k]) + "\n";
  check(read_bytes(of_sides, &table, &error) ==
            side_table_refusal(sides, counts).empty(),
        "a table of sides in memory is refused as its file is");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fit_table table;
  table.name = "t";
  table_error error;
  if (read_bytes(bytes, &table, &error)) {
    check_accepted(table);
    // Tables of masses have no rules in memory.
    if (!of_masses(table))
      check((of_sides(table) ? side_table_refusal(table.sides, table.counts)
                             : level_table_refusal(table.counts))
                .empty(),
            "a table read from a file passes the rules of one in memory");
    check_read_back(written(table), table, "a table reads back as written");
  } else {
    check(
        error.line >= 1 && error.line <= std::max<int64_t>(lines_in(bytes), 1),
        "a refusal names a line of the input");
    check(!error.cause.empty(), "a refusal gives its cause");
    check(table_error_text("t", error) ==
              "t:" + std::to_string(error.line) + ": " + error.cause,
          "the message names the table, the line and the cause");
  }
  check_printed_table(data, size);
  check_in_memory(data, size);
  return 0;
}
