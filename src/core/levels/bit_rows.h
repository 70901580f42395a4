// The foreground and its outline a row at a time, as bits: what a reader
// that never holds the picture makes of each row as it decodes it. The
// rules are make_mask's and detect_edges' (mask.h), byte for byte.
//
// A bit row of a picture width pixels wide is row_words(width) 64-bit
// words: bit x % 64 of word x / 64 is set when pixel x is foreground, and
// the bits past width are clear (the layout of foreground_bits, grid/).
#pragma once

#include <cstdint>

// The words of a bit row of width pixels: width / 64, rounded up.
int64_t row_words(int64_t width);

// Sets bit x of out for every pixel x of the width RGB pixels at rgb whose
// red, green and blue do not all equal mask_colour (make_mask's
// foreground), and clears the rest of out's row_words(width) words.
void mask_row_bits(const uint8_t* rgb, int64_t width,
                   const uint8_t mask_colour[3], uint64_t* out);

// The outline of the foreground row row (detect_edges): a foreground pixel
// stays when a side neighbour inside the picture is background. above and
// below are the rows on either side, or null at the picture's top and
// bottom, where there is no neighbour. Writes row_words(width) words to
// out, which must not overlap the inputs.
void edge_row_bits(const uint64_t* above, const uint64_t* row,
                   const uint64_t* below, int64_t width, uint64_t* out);

// The other way: writes width bytes to out, 1 for every pixel x whose bit
// is set in bits and 0 for the rest (a numpy boolean row, or a row of
// masses of 1 a foreground pixel).
void unpack_row_bits(const uint64_t* bits, int64_t width, uint8_t* out);
