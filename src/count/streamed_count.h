// gridmere-count's table of a TIFF read a band of rows at a time: each
// row of tiles (or strip) decoded, decided by the foreground rule and
// packed into bits as it comes, the bands counted as the picture's tiles
// and merged (band_counts.h), so that a picture larger than memory is
// counted in the memory of a band and its halo, and the table is the one
// the whole picture's run prints, byte for byte. Sides whose positions
// pass what a band's counts hold take the picture's bits instead, still
// a sixteenth of what the whole run holds of an 8-bit picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "count_options.h"
#include "foreground/threshold.h"

// The samples past which a TIFF is read a band at a time without
// --stream: 4 GiB.
constexpr uint64_t stream_threshold = uint64_t{1} << 32;

// What a streamed run prints: the lines of standard error, without the
// program's name (the pages' warning, then the foreground's notes), and
// the table.
struct streamed_table {
  std::vector<std::string> notes;
  std::string table;
};

// Counts the picture of s under rule (s's foreground rule) on up to
// workers threads into *out, returning true, when s asks for it
// (--stream) or when the picture is a TIFF whose samples pass
// stream_threshold and the run can be made so; false when the picture is
// to be read whole. The rows are counted a band at a time when every
// side's positions fit a band's counts (band_refusal) and the picture is
// taller than a band and its halo; otherwise the rows are kept as the
// picture's bits, an eighth of a byte a pixel, and
// counted as the whole run counts them. With --stream, a picture that
// cannot be read a band at a time (not a TIFF, a page libtiff converts
// whole, otsu or a percentile on samples that grey_tally does not take)
// ends the run with its error, as does a block that cannot be
// decoded, whether asked or not (fail.h).
bool count_streamed(const char* name, const count_settings& s,
                    const foreground_options& rule, int32_t workers,
                    streamed_table* out);
