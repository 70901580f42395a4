#include "levels/bit_rows.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

uint64_t pixel_bit(const uint8_t* p, const uint8_t c[3]) {
  return ((p[0] ^ c[0]) | (p[1] ^ c[1]) | (p[2] ^ c[2])) != 0;
}

#if defined(__SSE2__)

// Bits 0, 3, 6 and 9 of a 12-bit index gathered into bits 0 to 3: four
// pixels' background flags from their bytes' flags.
constexpr std::array<uint8_t, 4096> every_third_bit = [] {
  std::array<uint8_t, 4096> table{};
  for (int i = 0; i < 4096; ++i)
    table[i] = static_cast<uint8_t>((i & 1) | (i >> 2 & 2) | (i >> 4 & 4) |
                                    (i >> 6 & 8));
  return table;
}();

// The mask colour repeated over 48 bytes, 16 pixels, as three vectors.
struct colour_run {
  __m128i part[3];
  explicit colour_run(const uint8_t c[3]) {
    uint8_t bytes[48];
    for (int i = 0; i < 48; ++i)
      bytes[i] = c[i % 3];
    for (int k = 0; k < 3; ++k)
      part[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
  }
};

// The foreground bits of the 16 pixels at p. Each byte is compared with
// its colour byte, sixteen at a time; a pixel is background when its three
// bytes' flags are all set, that is when the flag of its first byte
// survives ANDing with those of the next two.
inline uint32_t mask_16(const uint8_t* p, const colour_run& colour) {
  uint64_t same = 0;
  for (int k = 0; k < 3; ++k) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    same |= static_cast<uint64_t>(static_cast<uint32_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, colour.part[k]))))
            << (16 * k);
  }
  constexpr uint64_t firsts = 0x249249249249;  // bit 3i: pixel i's first byte
  const uint64_t background = same & same >> 1 & same >> 2 & firsts;
  // Whole runs of background and of foreground, as most of a drawing and
  // all of a photograph are, need no gathering.
  if (background == 0)
    return 0xffff;
  if (background == firsts)
    return 0;
  uint32_t bits = 0;
  for (int k = 0; k < 4; ++k)
    bits |= uint32_t{every_third_bit[background >> (12 * k) & 0xfff]} << (4 * k);
  return ~bits & 0xffff;
}

#endif

}  // namespace

int64_t row_words(int64_t width) { return width / 64 + (width % 64 != 0); }

void mask_row_bits(const uint8_t* rgb, int64_t width,
                   const uint8_t mask_colour[3], uint64_t* out) {
  const int64_t words = row_words(width);
  memset(out, 0, static_cast<size_t>(words) * sizeof(uint64_t));
  int64_t x = 0;
#if defined(__SSE2__)
  const colour_run colour(mask_colour);
  for (; x + 16 <= width; x += 16)
    out[x >> 6] |= static_cast<uint64_t>(mask_16(rgb + 3 * x, colour)) << (x & 63);
#endif
  for (; x < width; ++x)
    out[x >> 6] |= pixel_bit(rgb + 3 * x, mask_colour) << (x & 63);
}

void edge_row_bits(const uint64_t* above, const uint64_t* row,
                   const uint64_t* below, int64_t width, uint64_t* out) {
  const int64_t words = row_words(width);
  // A neighbour outside the picture counts as foreground: it never makes
  // a pixel an edge.
  uint64_t carry = 1;  // the left neighbour of pixel 0
  for (int64_t w = 0; w < words; ++w) {
    const uint64_t here = row[w];
    const uint64_t left = here << 1 | carry;
    uint64_t right = here >> 1;
    if (w + 1 < words)
      right |= row[w + 1] << 63;
    else
      right |= uint64_t{1} << ((width - 1) & 63);  // beyond the last pixel
    carry = here >> 63;
    const uint64_t up = above ? above[w] : ~uint64_t{0};
    const uint64_t down = below ? below[w] : ~uint64_t{0};
    out[w] = here & ~(left & right & up & down);
  }
}

namespace {

// The eight bytes, 1 or 0, of every eight bits: a row unpacks eight
// pixels a copy.
struct byte_patterns {
  uint8_t of[256][8];
  byte_patterns() {
    for (int b = 0; b < 256; ++b)
      for (int i = 0; i < 8; ++i)
        of[b][i] = (b >> i) & 1;
  }
};

}  // namespace

void unpack_row_bits(const uint64_t* bits, int64_t width, uint8_t* out) {
  static const byte_patterns patterns;
  const int64_t whole = width / 8 * 8;
  for (int64_t x = 0; x < whole; x += 8)
    memcpy(out + x, patterns.of[(bits[x / 64] >> (x % 64)) & 255], 8);
  for (int64_t x = whole; x < width; ++x)
    out[x] = (bits[x / 64] >> (x % 64)) & 1;
}
