// Tables made in code for the tests of gridmere-fit's modules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "count_table.h"

// Reads text as a table through a FILE, as the program reads its files.
bool read_text(const std::string& text, fit_table* table, table_error* error);

// A table of levels holding counts, level 0 first.
fit_table table_of(std::vector<int64_t> counts, std::string name = "t");

// A table of sides: sides[k] the side of counts[k].
fit_table sides_table(std::vector<int64_t> sides, std::vector<int64_t> counts,
                      std::string name = "t");

// Counts c * ratio^(levels - 1 - k): a shape whose every halving keeps the
// same share of boxes.
std::vector<int64_t> geometric(int64_t ratio, int32_t levels);
