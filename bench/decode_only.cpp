// decode_only: the floor under every gridmere run. Decodes one PNG with
// gridmere's own reader and nothing else, so that run.sh can set the whole
// measuring run beside the one cost it cannot avoid.
//
//   decode_only in.png

#include <cstdio>

#include "png_io.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: decode_only in.png\n");
    return 2;
  }
  image_ptr im = read_png(argv[1]);
  return im ? 0 : 1;
}
