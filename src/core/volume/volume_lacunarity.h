// Gliding-box lacunarity of a volume: how unevenly the foreground fills
// cubes of a side. For a side s, a box is every s x s x s cube lying wholly
// inside the volume, at each of its (width - s + 1) * (height - s + 1) *
// (depth - s + 1) positions; with M the number of nonzero bytes in it,
//   Lambda(s) = mean(M^2) / mean(M)^2
// over those positions, as lacunarity.h defines it for squares over a
// picture. 1 means every box holds the same, larger values mean gaps and
// clusters at that scale.
//
// How: each cell of a plane keeps the foreground of its column through the
// last s planes, moved on by one plane entering and one leaving; the cubes
// ending at a plane are then the s x s squares of those counts, from
// running sums along the rows and then down the columns. No more than a
// plane's tables are held, and each byte is read twice.
#pragma once

#include <cstdint>
#include <vector>

#include "util/interrupt.h"
#include "volume/volume.h"

// Lambda of the volume at every side of sides (each at least 1), in the
// order of sides. NaN for a side larger than the width, the height or the
// depth, and when no box holds foreground. Reads the volume, never writes
// it. Throws std::bad_alloc when the tables, a plane of 4-byte counts and
// one of 8-byte row sums, cannot be had. With stop, asks it between planes
// (interrupt.h), and throws stage_interrupted when it is requested.
std::vector<double> volume_lacunarity(const byte_volume& volume,
                                      const std::vector<int64_t>& sides,
                                      interruption* stop = nullptr);
