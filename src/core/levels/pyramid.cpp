#include "levels/pyramid.h"

#include <algorithm>
#include <cstring>

int64_t roundup2(int64_t n) {
  int64_t p = 1;
  while (p < n)
    p *= 2;
  return p;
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
  const int64_t w = (in->width + 1) / 2, h = (in->height + 1) / 2;
  const int64_t pairs = in->width / 2;
  const bool odd_column = in->width % 2 != 0;
  image_ptr out = image_new(w, h, 1);
  for (int64_t i = 0; i < h; ++i) {
    const uint8_t* top = in->pixels + 2 * i * in->width;
    // An odd last row is its own pair: ANDed with itself it is unchanged.
    const uint8_t* bottom = 2 * i + 1 < in->height ? top + in->width : top;
    uint8_t* dst = out->pixels + i * w;
    // The four bytes sum to 1020 exactly when all are 255, that is, when
    // their AND is 255: the same test without widening.
    for (int64_t j = 0; j < pairs; ++j) {
      uint8_t all = top[2 * j] & top[2 * j + 1] & bottom[2 * j] &
                    bottom[2 * j + 1];
      dst[j] = all == 255 ? 255 : 0;
    }
    if (odd_column) {
      const uint8_t all = top[2 * pairs] & bottom[2 * pairs];
      dst[pairs] = all == 255 ? 255 : 0;
    }
  }
  return out;
}

scale_ptr build_scales(image_ptr in) {
  GRIDMERE_ASSERT(in->channels == 1);
  scale_ptr head = std::make_unique<scale>();
  head->mask = std::move(in);
  scale* previous = head.get();
  // ceil(ceil(W / 2^n) / 2) is ceil(W / 2^(n + 1)): level n holds exactly
  // the boxes of the padded square that meet the mask. The longer side
  // reaches 1 at the level where the square is one box; the shorter one
  // reached it earlier and stays 1.
  while (previous->mask->width > 1 || previous->mask->height > 1) {
    scale_ptr next = std::make_unique<scale>();
    next->mask = shrink(previous->mask.get());
    next->level = previous->level + 1;
    previous->next = std::move(next);
    previous = previous->next.get();
  }
  return head;
}

// Blocks of at most 65535 bytes, so that the counter of a block fits 16
// bits and the compiler adds up sixteen bytes a step without widening.
int64_t count_nonzero(const uint8_t* p, int64_t n) {
  int64_t count = 0;
  for (int64_t start = 0; start < n; start += 65535) {
    const int64_t end = std::min(n, start + 65535);
    uint16_t nonzero = 0;
    for (int64_t i = start; i < end; ++i)
      nonzero += p[i] != 0;
    count += nonzero;
  }
  return count;
}

void count_boxes(scale* list) {
  for (scale* s = list; s; s = s->next.get()) {
    const int64_t n = s->mask->width * s->mask->height;
    s->count = n - count_nonzero(s->mask->pixels, n);
  }
}

int32_t count_levels(const scale* list) {
  int32_t number = 0;
  for (const scale* s = list; s; s = s->next.get())
    ++number;
  return number;
}

std::vector<int64_t> level_counts(const scale* list) {
  std::vector<int64_t> counts;
  for (const scale* s = list; s; s = s->next.get()) {
    GRIDMERE_ASSERT(s->level == static_cast<int32_t>(counts.size()));
    counts.push_back(s->count);
  }
  return counts;
}
