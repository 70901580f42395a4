#include "streamed_count.h"

#include <algorithm>
#include <string>

#include "foreground/foreground_notes.h"
#include "foreground/threshold.h"
#include "grid/count_words.h"
#include "grid/foreground_bits.h"
#include "read/read_image.h"
#include "read/tiff_read.h"
#include "tiles/band_counts.h"
#include "util/block.h"
#include "util/fail.h"

bool count_streamed(const char* name, const count_settings& s,
                    const foreground_options& rule, int32_t workers,
                    streamed_table* out) {
  const char* path = s.inputs[0];
  const bool asked = s.stream != 0;
  if (!asked && (s.edge || !band_rule(s.threshold)))
    return false;
  if (file_kind_at(path) != file_kind::tiff) {
    if (asked)
      fail(name, "--stream reads a TIFF: %s is not one",
           printable(path).c_str());
    return false;
  }
  tiff_rows rows;
  std::string error;
  if (!rows.open(path, &error)) {
    if (asked)
      fail(name, "%s", error.c_str());
    return false;
  }
  const samples& shape = rows.shape();
  size_t bytes = 0;
  const bool sized = samples_size(shape.width, shape.height, shape.channels,
                                  1, shape.kind, &bytes);
  if (!asked && sized && bytes <= stream_threshold)
    return false;
  partial_request r;
  r.sides = sides_of(s.sides, std::max(shape.width, shape.height));
  r.layout = s.grid;
  r.lacunarity = s.lacunarity != 0;
  if (const std::string why = band_refusal(r, shape.width, shape.height);
      !why.empty()) {
    if (asked)
      fail(name, "--stream: %s", why.c_str());
    return false;
  }

  foreground_bands decided(rule);
  band_counts counts(shape.width, shape.height, r, workers);
  const size_t width = static_cast<size_t>(shape.width);
  block<uint8_t> mask(width * static_cast<size_t>(rows.block_rows()),
                      unfilled);
  samples band;
  while (rows.next_row() < shape.height) {
    if (!rows.read(&band, &error))
      fail(name, "%s", error.c_str());
    decided.decide(band, 1, 0, mask.data());
    for (int64_t y = 0; y < band.height; ++y)
      pack_nonzero_row(mask.data() + static_cast<size_t>(y) * width,
                       shape.width, counts.next_row());
  }
  band = samples{};
  out->notes.clear();
  if (const std::string line = pages_note(path, shape, false); !line.empty())
    out->notes.push_back(line);
  for (const std::string& line :
       foreground_notes(rule, shape, decided.report()))
    out->notes.push_back(line);
  out->table = merged_table_text(counts.finish());
  return true;
}
