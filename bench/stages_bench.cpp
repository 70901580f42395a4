// The box-counting stages on large masks, in bytes per second. Each stage
// is a pass or two over contiguous bytes, so its rate is best read against
// the memory bandwidth of the machine and against the decoder's rate.
//
// Every benchmark runs at side 512 (quick, for a smoke test:
// --benchmark_filter=/512) and at side 8192, the size of run.sh's drawing.

#include <benchmark/benchmark.h>

#include <cstring>

#include "levels/dimension.h"
#include "grid/foreground_bits.h"
#include "grid/grid_count.h"
#include "grid/lacunarity.h"
#include "levels/mask.h"
#include "grid/side_series.h"
#include "levels/pyramid.h"
#include "util/image.h"
#include "levels/overlay.h"

namespace {

// A picture of black and white cells of 16 x 16 pixels, chosen at random:
// masks with plenty of edges and a mix of empty and occupied boxes at every
// level up to 16.
image_ptr cells(int64_t width, int64_t height) {
  image_ptr im = image_new(width, height, 3);
  uint64_t state = 0x2545f4914f6cdd1du;
  const int64_t across = (width + 15) >> 4;
  for (int64_t y = 0; y < height; y += 16) {
    for (int64_t c = 0; c < across; ++c) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      const uint8_t v = (state & 3) == 0 ? 0 : 255;
      for (int64_t r = y; r < y + 16 && r < height; ++r) {
        const int64_t x = c << 4;
        const int64_t n = x + 16 <= width ? 16 : width - x;
        memset(im->pixels + (r * width + x) * 3, v, n * 3);
      }
    }
  }
  return im;
}

const uint8_t white[3] = {255, 255, 255};
// gridmere's default box and border colours.
const uint8_t box_colour[4] = {0xff, 0x00, 0x00, 0x80};
const uint8_t border_colour[4] = {0x80, 0x00, 0x00, 0xff};

image_ptr cell_mask(int64_t width, int64_t height) {
  return make_mask(cells(width, height).get(), white);
}

