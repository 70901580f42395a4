// The tables gridmere-fit reads, and the messages for a table that breaks
// their rules. The first line tells the two kinds apart:
//
// gridmere -v: one line "level count" per level: two decimal integers,
// levels 0, 1, 2, ... in order, no negative count, at least two levels.
// Level n stands for boxes of 2^n x 2^n pixels.
//
// gridmere-count: a header line "side count ..." and one line per side, as
// side_table.h writes and reads them: sides ascending, at least two, and
// the count column fitted (the fewest boxes over the grid positions).
//
// gridmere-mass: a header line "side mass ..." and one line per side, the
// same rules but for the mass, any number not below 0 (a mean mass need
// not be whole): the sandbox's and mass-radius's tables (mass_text.h).
//
// Every kind may open with remarks: lines beginning with '#' before its
// first line, of any length, passed over but numbered (gridmere-count's
// tables of a surface state their rules in them).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The most levels a table may have: box sides up to 2^63 pixels.
constexpr int32_t max_table_levels = 64;

// The most sides a table of gridmere-count's may have.
constexpr int32_t max_table_sides = 1000000;

// One table as read. name is what messages and rows call it: the file
// name, "standard input", or the label given on the command line.
struct fit_table {
  std::string name;
  std::vector<int64_t> counts;  // counts[row]: level 0, or the least side, first
  std::vector<int64_t> sides;   // the side of each row; empty for gridmere's
                                // tables, whose row n has side 2^n
  std::vector<double> masses;   // a table of masses: the mass of each row,
                                // counts then empty
};

// True for a table of gridmere-mass's masses.
bool of_masses(const fit_table& table);

// The number of rows.
int32_t rows_of(const fit_table& table);

// log2 of every row's count, or mass: the values fitted.
std::vector<double> log2_values(const fit_table& table);

// The count, or mass, of row k as a report shows it: a count in decimal,
// a mass as format_number prints it.
std::string value_text(const fit_table& table, int32_t k);

// True for a table of gridmere-count's, of any sides.
bool of_sides(const fit_table& table);

// log2 of every row's side: the level itself on gridmere's tables.
std::vector<double> log2_sides(const fit_table& table);

// The side of row k in decimal.
std::string side_text(const fit_table& table, int32_t k);

// Why a table was rejected. line is the 1-based line at fault (for a table
// of fewer than two levels its last line, or 1 when it is empty), or 0 when
// the file itself could not be read.
struct table_error {
  int64_t line = 0;
  std::string cause;
};

// Reads a table of either kind from in up to its end into table->counts
// (and table->sides); each line may have blanks (spaces, tabs, a carriage
// return) around and between the fields and nothing else. A line longer
// than 200 characters is not kept and is a fault whatever it holds; a
// shorter one with a NUL byte anywhere in it has the cause "a NUL byte in
// the line". Returns true, or false with *error set at the first fault; in
// stays open.
bool read_table(FILE* in, fit_table* table, table_error* error);

// The message text for error in the table called name, without the
// "<program>: error: " in front: "NAME:LINE: CAUSE" or "couldn't read NAME".
std::string table_error_text(const std::string& name, const table_error& error);

// The rules of a table that is already in memory (the Python module's
// counts), checked whole: "" when gridmere-fit would take the table, or the
// refusal, in the words read_table gives its causes, the row named instead
// of the line. Of levels: "fewer than two levels", "more than 64 levels",
// then "negative count C at level L".
std::string level_table_refusal(const std::vector<int64_t>& counts);

// The same for a table of sides, sides[k] the side of counts[k] (the
// columns of equal length): "fewer than two sides", "more than 1000000
// sides", then row by row "side S is not a positive integer", "side S
// after side P: sides must ascend" and "negative count C at side S".
std::string side_table_refusal(const std::vector<int64_t>& sides,
                               const std::vector<int64_t>& counts);
