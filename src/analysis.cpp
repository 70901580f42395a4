#include "analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "options.h"

// The three-byte stride of the RGB pixels vectorises only with byte
// shuffles, which baseline x86-64 lacks: on x86-64 the stage is built twice
// and the loader picks the AVX2 build where the processor has it. Not with
// clang 14, whose clones leave the plain name undefined for other files.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define GRIDMERE_SHUFFLE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define GRIDMERE_SHUFFLE_CLONES
#endif

GRIDMERE_SHUFFLE_CLONES
image_ptr make_mask(const image* in, const uint8_t mask_colour[3]) {
  GRIDMERE_ASSERT(in);
  GRIDMERE_ASSERT(in->channels == 3);
  image_ptr out = image_new(in->width, in->height, 1);
  const uint8_t r = mask_colour[0], g = mask_colour[1], b = mask_colour[2];
  const uint8_t* src = in->pixels;
  uint8_t* dst = out->pixels;
  const int64_t n = in->width * in->height;
  // No branch, so that the loop vectorises, and runs without mispredicts
  // at every edge of the shape where it does not.
  for (int64_t i = 0; i < n; ++i) {
    const uint8_t* p = src + 3 * i;
    const uint8_t differ = (p[0] ^ r) | (p[1] ^ g) | (p[2] ^ b);
    dst[i] = differ == 0 ? 255 : 0;
  }
  return out;
}

image_ptr detect_edges(const image* in) {
  GRIDMERE_ASSERT(in);
  GRIDMERE_ASSERT(in->channels == 1);
  const int64_t w = in->width, h = in->height;
  image_ptr out = image_new(w, h, 1);
  if (w == 0 || h == 0)
    return out;
  // Rows above the first and below the last read as foreground, which
  // never makes a neighbour an edge.
  std::vector<uint8_t> outside(w, 0);
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* row = in->pixels + y * w;
    const uint8_t* up = y > 0 ? row - w : outside.data();
    const uint8_t* down = y + 1 < h ? row + w : outside.data();
    uint8_t* dst = out->pixels + y * w;
    // A pixel is an edge when it is 0 and the OR of its neighbours is not.
    auto edge = [&](int64_t x, uint8_t left, uint8_t right) {
      uint8_t around = up[x] | down[x] | left | right;
      return (row[x] == 0 && around != 0) ? 0 : 255;
    };
    if (w == 1) {
      dst[0] = edge(0, 0, 0);
      continue;
    }
    dst[0] = edge(0, 0, row[1]);
    for (int64_t x = 1; x + 1 < w; ++x)
      dst[x] = edge(x, row[x - 1], row[x + 1]);
    dst[w - 1] = edge(w - 1, row[w - 2], 0);
  }
  return out;
}

int64_t roundup2(int64_t n) {
  int64_t p = 1;
  while (p < n)
    p *= 2;
  return p;
}

bool is_padded(const image* in) {
  return in->width == in->height && roundup2(in->width) == in->width;
}

image_ptr pad_square(const image* in) {
  GRIDMERE_ASSERT(in->channels == 1);
  const int64_t side = std::max(roundup2(in->height), roundup2(in->width));
  image_ptr out = image_new(side, side, 1);
  const int64_t w = in->width;
  for (int64_t y = 0; y < side; ++y) {
    uint8_t* dst = out->pixels + y * side;
    int64_t copied = 0;
    if (y < in->height) {
      memcpy(dst, in->pixels + y * w, w);
      copied = w;
    }
    memset(dst + copied, 255, side - copied);
  }
  return out;
}

image_ptr shrink(const image* in) {
  GRIDMERE_ASSERT(in->channels == 1);
  const int64_t w = in->width / 2, h = in->height / 2;
  image_ptr out = image_new(w, h, 1);
  for (int64_t i = 0; i < h; ++i) {
    const uint8_t* top = in->pixels + 2 * i * in->width;
    const uint8_t* bottom = top + in->width;
    uint8_t* dst = out->pixels + i * w;
    // The four bytes sum to 1020 exactly when all are 255, that is, when
    // their AND is 255: the same test without widening.
    for (int64_t j = 0; j < w; ++j) {
      uint8_t all = top[2 * j] & top[2 * j + 1] & bottom[2 * j] &
                    bottom[2 * j + 1];
      dst[j] = all == 255 ? 255 : 0;
    }
  }
  return out;
}

scale_ptr build_scales(image_ptr in) {
  GRIDMERE_ASSERT(in->channels == 1);
  GRIDMERE_ASSERT(is_padded(in.get()));
  scale_ptr head = std::make_unique<scale>();
  head->mask = std::move(in);
  scale* previous = head.get();
  while (previous->mask->width > 1) {
    scale_ptr next = std::make_unique<scale>();
    next->mask = shrink(previous->mask.get());
    next->level = previous->level + 1;
    previous->next = std::move(next);
    previous = previous->next.get();
  }
  return head;
}

void count_boxes(scale* list) {
  for (scale* s = list; s; s = s->next.get()) {
    const uint8_t* p = s->mask->pixels;
    const int64_t n = s->mask->width * s->mask->height;
    // Blocks of at most 65535 bytes, so that the counter of a block fits 16
    // bits and the compiler adds up sixteen bytes a step without widening.
    int64_t count = 0;
    for (int64_t start = 0; start < n; start += 65535) {
      const int64_t end = std::min(n, start + 65535);
      uint16_t zeros = 0;
      for (int64_t i = start; i < end; ++i)
        zeros += p[i] == 0;
      count += zeros;
    }
    s->count = count;
  }
}

int32_t count_levels(const scale* list) {
  int32_t number = 0;
  for (const scale* s = list; s; s = s->next.get())
    ++number;
  return number;
}

bool radii_fit(int32_t start_radius, int32_t end_radius, int32_t number) {
  const int64_t s = start_radius;
  const int64_t e = int64_t{end_radius} - start_radius + 1;
  return 0 <= s && e >= 2 && s + e <= number;
}

double regression_slope(const double* points, int32_t n) {
  double sy = 0, sx = 0;
  for (int32_t i = 0; i < n; ++i) {
    sy = sy + points[i];
    sx = sx + i;
  }
  const double mean_x = sx / n;
  const double mean_y = sy / n;
  double sxy = 0, sxx = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double dy = points[i] - mean_y;
    const double dx = i - mean_x;
    sxy = sxy + dy * dx;
    sxx = sxx + dx * dx;
  }
  return sxy / sxx;
}

double estimate_dimension(const scale* list) {
  const int32_t number = count_levels(list);
  std::vector<double> y(number);
  for (const scale* s = list; s; s = s->next.get()) {
    GRIDMERE_ASSERT(0 <= s->level && s->level < number);
    y[s->level] = std::log2(static_cast<double>(s->count));
  }
  const int32_t s = settings.start_radius;
  GRIDMERE_ASSERT(radii_fit(s, settings.end_radius, number));
  const int32_t e = settings.end_radius - s + 1;
  return std::fabs(regression_slope(y.data() + s, e));
}
