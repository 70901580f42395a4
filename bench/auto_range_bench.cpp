// gridmere-fit --auto on long noisy tables of sides, as gridmere-count
// gives with fine sides (geometric:1.001 gives 3,104 sides at 8192 x 8192):
// the whole choice, in rows per second. Noise of 0.1 in log2 count keeps
// every wide run beyond the residual limit, so every width down to a few
// rows is looked at: the choice's worst case on a real table.
//
// Every benchmark runs at 300 rows (quick, for a smoke test:
// --benchmark_filter=/300$), 1,000 and 10,000.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "auto_range.h"

namespace {

struct noisy_table {
  std::vector<int64_t> counts;
  std::vector<double> log2_sides;
};

// Sides 1.001^k, whole and ascending, with counts of slope -1.3 about a
// million boxes at the least side.
noisy_table noisy(int32_t rows) {
  noisy_table t;
  std::mt19937 bits(1);
  std::normal_distribution<double> noise(0, 0.1);
  double s = 100;
  int64_t last = 0;
  while (static_cast<int32_t>(t.counts.size()) < rows) {
    const int64_t side = std::llround(s);
    s *= 1.001;
    if (side <= last)
      continue;
    last = side;
    const double x = std::log2(static_cast<double>(side));
    t.log2_sides.push_back(x);
    t.counts.push_back(std::llround(std::exp2(30 - 1.3 * x + noise(bits))));
  }
  return t;
}

void BM_choose_range(benchmark::State& state) {
  const noisy_table t = noisy(static_cast<int32_t>(state.range(0)));
  const int32_t last = static_cast<int32_t>(t.counts.size()) - 1;
  for (auto _ : state)
    benchmark::DoNotOptimize(choose_range(t.counts, t.log2_sides, 0, last));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_choose_range)->Arg(300)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
