// The objects of a picture or a volume: the connected components of its
// foreground, or the distinct nonzero values of a label array, each with
// its pixel count, bounding box and centroid, found in two passes.
//
// The objects are numbered 0, 1, ... and the index array names each
// element's object: 0 for background, k + 1 for object k. Components are
// numbered in the order of their first element (planes, rows, columns, as
// the array is stored), as scikit-image's label numbers them; the label of
// component k is k + 1. The objects of a label array are its distinct
// nonzero values in ascending order, each its own label, whether or not
// its elements touch.
#pragma once

#include <cstdint>
#include <vector>

#include "util/block.h"
#include "volume/volume.h"

// The extent of one object. first and last are its bounding box, both
// included, as (x, y, z): column, row, plane.
struct object_extent {
  uint64_t label = 0;
  int64_t pixels = 0;
  int64_t first[3] = {0, 0, 0};
  int64_t last[3] = {0, 0, 0};
  double centroid[3] = {0, 0, 0};  // mean column, row and plane
};

// The objects of an array of width x height x depth elements.
struct object_set {
  int64_t width = 0;
  int64_t height = 0;
  int64_t depth = 0;
  block<uint32_t> index;               // width * height * depth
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
// accept. Throws std::bad_alloc when the index array or the tables of
// provisional numbers (4 bytes each) cannot be had.
object_set label_components(const byte_volume& volume, uint8_t background,
                            int32_t connectivity);

// The objects of a label array: values of bytes_per_value bytes (1, 2 or
// 4, in the machine's order) in the layout of byte_volume, 0 background.
// Throws std::bad_alloc as label_components does.
object_set label_values(const void* values, int32_t bytes_per_value,
                        int64_t width, int64_t height, int64_t depth);
