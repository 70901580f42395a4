// The grey a surface is measured on, from a picture's samples
// (read/samples.h): of one colour channel, the sample itself; of three,
// the luma the foreground rules use (foreground/threshold.h): for integer
// samples (19595 R + 38470 G + 7471 B + 32768) >> 16 in 64-bit integers,
// for floats 0.299 R + 0.587 G + 0.114 B in the samples' own precision.
// Alpha and extra channels take no part; of a stack, the first page.
#pragma once

#include <string>

#include "read/samples.h"

// Fills *grey with one sample a pixel of pic's kind, its first page.
// Returns "", or the refusal "signed samples have no surface rule: ..."
// for the signed integer kinds. A picture of one channel is its own grey:
// its array moves into *grey, uncopied (a 16-bit 8192 x 8192 picture is
// 128 MiB), and pic is left empty; otherwise pic stays as it was. Throws
// std::bad_alloc when the samples cannot be had.
std::string surface_grey(samples&& pic, samples* grey);

// How surface_grey made the grey of pic, for the table's remarks.
std::string surface_grey_text(const samples& pic);
