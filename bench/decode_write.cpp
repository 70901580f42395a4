// decode_write: the floor under a gridmere run with overlays. Decodes the
// input with gridmere's own reader, then stores again, with gridmere's own
// level-9 writer, the overlay pictures that a gridmere run made of it.
// What is left between this and `gridmere -o` is the drawing.
//
//   decode_write in.png prefix overlay0.rgb overlay1.rgb ...
//
// Each overlay is given bare (make_picture raw), in.png's size, and is
// mapped rather than read, so that no decoding or copying is charged to
// the writer. The copies go to prefix.00.png, prefix.01.png, ...

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "util/image.h"
#include "levels/overlay.h"
#include "png/png_io.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: decode_write in.png prefix overlay.rgb ...\n");
    return 2;
  }
  image_ptr in = read_png(argv[1]);
  if (!in) {
    fprintf(stderr, "decode_write: couldn't read %s\n", argv[1]);
    return 1;
  }
  const size_t bytes = in->width * in->height * 3;
  for (int k = 3; k < argc; ++k) {
    int fd = open(argv[k], O_RDONLY);
    void* map = fd < 0 ? MAP_FAILED
                       : mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      fprintf(stderr, "decode_write: couldn't map %s\n", argv[k]);
      return 1;
    }
    close(fd);
    // Borrowed pixels: a plain record, never handed to image_free.
    const image overlay{in->width, in->height, 3, static_cast<uint8_t*>(map)};
    const std::string name = output_filename(argv[2], k - 3);
    if (write_png(&overlay, name.c_str()) != 0) {
      fprintf(stderr, "decode_write: failed writing %s\n", name.c_str());
      return 1;
    }
    munmap(map, bytes);
  }
  return 0;
}
