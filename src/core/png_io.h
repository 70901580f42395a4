// Reading any PNG into an 8-bit RGB image, and storing one as a PNG, both
// through libpng. libpng's default handlers print its own "libpng error:"
// and "libpng warning:" lines on standard error; these functions print
// nothing of their own.
//
// libpng judges every file it reads, but for the common kinds (8 bits a
// sample, not interlaced) the image data of a well-formed file is decoded
// by the program's own fast decoder (png_fast.h): the same pixels, the
// same lines on standard error, in a fraction of the time.
#pragma once

#include <cstdint>

#include "image.h"

// Which of the two decoders made a picture. The program never asks; the
// tests that hold the two against each other and the benchmarks do.
enum class png_decoder { fast, libpng };

// Decodes the PNG file at path into a new 3-channel image that the caller
// owns: every colour type and bit depth, interlaced or not, as the stored
// colour values (16-bit samples keep their high byte; transparency and
// gamma are ignored). Returns null when the file cannot be opened, does not
// begin with the PNG signature, libpng refuses it, or the decoding buffers
// cannot be had. Everything acquired is released on every exit. When used
// is not null, *used tells which decoder made the result, or would have
// made it (a file that is refused was last in libpng's hands).
image_ptr read_png(const char* path, png_decoder* used = nullptr);

// read_png and make_mask (mask.h) against mask_colour in one: the fast
// decoder masks each row as it decodes it, and without a picture to keep
// it keeps none. When rgb is not null, *rgb receives the picture too.
// Returns the mask, which the caller owns, or null where read_png returns
// null. Throws std::bad_alloc, as make_mask does, when a file libpng
// decoded cannot be given its mask.
image_ptr read_png_masked(const char* path, const uint8_t mask_colour[3],
                          image_ptr* rgb, png_decoder* used = nullptr);

// One decoder alone. libpng decodes as read_png does when the fast decoder
// stands aside. fast returns the picture when the fast decoder takes the
// file, with libpng's warnings on its header printed, and null otherwise,
// having printed nothing: the reader would then hand the file to libpng.
image_ptr read_png_with(png_decoder decoder, const char* path);

// Stores im (3 channels, not changed) at path as an 8-bit RGB PNG, not
// interlaced, deflated at level 9, holding only IHDR, IDAT and IEND.
// Returns 0 when the whole file was written and closed, 1 otherwise. The
// file is opened by open_output (output_file.h): a symbolic link, anything
// but a regular file, or a file another writer holds is refused (1, and
// nothing printed, libpng not reached), and the file is locked while it is
// written. A file that was opened stays on disk, as far as it was written.
int write_png(const image* im, const char* path);
