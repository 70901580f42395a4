// Reading a PNG file's samples as it stores them, for the foreground rules
// that look at their values (read_image.h): unlike read_png, 16-bit
// samples stay 16-bit and grey stays one channel. Through libpng, with
// libpng's messages kept for the error line instead of printed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "read/samples.h"

// Decodes the PNG file open as file (its 8 signature bytes read), named
// path in messages, into *out: grey (1 channel) or RGB (3), 8 or 16 bits,
// with alpha when the file has an alpha channel or a tRNS chunk; palettes
// become their colours and grey below 8 bits is widened to 8, as libpng
// expands them; interlaced files come whole. Gamma and colour profiles are
// ignored. Takes file over: it is closed on every exit. Returns false with
// *error set to one line naming path and libpng's reason; samples past
// limit bytes are refused before they are allocated. Throws
// std::bad_alloc when the samples cannot be had.
bool read_png_samples(FILE* file, const char* path, size_t limit, samples* out,
                      std::string* error);
