// Box counts of an array of bytes that another program holds, read where it
// lies: a picture, or a stack of pictures (a volume), in which every nonzero
// byte is foreground, the way numpy stores a boolean array. A picture is a
// volume of depth 1, and its counts are those of gridmere's pyramid.
//
// The array is padded, as gridmere pads a mask, with background to a cube
// (a square for a picture) whose side is 2^k = roundup2 of its largest
// extent, at its origin corner; level n has boxes of side 2^n, n = 0 .. k.
// The padding is never made: a box that lies wholly in it is empty, so only
// the boxes that meet the array are held, ceil(extent / 2^n) a side.
#pragma once

#include <cstdint>
#include <vector>

// An array of bytes held by the caller, who keeps it alive and unchanged
// while a function reads it: depth planes of height rows of width bytes,
// back to back (numpy's C order for the shape (depth, height, width)).
struct byte_volume {
  const uint8_t* bytes;
  int64_t width;
  int64_t height;
  int64_t depth;  // 1 for a picture
};

// The number of levels, k + 1, for these extents (each at least 1).
int32_t volume_levels(int64_t width, int64_t height, int64_t depth);

// The number of occupied boxes of every level, level 0 (the nonzero bytes
// themselves) first and the single box of side 2^k last. For depth 1 these
// are exactly the counts that build_scales and count_boxes give the mask
// that is 0 where the picture's bytes are nonzero.
//
// Reads every byte once and never writes the array. Holds one block of the
// level-1 cells, an eighth of the array (a quarter for a picture), halved
// in place for the coarser levels. Every extent must be at least 1. Throws
// std::bad_alloc when the block cannot be had.
std::vector<int64_t> volume_counts(const byte_volume& volume);
