// The elements of one object of an object_set, read back from the array
// the set was found in, over the object's bounding box alone: those of a
// label by comparing each element of the box with its value, those of a
// component by filling it run by run from its first element, which never
// looks past the runs of the component and the elements beside them.
//
// The box is laid out as the array is: columns along a row, rows of a
// plane, planes; element (x, y, z) of the array is element
// (x - first[0], y - first[1], z - first[2]) of the box.
#pragma once

#include <cstdint>
#include <vector>

#include "objects/object_labels.h"
#include "util/block.h"

// One thread's working space: the component's runs that are still to be
// looked beside, at most one for each run of the component.
struct element_scratch {
  struct pending {
    int64_t y, z, x0, x1;  // in the box
  };
  std::vector<pending> runs;
};

// Writes the elements of object k of a picture (depth 1) as bits: row y
// of the box is the words bits[y * words ..], bit x % 64 of word x / 64
// set where object k lies, the bits past the box's width clear. words is
// at least the box's width / 64, rounded up. Throws std::bad_alloc when
// scratch cannot grow.
void object_bits(const object_set& set, size_t k, uint64_t* bits,
                 int64_t words, element_scratch* scratch);

// Writes the elements of object k as bytes, one an element of the box: 1
// where it lies, 0 elsewhere. Throws std::bad_alloc as object_bits does.
void object_bytes(const object_set& set, size_t k, uint8_t* bytes,
                  element_scratch* scratch);

// The array of each element's object: 0 for background, k + 1 for object
// k, in the array's layout (4 bytes an element; for checking and for
// callers that want it, never needed to count). Throws std::bad_alloc
// when it cannot be had.
block<uint32_t> object_index(const object_set& set);
