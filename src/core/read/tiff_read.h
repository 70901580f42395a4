// The TIFF reader behind read_image (read_image.h says what it takes),
// through libtiff, with libtiff's messages kept for the error line instead
// of printed.
#pragma once

#include <cstddef>
#include <string>

#include "read/read_image.h"
#include "read/samples.h"

// Reads the TIFF (or BigTIFF) file open at fd, named path in messages,
// into *out: its first page, or with options.all_pages every page as one
// stack, which must all be of one size and kind (an ImageJ hyperstack of
// several channels or time points is refused, and so is an ImageJ stack
// whose pages past the first have no directories, as ImageJ saves one past
// 4 GiB; its file_pages count them). Takes fd over: it is
// closed on every exit. Returns false with *error set to one line naming
// path, as read_image does; samples past limit bytes are refused before
// anything is allocated. Throws std::bad_alloc as read_image does.
bool read_tiff(int fd, const char* path, const read_options& options,
               size_t limit, samples* out, std::string* error);
