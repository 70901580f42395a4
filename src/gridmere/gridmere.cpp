// gridmere: the box-counting dimension of the shape drawn in a PNG.
//
// The driver: scans the command line, reads the picture, runs it through
// the stages in their fixed order, prints the dimension or the table of
// counts, and writes one overlay picture per level when asked. Every error
// prints one "<name>: error: ..." line and ends the run with status 1.

#include <cstdio>
#include <new>
#include <string>

#include "dimension.h"
#include "fail.h"
#include "image.h"
#include "mask.h"
#include "memory.h"
#include "options.h"
#include "overlay.h"
#include "png_io.h"
#include "pyramid.h"

namespace {

// The two stages whose parameters come from the settings record, as the
// driver calls them.
double estimate_dimension(const scale* list) {
  return estimate_dimension(list, settings.start_radius, settings.end_radius);
}

image_ptr draw_boxes(const image* in, const image* mask, int32_t level) {
  return draw_boxes(in, mask, level, settings.box_colour,
                    settings.border_colour);
}

// Prints the table (verbose) or the dimension. Radii that do not fit the
// levels of this picture end the run before anything is printed.
void print_result(const char* name, const scale* head) {
  if (settings.verbose) {
    for (const scale* s = head; s; s = s->next.get())
      printf("%d %lli\n", s->level, static_cast<long long>(s->count));
  } else {
    const int32_t number = count_levels(head);
    if (!radii_fit(settings.start_radius, settings.end_radius, number))
      fail(name, "radii %d to %d do not fit levels 0 to %d of this picture",
           settings.start_radius, settings.end_radius, number - 1);
    printf("%g\n", estimate_dimension(head));
  }
  // A result that never reached its reader (a full disk, a closed pipe)
  // must not end with status 0.
  if (fflush(stdout) != 0 || ferror(stdout))
    fail(name, "failed writing standard output");
}

int run(const char* name, int argc, char** argv) {
  scan_options(argc, argv);
  if (settings.help)
    print_usage(name);
  if (settings.version)
    print_version(name);
  if (!settings.input)
    fail(name, "no input file given");

  image_ptr rgb = read_png(settings.input);
  if (!rgb)
    fail(name, "couldn't read input");
  image_ptr mask = make_mask(rgb.get(), settings.mask_colour);
  if (!settings.output)
    rgb.reset();
  if (settings.edge)
    mask = detect_edges(mask.get());
  // The pyramid is built on the mask as it is: the padding to a square
  // would only add empty boxes, and for a long thin picture cost the
  // square of its long side.
  scale_ptr head = build_scales(std::move(mask));
  count_boxes(head.get());
  print_result(name, head.get());
  if (!settings.output)
    return 0;

  for (const scale* s = head.get(); s; s = s->next.get()) {
    image_ptr overlay = draw_boxes(rgb.get(), s->mask.get(), s->level);
    std::string file = output_filename(settings.output, s->level);
    if (write_png(overlay.get(), file.c_str()) != 0)
      fail(name, "failed writing %s", file.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = argc > 0 ? argv[0] : "gridmere";
  keep_heap_pages();
  try {
    return run(name, argc, argv);
  } catch (const std::bad_alloc&) {
    fail(name, "out of memory");
  }
}
