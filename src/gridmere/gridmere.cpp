// gridmere: the box-counting dimension of the shape drawn in a PNG.
//
// The driver: scans the command line, reads the picture, runs it through
// the stages in their fixed order, prints the dimension or the table of
// counts, and writes one overlay picture per level when asked. A run
// without overlays takes the stages in one stream of rows
// (read_png_counts); a run with them holds the picture and every level.
// Every error prints one "<name>: error: ..." line and ends the run with
// status 1.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "levels/dimension.h"
#include "util/arguments.h"
#include "util/fail.h"
#include "util/image.h"
#include "levels/mask.h"
#include "util/memory.h"
#include "options.h"
#include "png/overlay_writer.h"
#include "png/png_io.h"
#include "levels/pyramid.h"
#include "util/program.h"

namespace {

// The threads the run may take: one per processor, or as many as
// GRIDMERE_THREADS asks for.
int32_t threads_wanted() {
  const int32_t limit = thread_limit(getenv(thread_variable));
  return limit > 0 ? limit : usable_processors();
}

// What the measuring stream takes from the settings record.
stream_plan measuring_plan() {
  return stream_plan{.mask_colour = settings.mask_colour,
                     .edge = settings.edge != 0,
                     .threads = threads_wanted()};
}

// The overlays' settings: the prefix and colours of the command line, and
// the threads within the levels and the memory the machine and the
// process's limits leave.
overlay_settings overlay_plan(const image* rgb, const scale* head) {
  overlay_settings plan{};
  plan.prefix = settings.output;
  memcpy(plan.box_colour, settings.box_colour, 4);
  memcpy(plan.border_colour, settings.border_colour, 4);
  plan.threads = overlay_threads(threads_wanted(), count_levels(head), rgb->width,
                                 rgb->height, memory_obtainable());
  return plan;
}

// Prints the table (verbose) or the dimension of the counts of every
// level. Radii that do not fit the levels of this picture end the run
// before anything is printed.
void print_result(const char* name, const std::vector<int64_t>& counts) {
  const int32_t number = static_cast<int32_t>(counts.size());
  if (settings.verbose) {
    for (int32_t level = 0; level < number; ++level)
      printf("%d %lli\n", level, static_cast<long long>(counts[level]));
  } else {
    if (!radii_fit(settings.start_radius, settings.end_radius, number))
      fail(name, "%s",
           radii_misfit_refusal(std::to_string(settings.start_radius),
                                std::to_string(settings.end_radius), number,
                                "picture")
               .c_str());
    printf("%g\n", dimension_of_counts(counts, settings.start_radius,
                                       settings.end_radius));
  }
  finish_standard_output(name);
}

int run(const char* name, int argc, char** argv) {
  scan_options(argc, argv);
  if (settings.help)
    print_usage(name, settings.bad_option ? 1 : 0);
  if (settings.version)
    print_version(name);
  if (!settings.input)
    fail(name, "%s", no_input_refusal);

  if (!settings.output) {
    // Only the counts are needed: read, mask, edges, pyramid and count in
    // one stream of rows, holding neither the picture nor any mask.
    std::vector<int64_t> counts;
    if (!read_png_counts(settings.input, measuring_plan(), &counts))
      fail(name, "couldn't read input");
    print_result(name, counts);
    return 0;
  }

  // The overlays draw every level over the picture, so both are held: the
  // mask is made from each row as it is read.
  image_ptr rgb;
  image_ptr mask = read_png_masked(settings.input, settings.mask_colour, &rgb);
  if (!mask)
    fail(name, "couldn't read input");
  if (settings.edge)
    mask = detect_edges(mask.get());
  // The pyramid is built on the mask as it is: the padding to a square
  // would only add empty boxes, and for a long thin picture cost the
  // square of its long side.
  scale_ptr head = build_scales(std::move(mask));
  count_boxes(head.get());
  print_result(name, level_counts(head.get()));

  const overlay_result written =
      write_overlays(rgb.get(), head.get(), overlay_plan(rgb.get(), head.get()));
  if (!written.written)
    fail(name, "failed writing %s", written.failed.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return run_program(argc, argv, "gridmere", run, heap_pages::keep);
}
