// The box counts of every object of an object_set at every side, for one
// grid layout: for each object exactly what grid_count (for a picture) or
// volume_grid (for a volume) gives the array of the same size holding that
// object alone, where it lies, with every other element background.
//
// So objects that touch are counted apart, and the layouts mean, for one
// object: all, every origin of the grid, whose fewest boxes, mean and
// spread do not depend on where the object lies (the s origins of an axis
// are every offset modulo s, wherever the frame is); shape, the grid laid
// at the object's own bounding box, equally free of where it lies; corner
// and lattice, the grids laid from the array's own origin, which do depend
// on it.
//
// How: each object is counted on its bounding box alone, its elements set
// in a table of bits (of bytes for a volume) of that box, read back from
// the array it was found in (object_elements.h), and the grid's origins
// taken as the whole array lays them (origins_within). A side costs about
// the box's area for one object, never the array's.
#pragma once

#include <cstdint>
#include <vector>

#include "grid/grid_count.h"
#include "objects/object_labels.h"
#include "util/interrupt.h"

// The counts of object k of set at side sides[j] are at
// [k * sides.size() + j], each a side_count as grid_count defines it.
// sides as count_sides takes them. Runs on up to workers threads (at least
// 1), each taking a fixed share of the objects, so the result does not
// depend on workers. Throws std::bad_alloc when a working table cannot be
// had: per thread the bits (or bytes, for a volume) of the largest box,
// its two tables of running ORs, and the runs of the largest component
// still to be looked beside (object_elements.h). With stop, every thread
// looks between objects, and a stop requested throws stage_interrupted.
std::vector<side_count> count_objects(const object_set& set,
                                      const std::vector<int64_t>& sides,
                                      const grid_layout& layout,
                                      int32_t workers,
                                      interruption* stop = nullptr);

// The same for the objects first .. last - 1 alone, object first's counts
// at [0 ..]: so a caller can count and write the objects a band at a time,
// holding the counts of one band.
std::vector<side_count> count_object_range(const object_set& set,
                                           size_t first, size_t last,
                                           const std::vector<int64_t>& sides,
                                           const grid_layout& layout,
                                           int32_t workers,
                                           interruption* stop = nullptr);
