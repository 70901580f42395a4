#include "png/unfilter.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Sub, average and Paeth predict each byte from the byte one pixel to its
// left, which is itself an output: a chain through the whole row. Within a
// pixel the bytes are independent, so for pixels of 3 and 4 bytes the
// vector code below takes a whole pixel a step, its bytes widened to
// 16-bit lanes, and keeps the pixel to the left in a register.

namespace {

// The predictor of the PNG standard, chosen by the smallest distance.
uint8_t paeth(int a, int b, int c) {
  const int pa = abs(b - c);
  const int pb = abs(a - c);
  const int pc = abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc)
    return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Every filter byte by byte: for pixels of 1 and 2 bytes, and as the
// reference where there is no vector unit.
void unfilter_bytes(uint8_t filter, const uint8_t* in, const uint8_t* above,
                    uint8_t* out, size_t length, size_t bpp) {
  switch (filter) {
    case filter_none:
      memcpy(out, in, length);
      return;
    case filter_sub:
      for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>(in[i] + (i >= bpp ? out[i - bpp] : 0));
      return;
    case filter_up:
      for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>(in[i] + above[i]);
      return;
    case filter_average:
      for (size_t i = 0; i < length; ++i) {
        const int left = i >= bpp ? out[i - bpp] : 0;
        out[i] = static_cast<uint8_t>(in[i] + ((left + above[i]) >> 1));
      }
      return;
    default:
      for (size_t i = 0; i < length; ++i) {
        const int left = i >= bpp ? out[i - bpp] : 0;
        const int corner = i >= bpp ? above[i - bpp] : 0;
        out[i] = static_cast<uint8_t>(in[i] + paeth(left, above[i], corner));
      }
      return;
  }
}

#if defined(__SSE2__)

// One pixel of bpp (3 or 4) bytes in the low lanes of a vector of 16-bit
// lanes. last marks the final pixel of a row, read without going past it.
inline __m128i load_pixel(const uint8_t* p, size_t bpp, bool last) {
  uint32_t v;
  if (bpp == 4 || !last)
    memcpy(&v, p, 4);
  else
    v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)),
                           _mm_setzero_si128());
}

// Stores the low bpp bytes of the lanes of v at p. Before the final pixel
// a 3-byte pixel is stored as 4 bytes: the fourth is the next pixel's
// first, which is written in the next step.
inline void store_pixel(uint8_t* p, __m128i v, size_t bpp, bool last) {
  const uint32_t bytes =
      static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
  if (bpp == 4 || !last) {
    memcpy(p, &bytes, 4);
  } else {
    p[0] = static_cast<uint8_t>(bytes);
    p[1] = static_cast<uint8_t>(bytes >> 8);
    p[2] = static_cast<uint8_t>(bytes >> 16);
  }
}

inline __m128i low_bytes(__m128i v) {
  return _mm_and_si128(v, _mm_set1_epi16(0xff));
}

inline __m128i absolute(__m128i v) {
  return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// where ? yes : no, lane by lane, where being all ones or all zeros.
inline __m128i choose(__m128i where, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(where, yes), _mm_andnot_si128(where, no));
}

void sub_pixels(const uint8_t* in, uint8_t* out, size_t length, size_t bpp) {
  __m128i left = _mm_setzero_si128();
  for (size_t i = 0; i < length; i += bpp) {
    const bool last = i + bpp == length;
    left = low_bytes(_mm_add_epi16(load_pixel(in + i, bpp, last), left));
    store_pixel(out + i, left, bpp, last);
  }
}

// (left + above) >> 1 is the rounded-up average less the carry of the
// sum's lowest bit.
void average_pixels(const uint8_t* in, const uint8_t* above, uint8_t* out,
                    size_t length, size_t bpp) {
  __m128i left = _mm_setzero_si128();
  for (size_t i = 0; i < length; i += bpp) {
    const bool last = i + bpp == length;
    const __m128i up = load_pixel(above + i, bpp, last);
    const __m128i mean = _mm_srli_epi16(_mm_add_epi16(left, up), 1);
    left = low_bytes(_mm_add_epi16(load_pixel(in + i, bpp, last), mean));
    store_pixel(out + i, left, bpp, last);
  }
}

// The bytes of the 48 from i that continue the pixel to their left under
// Paeth, as bits: a difference of 0 where the row above repeats its pixel
// (above equals corner, so pa is 0 and the left byte is predicted).
inline uint64_t continuing_bytes(const uint8_t* in, const uint8_t* above, size_t i,
                                 size_t bpp) {
  const __m128i zero = _mm_setzero_si128();
  uint64_t bits = 0;
  for (size_t k = 0; k < 48; k += 16) {
    const __m128i diff = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + k));
    const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i + k));
    const __m128i up_left =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i + k - bpp));
    const __m128i same =
        _mm_and_si128(_mm_cmpeq_epi8(diff, zero), _mm_cmpeq_epi8(up, up_left));
    bits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(same))) << k;
  }
  return bits;
}

// Whether all 48 bytes from i continue the pixel to their left.
inline bool all_continue(const uint8_t* in, const uint8_t* above, size_t i, size_t bpp) {
  __m128i any = _mm_setzero_si128();
  for (size_t k = 0; k < 48; k += 16) {
    const __m128i diff = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + k));
    const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i + k));
    const __m128i up_left =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i + k - bpp));
    any = _mm_or_si128(any, _mm_or_si128(diff, _mm_xor_si128(up, up_left)));
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xffff;
}

