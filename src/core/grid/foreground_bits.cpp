#include "grid/foreground_bits.h"

#include <algorithm>
#include <bit>
#include <new>

#include "util/wide_sum.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The foreground bits of n (at most 64) mask bytes, one at a time: bit b
// set when src[b] is 0, or, with nonzero, when it is not.
template <bool nonzero>
uint64_t pack_bits(const uint8_t* src, int64_t n) {
  uint64_t word = 0;
  for (int64_t b = 0; b < n; ++b)
    word |= static_cast<uint64_t>((src[b] == 0) != nonzero) << b;
  return word;
}

// pack_bits of 64 bytes.
template <bool nonzero>
uint64_t pack_word(const uint8_t* src) {
#if defined(__SSE2__)
  // Sixteen comparisons a step, their top bits gathered by movemask.
  const __m128i zero = _mm_setzero_si128();
  uint64_t word = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * part));
    uint32_t bits = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
    if (nonzero)
      bits ^= 0xffff;
    word |= static_cast<uint64_t>(bits) << (16 * part);
  }
  return word;
#else
  return pack_bits<nonzero>(src, 64);
#endif
}

int64_t words_of(int64_t width) { return width / 64 + (width % 64 != 0); }

// The words of bits laid out as width x height, or false on overflow.
bool words_for(int64_t width, int64_t height, uint64_t* count) {
  return !__builtin_mul_overflow(static_cast<uint64_t>(words_of(width)),
                                 static_cast<uint64_t>(height), count);
}

// The bits of the mask turned over its diagonal: row x of the bits holds
// column x of the mask, a word at a time from 64 of its rows.
template <bool nonzero>
void pack_turned(const uint8_t* mask, int64_t width, int64_t height,
                 foreground_bits* out) {
  for (int64_t y0 = 0; y0 < height; y0 += 64) {
    const int64_t n = std::min<int64_t>(64, height - y0);
    const uint8_t* band = mask + y0 * width;
    for (int64_t x = 0; x < width; ++x) {
      uint64_t word = 0;
      for (int64_t b = 0; b < n; ++b)
        word |= static_cast<uint64_t>((band[b * width + x] == 0) != nonzero)
                << b;
      out->bits[x * out->words + y0 / 64] = word;
    }
  }
}

// The bits of a width x height mask in their layout, turned or not, and
// the words they take; the block is not made.
foreground_bits layout_of(int64_t width, int64_t height, uint64_t* words) {
  if (width < 0 || height < 0)
    throw std::bad_alloc();
  uint64_t count, turned_count;
  if (!words_for(width, height, &count) ||
      !words_for(height, width, &turned_count))
    throw std::bad_alloc();
  foreground_bits out;
  out.turned = static_cast<wide_sum>(turned_count) * 4 <
               static_cast<wide_sum>(count) * 3;
  out.width = out.turned ? height : width;
  out.height = out.turned ? width : height;
  out.words = words_of(out.width);
  *words = out.turned ? turned_count : count;
  return out;
}

template <bool nonzero>
foreground_bits pack(const uint8_t* mask, int64_t width, int64_t height) {
  uint64_t count;
  foreground_bits out = layout_of(width, height, &count);
  out.bits = block<uint64_t>(count);
  if (out.turned) {
    pack_turned<nonzero>(mask, width, height, &out);
    return out;
  }
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* src = mask + y * width;
    uint64_t* dst = out.bits.data() + y * out.words;
    const int64_t whole = width / 64;
    for (int64_t w = 0; w < whole; ++w)
      dst[w] = pack_word<nonzero>(src + 64 * w);
    if (whole < out.words)
      dst[whole] = pack_bits<nonzero>(src + 64 * whole, width % 64);
  }
  return out;
}

}  // namespace

foreground_bits pack_foreground(const uint8_t* mask, int64_t width,
                                int64_t height) {
  return pack<false>(mask, width, height);
}

foreground_bits pack_nonzero(const uint8_t* bytes, int64_t width,
                             int64_t height) {
  return pack<true>(bytes, width, height);
}

void pack_nonzero_row(const uint8_t* bytes, int64_t width, uint64_t* words) {
  const int64_t whole = width / 64;
  for (int64_t w = 0; w < whole; ++w)
    words[w] = pack_word<true>(bytes + 64 * w);
  if (whole < words_of(width))
    words[whole] = pack_bits<true>(bytes + 64 * whole, width % 64);
}

foreground_bits clear_foreground(int64_t width, int64_t height) {
  uint64_t count;
  foreground_bits out = layout_of(width, height, &count);
  out.bits = block<uint64_t>(count);
  return out;
}

void put_foreground_row(foreground_bits* bits, int64_t y, const uint64_t* row) {
  if (!bits->turned) {
    std::copy(row, row + bits->words, bits->bits.data() + y * bits->words);
    return;
  }
  // A turned mask is narrow (fewer than 144 columns): each foreground
  // pixel of the row becomes bit y of its column's row.
  const int64_t columns = bits->height;
  const uint64_t bit = uint64_t{1} << (y % 64);
  uint64_t* column_word = bits->bits.data() + y / 64;
  for (int64_t w = 0; w * 64 < columns; ++w)
    for (uint64_t word = row[w]; word; word &= word - 1) {
      const int64_t x = w * 64 + __builtin_ctzll(word);
      column_word[x * bits->words] |= bit;
    }
}

int64_t foreground_pixels(const foreground_bits& bits) {
  const uint64_t* p = bits.bits.data();
  const int64_t n = bits.words * bits.height;
  int64_t pixels = 0;
  for (int64_t i = 0; i < n; ++i)
    pixels += std::popcount(p[i]);
  return pixels;
}

bool any_foreground(const foreground_bits& bits) {
  // By stretches of words, each ORed without a branch, ending at the first
  // that holds foreground: a drawing's first rows hold some, and the
  // whole pass cost milliseconds on one thread before a count of a large
  // picture could start.
  const uint64_t* p = bits.bits.data();
  const int64_t n = bits.words * bits.height;
  for (int64_t at = 0; at < n; at += 4096) {
    const int64_t end = std::min(n, at + 4096);
    uint64_t any = 0;
    for (int64_t i = at; i < end; ++i)
      any |= p[i];
    if (any)
      return true;
  }
  return false;
}
