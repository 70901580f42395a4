// gridmere: the box-counting dimension of the shape drawn in a PNG.
//
// The driver: scans the command line, reads the picture, runs it through
// the stages in their fixed order, prints the dimension or the table of
// counts, and writes one overlay picture per level when asked. Every error
// prints one "<name>: error: ..." line and ends the run with status 1.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "analysis.h"
#include "image.h"
#include "options.h"
#include "overlay.h"
#include "png_io.h"

namespace {

[[noreturn]] void fail(const char* name, const char* cause) {
  fprintf(stderr, "%s: error: %s\n", name, cause);
  exit(1);
}

// Prints the table (verbose) or the dimension. Radii that do not fit the
// levels of this picture end the run before anything is printed.
void print_result(const char* name, const scale* head) {
  if (settings.verbose) {
    for (const scale* s = head; s; s = s->next.get())
      printf("%d %lli\n", s->level, static_cast<long long>(s->count));
  } else {
    const int32_t number = count_levels(head);
    if (!radii_fit(settings.start_radius, settings.end_radius, number)) {
      fprintf(stderr,
              "%s: error: radii %d to %d do not fit levels 0 to %d of this "
              "picture\n",
              name, settings.start_radius, settings.end_radius, number - 1);
      exit(1);
    }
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
  // A mask that already is a power-of-two square is its own padding: the
  // copy would only cost a pass and a second block of its size.
  if (!is_padded(mask.get()))
    mask = pad_square(mask.get());
  scale_ptr head = build_scales(std::move(mask));
  count_boxes(head.get());
  print_result(name, head.get());
  if (!settings.output)
    return 0;

  for (const scale* s = head.get(); s; s = s->next.get()) {
    image_ptr overlay = draw_boxes(rgb.get(), s->mask.get(), s->level);
    std::string file = output_filename(settings.output, s->level);
    if (write_png(overlay.get(), file.c_str()) != 0) {
      fprintf(stderr, "%s: error: failed writing %s\n", name, file.c_str());
      exit(1);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = argc > 0 ? argv[0] : "gridmere";
#ifdef M_MMAP_MAX
  // Every block from the heap, and the heap kept: the pages of the picture,
  // released once its mask is made, then hold the padded square and the
  // pyramid. A block of its own mapping would go back to the kernel when
  // released, and the next stage would wait for fresh pages, which cost
  // more than the stages' own passes over the bytes.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
  try {
    return run(name, argc, argv);
  } catch (const std::bad_alloc&) {
    fail(name, "out of memory");
  }
}
