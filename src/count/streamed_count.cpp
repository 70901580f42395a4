/*
 * Counts one TIFF by reading its rows band by band, turning each band into a byte mask and packing
 * that mask into bits. Early tests return false, leaving the picture to be read whole, unless
 * streaming was asked for, when most of them end the run with a message. The packed rows go either
 * to band_counts, which yields the merged table at the end, or into one bit image counted after
 * the last row. A threshold that depends on the greys costs an extra pass over the rows before any
 * can be decided.
 */
#include "streamed_count.h"

#include <algorithm>
#include <optional>
#include <string>

#include "foreground/foreground_notes.h"
#include "foreground/threshold.h"
#include "grid/count_words.h"
#include "grid/foreground_bits.h"
#include "grid/grid_count.h"
#include "grid/lacunarity.h"
#include "grid/side_table.h"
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
  if (!asked && s.edge)
    return false;
  if (file_kind_at(path) != file_kind::tiff) {
    if (asked)
      fail(name, "--stream reads a TIFF: %s is not one",
           printable(path).c_str());
    return false;
  }
  tiff_rows rows;
  std::string error;
  // Without --stream a file that won't open is no error here: false hands it back to the
  // whole-picture path.
  if (!rows.open(path, &error)) {
    if (asked)
      fail(name, "%s", error.c_str());
    return false;
  }
  const samples& shape = rows.shape();
  size_t bytes = 0;
  const bool sized = samples_size(shape.width, shape.height, shape.channels,
                                  1, shape.kind, &bytes);
  // The limit itself still reads whole: 65536 by 65536 one-byte samples make exactly 2^32 bytes.
  // When samples_size returns false, bytes means nothing and the run goes on to stream.
  if (!asked && sized && bytes <= stream_threshold)
    return false;
  partial_request r;
  r.sides = sides_of(s.sides, std::max(shape.width, shape.height));
  r.layout = s.grid;
  r.lacunarity = s.lacunarity != 0;
  // One band the height of the picture would hold its bits three times
  // over: the picture's bits alone then.
  const bool banded = band_refusal(r, shape.width, shape.height).empty() &&
                      rows_held(r, 0, shape.height) < shape.height;
  const bool tallied = s.threshold.kind == threshold_kind::otsu ||
                       s.threshold.kind == threshold_kind::percentile;
  if (tallied && !tallied_kind(shape.kind)) {
    if (asked)
      fail(name, "--stream: -t otsu and percentile:P take a first pass over "
                 "the greys of integer samples of at most 16 bits, and %s "
                 "holds %s",
           printable(path).c_str(), sample_kind_name(shape.kind));
    return false;
  }

  // Otherwise the rows are counted on the picture's bits, kept as they
  // come: an eighth of a byte a pixel, never the samples.
  foreground_bits bits;
  std::optional<band_counts> bands;
  block<uint64_t> row_words;
  if (banded) {
    bands.emplace(shape.width, shape.height, r, workers);
  } else {
    bits = clear_foreground(shape.width, shape.height);
    // Rounded up to whole 64-bit words: a width of 65 takes 128 / 64 = 2.
    row_words = block<uint64_t>(static_cast<size_t>((shape.width + 63) / 64));
  }
  samples band;
  // otsu and a percentile take their threshold from every grey: a first
  // pass over the rows tallies them.
  double threshold = s.threshold.value;
  if (tallied) {
    grey_tally greys;
    while (rows.next_row() < shape.height) {
      if (!rows.read(&band, &error))
        fail(name, "%s", error.c_str());
      greys.add(band);
    }
    threshold = greys.threshold(s.threshold);
    // The tally leaves next_row() at the height, so without this the deciding loop below would
    // never run.
    rows.rewind();
  }
  foreground_bands decided(rule, threshold);
  const size_t width = static_cast<size_t>(shape.width);
  // One byte a pixel for the tallest band, reused by every band; a shorter last band fills only
  // its first band.height rows.
  block<uint8_t> mask(width * static_cast<size_t>(rows.block_rows()),
                      unfilled);
  while (rows.next_row() < shape.height) {
    // Taken before read, which moves next_row() past this band.
    const int64_t first = rows.next_row();
    if (!rows.read(&band, &error))
      fail(name, "%s", error.c_str());
    decided.decide(band, 1, 0, mask.data());
    for (int64_t y = 0; y < band.height; ++y) {
      const uint8_t* decided_row =
          mask.data() + static_cast<size_t>(y) * width;
      if (banded) {
        pack_nonzero_row(decided_row, shape.width, bands->next_row());
      } else {
        pack_nonzero_row(decided_row, shape.width, row_words.data());
        put_foreground_row(&bits, first + y, row_words.data());
      }
    }
  }
  // Lets go of the last band's samples before the counting below.
  band = samples{};
  out->notes.clear();
  if (const std::string line = pages_note(path, shape, false); !line.empty())
    out->notes.push_back(line);
  // The report is complete only once every band has been decided.
  for (const std::string& line :
       foreground_notes(rule, shape, decided.report()))
    out->notes.push_back(line);
  if (banded) {
    out->table = merged_table_text(bands->finish());
    return true;
  }
  const std::vector<side_count> counts =
      count_sides(bits, r.sides, s.grid, workers);
  std::vector<double> lambda;
  if (s.lacunarity)
    lambda = lacunarity(bits, r.sides, workers);
  out->table = side_table_text(counts, has_spread(s.grid),
                               s.lacunarity ? &lambda : nullptr);
  return true;
}
