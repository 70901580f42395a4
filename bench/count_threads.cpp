// count_threads: the counting stage of gridmere-count alone, on one thread
// and on N, rounds interleaved (the order turned every round), on the
// bits of one picture read and packed once. Prints the median time of
// each and the median of the rounds' ratios, with the processor time
// (all threads together) each took: on a loaded machine the threads get
// fewer processors than asked, and the processor time shows the work the
// splitting added. Fails when the counts differ.
//
//   count_threads PICTURE N [ROUNDS]
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "grid/count_words.h"
#include "grid/foreground_bits.h"
#include "grid/grid_count.h"
#include "png/png_io.h"
#include "util/memory.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // As gridmere-count does: the tables reuse the freed pages rather than
  // map fresh ones every round, which would time the kernel, not the
  // counting.
  keep_heap_pages();
  if (argc < 3) {
    fprintf(stderr, "usage: count_threads PICTURE N [ROUNDS]\n");
    return 2;
  }
  const uint8_t white[3] = {255, 255, 255};
  image_ptr mask = read_png_masked(argv[1], white, nullptr);
  if (!mask) {
    fprintf(stderr, "count_threads: couldn't read %s\n", argv[1]);
    return 1;
  }
  const foreground_bits bits =
      pack_foreground(mask->pixels, mask->width, mask->height);
  mask.reset();
  const int32_t n = atoi(argv[2]);
  const int rounds = argc > 3 ? atoi(argv[3]) : 5;
  const std::vector<int64_t> sides =
      sides_of({}, std::max(bits.width, bits.height));
  std::vector<double> one, many, ratio, cpu_one, cpu_many;
  for (int r = 0; r < rounds; ++r) {
    double t[2], cpu[2];
    std::vector<side_count> got[2];
    for (int k = 0; k < 2; ++k) {
      const int which = (r % 2) ? 1 - k : k;
      const auto start = std::chrono::steady_clock::now();
      const std::clock_t cpu_start = std::clock();
      got[which] = count_sides(bits, sides, {}, which ? n : 1);
      cpu[which] = static_cast<double>(std::clock() - cpu_start) /
                   CLOCKS_PER_SEC;
      t[which] = std::chrono::duration<double>(
                     std::chrono::steady_clock::now() - start)
                     .count();
    }
    for (size_t k = 0; k < sides.size(); ++k)
      if (got[0][k].count != got[1][k].count ||
          got[0][k].mean != got[1][k].mean || got[0][k].sd != got[1][k].sd) {
        fprintf(stderr, "count_threads: side %lld differs\n",
                static_cast<long long>(sides[k]));
        return 1;
      }
    cpu_one.push_back(cpu[0]);
    cpu_many.push_back(cpu[1]);
    one.push_back(t[0]);
    many.push_back(t[1]);
    ratio.push_back(t[0] / t[1]);
  }
  printf("count_sides  1 thread %8.3f s  %d threads %8.3f s  speed-up %5.2f"
         "  processor time %8.3f s / %8.3f s\n",
         median(one), n, median(many), median(ratio), median(cpu_one),
         median(cpu_many));
  return 0;
}
