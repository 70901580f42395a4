/*
 * Builds tables straight from vectors, or by parsing text through a FILE, so that tests need no
 * files of their own.
 */
#include "fit_support.h"

#include <cstdio>
#include <utility>

fit_table table_of(std::vector<int64_t> counts, std::string name) {
  return fit_table{std::move(name), std::move(counts), {}, {}};
}

fit_table sides_table(std::vector<int64_t> sides, std::vector<int64_t> counts,
                      std::string name) {
  return fit_table{std::move(name), std::move(counts), std::move(sides),
                   {}};
}

std::vector<int64_t> geometric(int64_t ratio, int32_t levels) {
  std::vector<int64_t> counts(levels, 1);
  // Filled from the last level's 1 upwards: ratio 4 over 3 levels gives 16, 4, 1.
  for (int32_t k = levels - 2; k >= 0; --k)
    counts[k] = counts[k + 1] * ratio;
  return counts;
}

bool read_text(const std::string& text, fit_table* table, table_error* error) {
  // The cast is harmless because the stream is opened for reading only.
  FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (text.empty())
    in = fopen("/dev/null", "r");  // fmemopen refuses a size of 0
  const bool ok = read_table(in, table, error);
  fclose(in);
  return ok;
}
