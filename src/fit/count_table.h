// The table of levels and counts that gridmere -v prints, as gridmere-fit
// reads it: the rules of its format and the messages for a table that
// breaks them.
//
// A table holds one line "level count" per level: two decimal integers,
// levels 0, 1, 2, ... in order, no negative count, at least two levels.
// Level n stands for boxes of 2^n x 2^n pixels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The most levels a table may have: box sides up to 2^63 pixels.
constexpr int32_t max_table_levels = 64;

// One table as read. name is what messages and rows call it: the file
// name, "standard input", or the label given on the command line.
struct fit_table {
  std::string name;
  std::vector<int64_t> counts;  // counts[level], level 0 first
};

// Why a table was rejected. line is the 1-based line at fault (for a table
// of fewer than two levels its last line, or 1 when it is empty), or 0 when
// the file itself could not be read.
struct table_error {
  int64_t line = 0;
  std::string cause;
};

// Reads lines "level count" from in up to its end into table->counts; each
// line may have blanks (spaces, tabs, a carriage return) around and between
// the numbers and nothing else. A line longer than 200 characters is not
// kept and is a syntax fault whatever it holds; a shorter one with a NUL
// byte anywhere in it has the cause "a NUL byte in the line". Returns true, or false with *error set at
// the first fault; in stays open.
bool read_table(FILE* in, fit_table* table, table_error* error);

// The message text for error in the table called name, without the
// "<program>: error: " in front: "NAME:LINE: CAUSE" or "couldn't read NAME".
std::string table_error_text(const std::string& name, const table_error& error);
