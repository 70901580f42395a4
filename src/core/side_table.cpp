/*
 * Builds the table in one string; the same two conditions pick the header's columns and each row's
 * fields, so they must change together.
 */
#include "side_table.h"

#include "fail.h"
#include "number_text.h"

std::string side_table_text(const std::vector<side_count>& counts, bool spread,
                            const std::vector<double>* lacunarity) {
  // Values pair with counts by index alone, so a shorter vector would be read past its end.
  GRIDMERE_ASSERT(!lacunarity || lacunarity->size() == counts.size());
  std::string out = "side count";
  if (spread)
    out += " mean sd";
  if (lacunarity)
    out += " lacunarity";
  out += "\n";
  // Field by field: one "+=" a field, no temporaries.
  auto field = [&out](const std::string& text) {
    // The space goes first, so the side, appended without one, opens the line and none trails.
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
