// Reading any PNG into an 8-bit RGB image, and storing one as a PNG, both
// through libpng. libpng's default handlers print its own "libpng error:"
// and "libpng warning:" lines on standard error; these functions print
// nothing of their own.
#pragma once

#include "image.h"

// Decodes the PNG file at path into a new 3-channel image that the caller
// owns: every colour type and bit depth, interlaced or not, as the stored
// colour values (16-bit samples keep their high byte; transparency and
// gamma are ignored). Returns null when the file cannot be opened, does not
// begin with the PNG signature, libpng refuses it, or the decoding buffers
// cannot be had. Everything acquired is released on every exit.
image_ptr read_png(const char* path);

// Stores im (3 channels, not changed) at path as an 8-bit RGB PNG, not
// interlaced, deflated at level 9, holding only IHDR, IDAT and IEND.
// Returns 0 when the whole file was written and closed, 1 otherwise. The
// file is opened by open_output (output_file.h): a symbolic link, anything
// but a regular file, or a file another writer holds is refused (1, and
// nothing printed, libpng not reached), and the file is locked while it is
// written. A file that was opened stays on disk, as far as it was written.
int write_png(const image* im, const char* path);
