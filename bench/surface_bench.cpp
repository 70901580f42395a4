// The surface measures beside the count they are held against, on one
// thread, in milliseconds: differential box counting at every grid
// position of a 16-bit picture, and the variogram over its lags, against
// gridmere-count's every-position count of a drawing of the same size.
//
// Every benchmark runs at side 512 (quick, for a smoke test:
// --benchmark_filter=/512) and at side 8192, where the variogram takes 13
// lags.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "grid/foreground_bits.h"
#include "grid/grid_count.h"
#include "grid/side_series.h"
#include "surface/surface_count.h"
#include "surface/variogram.h"

namespace {

uint64_t next(uint64_t* state) {
  *state ^= *state << 13;
  *state ^= *state >> 7;
  *state ^= *state << 17;
  return *state;
}

// A rough 16-bit surface: random steps summed along rows and down columns,
// folded into 0 .. 65535, so that boxes of every side hold a spread.
std::vector<uint16_t> surface(int64_t side) {
  std::vector<uint16_t> z(static_cast<size_t>(side * side));
  std::vector<int64_t> column(static_cast<size_t>(side), 0);
  uint64_t state = 0x2545f4914f6cdd1du;
  for (int64_t y = 0; y < side; ++y) {
    int64_t row = 0;
    for (int64_t x = 0; x < side; ++x) {
      row += static_cast<int64_t>(next(&state) % 513) - 256;
      column[x] += row / 64 + static_cast<int64_t>(next(&state) % 65) - 32;
      z[y * side + x] = static_cast<uint16_t>(column[x] & 0xffff);
    }
  }
  return z;
}

// A drawing of black cells of 16 x 16 pixels, a quarter of them, at random.
foreground_bits drawing(int64_t side) {
  std::vector<uint8_t> mask(static_cast<size_t>(side * side), 255);
  uint64_t state = 0x9e3779b97f4a7c15u;
  for (int64_t y = 0; y < side; y += 16)
    for (int64_t x = 0; x < side; x += 16)
      if (next(&state) % 4 == 0)
        for (int64_t r = y; r < y + 16 && r < side; ++r)
          for (int64_t c = x; c < x + 16 && c < side; ++c)
            mask[r * side + c] = 0;
  return pack_foreground(mask.data(), side, side);
}

void both_sides(benchmark::internal::Benchmark* b) {
  b->Arg(512)->Arg(8192)->Unit(benchmark::kMillisecond);
}

void BM_count_sides_all(benchmark::State& state) {
  const int64_t side = state.range(0);
  const foreground_bits bits = drawing(side);
  const std::vector<int64_t> sides = power_of_two_sides(side);
  for (auto _ : state)
    benchmark::DoNotOptimize(count_sides(bits, sides, {}, 1));
}
BENCHMARK(BM_count_sides_all)->Apply(both_sides);

void BM_surface_dbc_all(benchmark::State& state) {
  const int64_t side = state.range(0);
  const std::vector<uint16_t> z = surface(side);
  const std::vector<int64_t> sides = surface_sides(side);
  std::vector<side_count> out;
  for (auto _ : state)
    benchmark::DoNotOptimize(surface_counts(grey_view<uint16_t>{z.data(), side, side},
                                            sides, {}, {}, 1, &out));
}
BENCHMARK(BM_surface_dbc_all)->Apply(both_sides);

void BM_variogram(benchmark::State& state) {
  const int64_t side = state.range(0);
  const std::vector<uint16_t> z = surface(side);
  const std::vector<int64_t> lags = variogram_lags(side);
  std::vector<lag_variation> out;
  for (auto _ : state)
    benchmark::DoNotOptimize(variation_at_lags(
        grey_view<uint16_t>{z.data(), side, side}, lags, 2, 1, &out));
}
BENCHMARK(BM_variogram)->Apply(both_sides);

}  // namespace

BENCHMARK_MAIN();
