// draw_examples: draws gridmere's example shapes of known dimension.
//
//   draw_examples FOLDER
//
// writes FOLDER/<name>.png for every shape of fractals.h, and the pictures
// of several shapes. The examples/
// folder of the repository holds what this program draws; a test draws
// them again and compares the pixels, so the two cannot drift apart.

#include <cstdio>
#include <string>

#include "fractals.h"
#include "png/png_io.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FOLDER\n", argc > 0 ? argv[0] : "draw_examples");
    return 2;
  }
  for (int i = 0; i < fractal_count + object_picture_count; ++i) {
    const fractal& f = i < fractal_count ? fractals[i]
                                         : object_pictures[i - fractal_count];
    const std::string path = std::string(argv[1]) + "/" + f.name + ".png";
    image_ptr im = f.draw();
    if (write_png(im.get(), path.c_str()) != 0) {
      fprintf(stderr, "%s: error: failed writing %s\n", argv[0], path.c_str());
      return 1;
    }
  }
  return 0;
}
