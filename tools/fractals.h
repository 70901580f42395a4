// The example shapes of gridmere: classic fractals whose box-counting
// dimension is known, drawn black on white, each as one RGB image.
//
// The shapes built from halves fill 512 x 512 pixels, so that boxes of 2^n
// pixels follow their construction exactly. The shapes built from thirds
// cannot line up with such boxes; they fill 1024 pixels across and are
// drawn as the set of pixels that their limit meets (see fractals.cpp).
#pragma once

#include "util/image.h"

// One example: the file name it is stored under (without ".png") and the
// function that draws it, a new 3-channel image that the caller owns, the
// same pixels on every call and every machine.
struct fractal {
  const char* name;
  image_ptr (*draw)();
};

// Every example, in the order the README lists them.
extern const fractal fractals[];
extern const int fractal_count;

// The pictures of several shapes apart, for the per-object measure
// (gridmere-count --objects), drawn beside the examples into the same
// folder; no one dimension belongs to them.
extern const fractal object_pictures[];
extern const int object_picture_count;
