// The fast decoder: the image data of a PNG file whose header libpng has
// already read and accepted, decoded without libpng. It reads the IDAT
// chunks itself (idat_stream), undoes the row filters (unfilter) and turns
// the rows into 8-bit RGB, the same bytes the libpng path of the reader
// gives: for 8-bit files that are not interlaced, of every colour type,
// transparency ignored.
//
// It stops at the first thing that is not as a well-formed file has it,
// and the reader then decodes the whole file with libpng as before: so
// whatever libpng would say about a file, it says itself.
#pragma once

#include <cstdint>
#include <cstdio>

#include "util/image.h"

// What the decoder needs to know of the file, as libpng read it.
struct png_layout {
  uint32_t width = 0;
  uint32_t height = 0;
  int bit_depth = 0;
  int colour_type = 0;  // as in IHDR: 0 grey, 2 RGB, 3 palette, 4 grey and
                        // alpha, 6 RGB and alpha
  int interlace = 0;
  int palette_entries = 0;    // of PLTE, for colour type 3
  uint8_t palette[256][3] = {};
};

// True for the files the decoder knows: bit depth 8, no interlacing, one
// of the five colour types.
bool fast_decoder_takes(const png_layout& layout);

// The bytes of a pixel of the colour type, 1 to 4; 0 for a type the
// decoder does not know.
int sample_bytes(int colour_type);

// One unfiltered row of the file's samples, layout.width pixels, turned
// into RGB at out (3 bytes a pixel): grey spread to three channels, alpha
// dropped, palette indices looked up. False for a palette index without
// an entry (libpng warns about it) or a colour type the decoder does not
// know.
bool samples_to_rgb(const png_layout& layout, const uint8_t* row, uint8_t* out);

// What the decoder is to make of the rows: the picture, or its mask
// (mask_pixels against mask_colour, made from each row as it is decoded,
// while the row is still in the processor's cache), or both.
struct decode_targets {
  bool picture = true;
  const uint8_t* mask_colour = nullptr;  // null: no mask
};

// What it made, each image the caller's; null where not asked for.
struct decoded_image {
  image_ptr rgb;
  image_ptr mask;
};

// Decodes the image data of file, which stands just behind the length and
// type of the first IDAT chunk, whose data is first_length bytes long: the
// rows, their filters undone, as the stored colour values, into what
// targets asks for. Without the picture no more than two of its rows are
// held. Reads the file through the CRC of IEND. Returns true with out
// filled; false, out left empty, when anything is not as it must be, when
// the file is not of a kind the decoder takes, or when memory cannot be
// had. Prints nothing either way. The file stays the caller's, open,
// wherever the decoder stopped.
bool decode_image_data(FILE* file, const png_layout& layout,
                       uint32_t first_length, const decode_targets& targets,
                       decoded_image* out);
