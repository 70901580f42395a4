// Undoing the row filters of PNG image data. A writer stores each row as a
// filter type byte and the differences of every byte from a prediction made
// of its neighbours: the byte one pixel to the left, the byte above, the
// byte above and to the left. This gives the row's own bytes back, for rows
// of whole bytes (8-bit samples, 1 to 4 bytes a pixel).
#pragma once

#include <cstddef>
#include <cstdint>

// The five filter types of the PNG standard; a larger value is no filter.
enum png_filter : uint8_t {
  filter_none = 0,
  filter_sub = 1,
  filter_up = 2,
  filter_average = 3,
  filter_paeth = 4,
};

// Writes to out the length bytes of a row that was stored under filter as
// the differences in. above holds the row before, already unfiltered, or is
// null for the first row, whose missing neighbours count as 0. bpp is the
// bytes of a pixel, 1 to 4, and length a multiple of it. out must not
// overlap in or above. Nothing past length bytes is read or written.
// Returns false, with out left undefined, when filter is not one of the five.
bool unfilter_row(uint8_t filter, const uint8_t* in, const uint8_t* above,
                  uint8_t* out, size_t length, int bpp);