void set_bytes(benchmark::State& state, int64_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

// Both sides of every stage (see the top), timed in milliseconds.
void both_sides(benchmark::internal::Benchmark* b) {
  b->Arg(512)->Arg(8192)->Unit(benchmark::kMillisecond);
}

void BM_make_mask(benchmark::State& state) {
  const int64_t side = state.range(0);
  image_ptr rgb = cells(side, side);
  for (auto _ : state)
    benchmark::DoNotOptimize(make_mask(rgb.get(), white));
  set_bytes(state, side * side * 3);
}
BENCHMARK(BM_make_mask)->Apply(both_sides);

void BM_detect_edges(benchmark::State& state) {
  const int64_t side = state.range(0);
  image_ptr mask = cell_mask(side, side);
  for (auto _ : state)
    benchmark::DoNotOptimize(detect_edges(mask.get()));
  set_bytes(state, side * side);
}
BENCHMARK(BM_detect_edges)->Apply(both_sides);

// A picture a quarter narrower than its square: the copy and the fill.
void BM_pad_square(benchmark::State& state) {
  const int64_t side = state.range(0);
  image_ptr mask = cell_mask(side * 3 / 4, side * 5 / 8);
  for (auto _ : state)
    benchmark::DoNotOptimize(pad_square(mask.get()));
  set_bytes(state, side * side);
}
BENCHMARK(BM_pad_square)->Apply(both_sides);

void BM_shrink(benchmark::State& state) {
  const int64_t side = state.range(0);
  image_ptr mask = cell_mask(side, side);
  for (auto _ : state)
    benchmark::DoNotOptimize(shrink(mask.get()));
  set_bytes(state, side * side);
}
BENCHMARK(BM_shrink)->Apply(both_sides);

// The whole pyramid of a w x h mask: every shrink of build_scales, level 0
// copied in first, since build_scales keeps the mask it is handed.
void build_pyramid(benchmark::State& state, int64_t w, int64_t h) {
  image_ptr mask = cell_mask(w, h);
  for (auto _ : state) {
    image_ptr copy = image_new(w, h, 1);
    memcpy(copy->pixels, mask->pixels, w * h);
    benchmark::DoNotOptimize(build_scales(std::move(copy)));
  }
  set_bytes(state, w * h);
}

void BM_build_scales(benchmark::State& state) {
  build_pyramid(state, state.range(0), state.range(0));
}
BENCHMARK(BM_build_scales)->Apply(both_sides);

// A strip twice the side wide and an eighth of it high, as the driver
// builds it on the mask itself: the odd sides of every level, and none of
// the padded square's empty boxes.
void BM_build_scales_strip(benchmark::State& state) {
  const int64_t side = state.range(0);
  build_pyramid(state, 2 * side + 1, side / 8 + 1);
}
BENCHMARK(BM_build_scales_strip)->Apply(both_sides);

void BM_count_boxes(benchmark::State& state) {
  const int64_t side = state.range(0);
  scale_ptr head = build_scales(cell_mask(side, side));
  int64_t bytes = 0;
  for (const scale* s = head.get(); s; s = s->next.get())
    bytes += s->mask->width * s->mask->height;
  for (auto _ : state) {
    count_boxes(head.get());
    benchmark::DoNotOptimize(head->count);
  }
  set_bytes(state, bytes);
}
BENCHMARK(BM_count_boxes)->Apply(both_sides);

// One overlay of a picture of 3/4 the side, at level 0 (single pixels), 4
// (boxes of 16, rims and insides alike) and 10 (large insides).
void BM_draw_boxes(benchmark::State& state) {
  const int64_t side = state.range(0);
  const int32_t level = static_cast<int32_t>(state.range(1));
  image_ptr rgb = cells(side * 3 / 4, side * 3 / 4);
  scale_ptr head = build_scales(make_mask(rgb.get(), white));
  const scale* s = head.get();
  while (s->level < level && s->next)
    s = s->next.get();
  for (auto _ : state)
    benchmark::DoNotOptimize(draw_boxes(rgb.get(), s->mask.get(), s->level,
                                        box_colour, border_colour));
  set_bytes(state, rgb->width * rgb->height * 3);
}
BENCHMARK(BM_draw_boxes)
    ->ArgsProduct({{512, 8192}, {0, 4, 10}})
    ->Unit(benchmark::kMillisecond);

// gridmere-count's stages on one thread: the mask packed into bits, then
// every power-of-two side at every grid origin, and the lacunarity of the
// same sides; bytes are those of the mask.
void BM_pack_foreground(benchmark::State& state) {
  const int64_t side = state.range(0);
  image_ptr mask = cell_mask(side, side);
  for (auto _ : state)
    benchmark::DoNotOptimize(pack_foreground(mask->pixels, side, side));
  set_bytes(state, side * side);
}
BENCHMARK(BM_pack_foreground)->Apply(both_sides);

void BM_count_sides(benchmark::State& state) {
  const int64_t side = state.range(0);
  image_ptr mask = cell_mask(side, side);
  const foreground_bits bits = pack_foreground(mask->pixels, side, side);
  const std::vector<int64_t> sides = power_of_two_sides(side);
  for (auto _ : state)
    benchmark::DoNotOptimize(count_sides(bits, sides, {}, 1));
  set_bytes(state, side * side);
}
BENCHMARK(BM_count_sides)->Apply(both_sides);

void BM_lacunarity(benchmark::State& state) {
  const int64_t side = state.range(0);
  image_ptr mask = cell_mask(side, side);
  const foreground_bits bits = pack_foreground(mask->pixels, side, side);
  const std::vector<int64_t> sides = power_of_two_sides(side);
  for (auto _ : state)
    benchmark::DoNotOptimize(lacunarity(bits, sides, 1));
  set_bytes(state, side * side);
}
BENCHMARK(BM_lacunarity)->Apply(both_sides);

}  // namespace

BENCHMARK_MAIN();
