// gridmere-count: box counts at any box side, for every position of the
// grid or for one, with the gliding-box lacunarity beside them.
//
// The driver: scans the command line, reads the picture into its mask as
// gridmere does, packs the mask into bits (releasing the mask once they
// exist), counts every side, and prints the table. Every error prints one "<name>: error: ..." line and
// ends the run with status 1, with nothing on standard output.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "util/arguments.h"
#include "count_options.h"
#include "util/fail.h"
#include "grid/foreground_bits.h"
#include "grid/grid_count.h"
#include "util/image.h"
#include "grid/lacunarity.h"
#include "levels/mask.h"
#include "png/png_io.h"
#include "util/program.h"
#include "grid/side_table.h"
#include "util/workers.h"

namespace {

count_settings scan(const char* name, int argc, char** argv) {
  count_settings s;
  const count_scan_result r = scan_count_words(&s, argc, argv);
  if (r.ending != count_scan_ending::done)
    fail(name, "%s", r.message.c_str());
  return s;
}

// The picture's foreground as bits: read and masked as gridmere does, the
// mask made from each row as it is read, outlined when asked. A picture
// whose memory cannot be had is out of memory, not unreadable.
foreground_bits read_foreground(const char* name, const count_settings& s) {
  bool out_of_memory = false;
  image_ptr mask =
      read_png_masked(s.input, s.mask_colour, nullptr, nullptr, &out_of_memory);
  if (!mask)
    fail(name, out_of_memory ? "out of memory" : "couldn't read input");
  if (s.edge)
    mask = detect_edges(mask.get());
  return pack_foreground(mask->pixels, mask->width, mask->height);
}

int run(const char* name, int argc, char** argv) {
  const count_settings s = scan(name, argc, argv);
  if (s.help) {
    fputs(count_usage_text(name).c_str(), stderr);
    return 0;
  }
  if (s.version)
    print_version(name);
  const std::string refusal = count_settings_refusal(s);
  if (!refusal.empty())
    fail(name, "%s", refusal.c_str());

  const foreground_bits bits = read_foreground(name, s);
  const std::vector<int64_t> sides =
      sides_of(s.sides, std::max(bits.width, bits.height));
  const int32_t workers = s.threads ? s.threads : usable_processors();
  const std::vector<side_count> counts =
      count_sides(bits, sides, s.grid, workers);
  std::vector<double> lambda;
  if (s.lacunarity)
    lambda = lacunarity(bits, sides, workers);
  const std::string table = side_table_text(
      counts, has_spread(s.grid), s.lacunarity ? &lambda : nullptr);
  fputs(table.c_str(), stdout);
  finish_standard_output(name);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return run_program(argc, argv, "gridmere-count", run, heap_pages::keep);
}
