// The overlay pictures: one copy of the input per level of the pyramid, in
// which every occupied box is tinted with the box colour and outlined, on a
// one-pixel rim inside the box, with the border colour.
#pragma once

#include <cstdint>
#include <string>

#include "util/image.h"

// Draws the occupied boxes of mask (1 channel, one pixel per box of side
// 2^level, 0 = occupied) over in (3 channels), blending box_colour inside
// each box and border_colour on its rim (red, green, blue, alpha) by their
// alpha: 0 leaves a pixel as it is, 255 paints it.
// A box cut by the right or bottom edge has no rim on the cut side.
// Returns a new image of in's size that the caller owns.
image_ptr draw_boxes(const image* in, const image* mask, int32_t level,
                     const uint8_t box_colour[4],
                     const uint8_t border_colour[4]);

// The file name of one level's overlay: prefix, untouched, then
// ".%02d.png" of the level ("out" and 3 give "out.03.png").
std::string output_filename(const char* prefix, int32_t level);