// The pixel at p (3 or 4 bytes, a byte after it readable) repeated over 48
// bytes, as three vectors: a whole number of pixels of either size.
struct pixel_run {
  __m128i part[3];
  pixel_run(const uint8_t* p, size_t bpp) {
    uint32_t v;
    memcpy(&v, p, 4);
    if (bpp == 4) {
      part[0] = part[1] = part[2] = _mm_set1_epi32(static_cast<int>(v));
      return;
    }
    // Eight bytes starting at the pixel's first, second and third byte.
    const uint64_t x = v & 0xffffff;
    const uint64_t first = x | x << 24 | x << 48;
    const uint64_t second = x >> 8 | x << 16 | x << 40;
    const uint64_t third = x >> 16 | x << 8 | x << 32 | x << 56;
    part[0] = _mm_set_epi64x(static_cast<int64_t>(third), static_cast<int64_t>(first));
    part[1] = _mm_set_epi64x(static_cast<int64_t>(first), static_cast<int64_t>(second));
    part[2] = _mm_set_epi64x(static_cast<int64_t>(second), static_cast<int64_t>(third));
  }
  // Writes the vectors over the bytes from p, sixteen at a time, up to
  // 48 bytes: a few more than bytes when it is not a multiple of 16.
  void store(uint8_t* p, size_t bytes) const {
    for (size_t k = 0; k < bytes; k += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k), part[k / 16]);
  }
};

// One pixel of Paeth by the vector chain, from left and corner; both
// move on to this pixel.
inline void paeth_pixel(const uint8_t* in, const uint8_t* above, uint8_t* out,
                        size_t bpp, bool last, __m128i* left, __m128i* corner) {
  const __m128i up = load_pixel(above, bpp, last);
  const __m128i pa = _mm_sub_epi16(up, *corner);
  const __m128i pb = _mm_sub_epi16(*left, *corner);
  const __m128i pc = absolute(_mm_add_epi16(pa, pb));
  const __m128i da = absolute(pa), db = absolute(pb);
  const __m128i not_left = _mm_cmpgt_epi16(da, _mm_min_epi16(db, pc));
  const __m128i up_or_corner = choose(_mm_cmpgt_epi16(db, pc), *corner, up);
  const __m128i predicted = choose(not_left, up_or_corner, *left);
  *left = low_bytes(_mm_add_epi16(load_pixel(in, bpp, last), predicted));
  store_pixel(out, *left, bpp, last);
  *corner = up;
}

// The first pixel's left and corner neighbours are 0. Paeth predicts the
// left byte wherever the row above repeats its pixel; in a drawing most of
// every row is a run of one colour under a run of one colour, and there a
// zero difference continues the pixel to the left. The row is looked at
// 48 bytes at a time, a whole number of pixels of 3 and of 4 bytes: the
// pixels that continue the one to their left are filled with its bytes,
// without the chain; the chain takes only the pixels up to the next that
// continues, so that at the edge of a stroke it runs a pixel or two.
void paeth_pixels(const uint8_t* in, const uint8_t* above, uint8_t* out,
                  size_t length, size_t bpp) {
  const uint64_t starts = bpp == 3 ? 0x249249249249 : 0x111111111111;
  size_t i = 0;
  while (i < length) {
    size_t stop = length;  // the chain runs to here
    if (i == 0) {
      stop = bpp;
    } else if (i + 48 <= length) {
      const uint64_t bytes = continuing_bytes(in, above, i, bpp);
      // A pixel continues when all its bytes do: the bit of its first.
      uint64_t pixels = bytes & bytes >> 1 & bytes >> 2;
      if (bpp == 4)
        pixels &= bytes >> 3;
      pixels &= starts;
      if (pixels & 1) {
        const size_t run = static_cast<size_t>(__builtin_ctzll(~bytes)) / bpp * bpp;
        const pixel_run pattern(out + i - bpp, bpp);
        pattern.store(out + i, run);
        i += run;
        if (run == 48) {
          while (i + 48 <= length && all_continue(in, above, i, bpp)) {
            pattern.store(out + i, 48);
            i += 48;
          }
        }
        continue;
      }
      pixels &= pixels - 1;
      stop = pixels ? i + static_cast<size_t>(__builtin_ctzll(pixels)) : i + 48;
    }
    __m128i left = _mm_setzero_si128(), corner = _mm_setzero_si128();
    if (i > 0) {
      left = load_pixel(out + i - bpp, bpp, false);
      corner = load_pixel(above + i - bpp, bpp, false);
    }
    for (; i < stop; i += bpp)
      paeth_pixel(in + i, above + i, out + i, bpp, i + bpp == length, &left, &corner);
  }
}

#endif

}  // namespace

bool unfilter_row(uint8_t filter, const uint8_t* in, const uint8_t* above,
                  uint8_t* out, size_t length, int bpp) {
  if (filter > filter_paeth)
    return false;
  const size_t step = static_cast<size_t>(bpp);
  // The first row: the neighbours above are 0, so up is no filter and
  // Paeth, whose a, b, c are then left, 0, 0, is sub.
  if (!above) {
    if (filter == filter_up)
      filter = filter_none;
    if (filter == filter_paeth)
      filter = filter_sub;
    if (filter == filter_average) {
      for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>(in[i] + (i >= step ? out[i - step] >> 1 : 0));
      return true;
    }
  }
#if defined(__SSE2__)
  if (bpp >= 3) {
    switch (filter) {
      case filter_sub:
        sub_pixels(in, out, length, step);
        return true;
      case filter_average:
        average_pixels(in, above, out, length, step);
        return true;
      case filter_paeth:
        paeth_pixels(in, above, out, length, step);
        return true;
      default:
        break;
    }
  }
#endif
  unfilter_bytes(filter, in, above, out, length, step);
  return true;
}
