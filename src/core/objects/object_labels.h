// The objects of a picture or a volume: the connected components of its
// foreground, or the distinct nonzero values of a label array, each with
// its pixel count, bounding box and centroid, found in one pass over the
// array's runs.
//
// The objects are numbered 0, 1, ... Components are numbered in the order
// of their first element (planes, rows, columns, as the array is stored),
// as scikit-image's label numbers them; the label of component k is k + 1.
// The objects of a label array are its distinct nonzero values in
// ascending order, each its own label, whether or not its elements touch.
//
// No array of each element's object is kept: the set holds the array it
// was found in, the caller's, and each object's elements are read back
// from it over the object's bounding box when wanted (object_elements.h).
// So the memory beyond the array is a few words an object: its extent (14
// words), and while a foreground is labelled, the sums of the runs of each
// component met so far (16 words), two 32-bit words for every number
// given a run that touches no earlier one, and the runs of a row (of two
// planes, in a volume).
#pragma once

#include <cstdint>
#include <vector>

#include "grid/foreground_bits.h"
#include "objects/foreground_runs.h"
#include "util/interrupt.h"
#include "volume/volume.h"

// The extent of one object. first and last are its bounding box, both
// included, as (x, y, z): column, row, plane.
struct object_extent {
  uint64_t label = 0;
  int64_t pixels = 0;
  int64_t first[3] = {0, 0, 0};
  int64_t last[3] = {0, 0, 0};
  double centroid[3] = {0, 0, 0};  // mean column, row and plane
  int64_t start[3] = {0, 0, 0};     // its first element, as the array is
                                    // stored: where a component's filling
                                    // starts
};

// The array the objects were found in, still the caller's.
struct object_source {
  const void* values = nullptr;  // labels: width * height * depth values
  int32_t bytes_per_value = 1;   // 1, 2 or 4, in the machine's order
  bool components = false;       // or the components of a foreground:
  foreground_runs foreground;    // its rows,
  int32_t rank = 1;              // and how many of the axes a step
                                 // between neighbours may change
};

// The objects of an array of width x height x depth elements.
struct object_set {
  int64_t width = 0;
  int64_t height = 0;
  int64_t depth = 0;
  object_source source;                // must outlive every use of the set
  std::vector<object_extent> objects;  // in the order of their numbers
};

// The neighbours that join two foreground elements into one component:
// 4 (sides) or 8 (sides and corners) in a picture, 6 (faces), 18 (faces
// and edges) or 26 (faces, edges and corners) in a volume. 0 stands for
// the fullest of the array's kind, 8 or 26, scikit-image's default.
// Returns true when connectivity is one of those for the depth (a volume
// of depth 1 takes the picture's).
bool connectivity_fits(int32_t connectivity, int64_t depth);

// The connected components of the elements of volume that differ from
// background (0 for numpy's arrays, 255 for gridmere's masks, whose
// foreground is 0), under connectivity, which connectivity_fits must
// accept. volume stays the caller's and must outlive the set. Throws
// std::bad_alloc when the tables of provisional numbers cannot be had;
// with stop, looks at it every row and throws stage_interrupted when a
// stop is requested.
object_set label_components(const byte_volume& volume, uint8_t background,
                            int32_t connectivity,
                            interruption* stop = nullptr);

// The same for the foreground of a picture packed as bits, turned or not;
// the objects' positions are the picture's, numbered in its order. bits
// stay the caller's and must outlive the set.
object_set label_components(const foreground_bits& bits,
                            int32_t connectivity,
                            interruption* stop = nullptr);

// The objects of a label array: values of bytes_per_value bytes (1, 2 or
// 4, in the machine's order) in the layout of byte_volume, 0 background.
// values stay the caller's and must outlive the set. Throws
// std::bad_alloc when the table of distinct values cannot be had, and
// stage_interrupted as label_components does.
object_set label_values(const void* values, int32_t bytes_per_value,
                        int64_t width, int64_t height, int64_t depth,
                        interruption* stop = nullptr);
