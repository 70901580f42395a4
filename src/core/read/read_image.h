// Reading a picture file of any kind the programs take into its samples
// (samples.h), the reader chosen by the file's first bytes, never by its
// name: PNG, TIFF (BigTIFF included), JPEG, and the PNM family (P1 to P6).
//
// What each takes:
// - PNG (libpng): every colour type and depth; 16-bit samples stay 16-bit;
//   grey below 8 bits is widened to 8 as libpng expands it; a palette
//   becomes its colours; a tRNS chunk becomes an alpha channel. Gamma and
//   colour profiles are ignored.
// - TIFF (libtiff): bilevel, grey, RGB, palette (as its colours, 8-bit),
//   with or without alpha and extra samples; 1 to 32-bit unsigned and
//   signed integers, 16 (widened to 32), 32 and 64-bit floats; strips or
//   tiles, contiguous or planar; every compression this libtiff decodes.
//   A picture whose 0 is white (MinIsWhite) comes inverted, as a viewer
//   shows it. Other colour spaces (YCbCr, CMYK, CIE L*a*b*, LogLuv) come
//   as 8-bit RGB through libtiff's own conversion. Pages: the first, or
//   with all_pages every page, which must then all be alike.
// - JPEG (libjpeg-turbo): grey and colour (YCbCr, RGB), 8-bit, as
//   libjpeg decodes them by default. CMYK is refused. Orientation tags
//   are ignored.
// - PNM: P1 and P4 (bilevel, 1 black as a viewer shows it, so 0 black),
//   P2 and P5 (grey), P3 and P6 (RGB), maxval up to 65535, values as stored.
#pragma once

#include <cstdint>
#include <string>

#include "read/samples.h"

struct read_options {
  bool all_pages = false;  // every page of a TIFF, as one stack
  // The most bytes the samples may take; 0 means what the machine could
  // ever hold (memory_ceiling()). A header that claims more is refused
  // before anything is allocated.
  uint64_t max_bytes = 0;
};

// The kinds of file the first bytes show.
enum class file_kind { png, tiff, jpeg, pnm, unknown };

// The kind that a file beginning with these bytes is (size of them read).
file_kind file_kind_of(const uint8_t* bytes, size_t size);

// The kind of the file at path by its first bytes; unknown when it cannot
// be opened or read.
file_kind file_kind_at(const char* path);

// Reads the picture file at path. Returns true with *out filled, or false
// with *error set to one line that names the file and the reason:
//   "cannot open <path>: <the system's reason>"
//   "<path> is not a PNG, TIFF, JPEG or PNM file"
//   "<path>: <the library's reason>" for a broken or truncated file,
//   "<path>: <what> is not supported" for a kind it cannot take,
//   "<path>: its header claims ... more than ... can hold" for sizes that
//   pass the limit.
// Prints nothing: the libraries' own messages are routed into *error.
// Throws std::bad_alloc when memory the picture needs cannot be had.
bool read_image(const char* path, const read_options& options, samples* out,
                std::string* error);
