// decode_fast: the floor under every gridmere run. Decodes one PNG with
// gridmere's own reader, which takes the fast decoder wherever it can, and
// nothing else, so that run.sh can set the whole measuring run beside the
// one cost it cannot avoid. Exits with status 3 when the file went to
// libpng: a figure for the fast decoder would then be libpng's.
//
//   decode_fast in.png

#include <cstdio>

#include "png/png_io.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: decode_fast in.png\n");
    return 2;
  }
  png_decoder used;
  image_ptr im = read_png(argv[1], &used);
  if (!im)
    return 1;
  return used == png_decoder::fast ? 0 : 3;
}
