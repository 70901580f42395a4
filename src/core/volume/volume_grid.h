// Box counts of a volume at any box side, for one grid of cubes or for
// every position of the grid: grid_count's layouts, one dimension up.
//
// For a side s and a grid origin (x0, y0, z0), the boxes are the cubes
// [x0 + i*s, x0 + (i+1)*s) x [y0 + j*s, ...) x [z0 + k*s, ...) for all
// integers i, j, k, and the count is the number of cubes that hold a
// nonzero byte. Only the origin modulo s matters. The layouts are those of
// grid_layout, each axis alone: corner (the origin 0, 0, 0; for s = 2^n
// the count of level n of volume_counts), shape (the first column, row and
// plane holding foreground), all (every origin, s^3 of them) and lattice K
// (the origins floor(a*s/K) along each axis, a = 0 .. K - 1, each distinct
// origin once). A volume of depth 1 gives the counts grid_count gives the
// picture.
//
// How: one axis at a time, planes, then rows, then columns. Along an axis,
// a cell remembers how many slices ago it last held foreground, so a box
// ending at a slice is occupied in every cell whose age is below the box's
// length: one pass over the slices serves the boxes of every origin of the
// axis at once. The origins of an axis that put no box boundary inside the
// volume (those past its extent, for a side larger than it) all lay the
// same boxes, so they are counted once with their number.
#pragma once

#include <cstdint>
#include <vector>

#include "grid/grid_count.h"
#include "util/interrupt.h"
#include "volume/volume.h"

// The counts of the volume at every side of sides (each 1 ..
// max_grid_side, in any order, repeats allowed), in the order of sides, as
// grid_count's side_count records them: for corner and shape the grid's
// count (mean the same, sd 0); for all and lattice the fewest cubes over
// the origins, their mean and their population standard deviation; every
// field 0 when there is no foreground.
//
// Reads the volume, never writes it, on up to workers threads (at least
// 1); the results do not depend on workers. A side whose layout takes one
// origin along every axis (corner, shape, or a side past every extent)
// reads the volume as bits, an eighth of its bytes, packed once for all
// such sides. Any other side holds, besides tables of a plane or two a
// thread, the planes' reduction for a group of origins, at most
// group_bytes (0: a quarter of the volume's bytes, 16 MiB at least) unless
// one origin alone needs more; each group takes a pass over the volume.
// Throws std::bad_alloc when the tables cannot be had. With stop, asks it
// between sides and between groups and units of work (interrupt.h), and
// throws stage_interrupted when it is requested.
std::vector<side_count> count_volume_sides(const byte_volume& volume,
                                           const std::vector<int64_t>& sides,
                                           const grid_layout& layout,
                                           uint64_t group_bytes = 0,
                                           interruption* stop = nullptr,
                                           int32_t workers = 1);

// The same counts for a volume that is a window of a larger one, starting
// at the column, row and plane start (each 0 or more) of it: the grid's
// origins are those the layout takes on the larger volume, so a shape that
// lies wholly in the window gets the counts it would get there alone.
std::vector<side_count> count_volume_window(const byte_volume& volume,
                                            const int64_t start[3],
                                            const std::vector<int64_t>& sides,
                                            const grid_layout& layout,
                                            uint64_t group_bytes = 0,
                                            interruption* stop = nullptr,
                                            int32_t workers = 1);
