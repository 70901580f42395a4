// The PNM reader behind read_image (read_image.h says what it takes):
// the netpbm formats P1 to P6, read by the program itself.
#pragma once

#include <cstddef>
#include <string>

#include "read/samples.h"

// Reads the PNM file whose bytes are given, named path in messages, into
// *out: bilevel (P1, P4) as one 8-bit channel of 0 black and 1 white,
// grey (P2, P5) as one channel and colour (P3, P6) as three, 8-bit up to
// maxval 255 and 16-bit up to 65535, the values as stored. The first
// picture of the file is read; what follows it is ignored. Returns false
// with *error set to one line naming path, as read_image does: among the
// reasons, a file too short for the picture its header claims, which is
// refused before anything is allocated, and a sample above maxval.
bool read_pnm(const std::string& bytes, const char* path, size_t limit,
              samples* out, std::string* error);
