// The JPEG reader behind read_image (read_image.h says what it takes),
// through libjpeg-turbo's TurboJPEG interface, which reports its errors
// and warnings as text instead of printing them.
#pragma once

#include <cstddef>
#include <string>

#include "read/samples.h"

// Decodes the JPEG file whose bytes are given, named path in messages,
// into *out:
// grey as one 8-bit channel, colour as 8-bit RGB, as libjpeg decodes by
// default (the accurate integer transform, smooth upsampling). A warning of libjpeg's (a file cut
// short, corrupt data) fails the read as an error does: the picture it
// leaves is not the file's. Returns false with *error set to one line
// naming path, as read_image does; samples past limit bytes are refused
// before they are decoded. Throws std::bad_alloc as read_image does.
bool read_jpeg_bytes(const std::string& bytes, const char* path, size_t limit,
                     samples* out, std::string* error);

// Appends the rest of the file open at fd to *bytes: what the decoders
// that take a buffer are given. False with *error ("cannot read <path>:
// <reason>"). Leaves fd open.
bool read_whole_file(int fd, const char* path, std::string* bytes,
                     std::string* error);
