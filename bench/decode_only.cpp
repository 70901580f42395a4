// decode_only: the floor every gridmere run used to stand on. Decodes one
// PNG with libpng alone, as gridmere's reader did before it had a fast
// decoder, and nothing else, so that run.sh can set the fast decoder and
// the whole measuring run beside it.
//
//   decode_only in.png

#include <cstdio>

#include "png/png_io.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: decode_only in.png\n");
    return 2;
  }
  image_ptr im = read_png_with(png_decoder::libpng, argv[1]);
  return im ? 0 : 1;
}
