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

// Whether the 48 bytes from i continue the pixel to their left under
// Paeth: every difference 0, and the row above repeating its pixel (above
// equals corner, so pa is 0 and the left byte is predicted).
inline bool continues_left(const uint8_t* in, const uint8_t* above, size_t i,
                           size_t bpp) {
  const __m128i zero = _mm_setzero_si128();
  __m128i same = _mm_set1_epi8(-1);
  for (size_t k = i; k < i + 48; k += 16) {
    const __m128i diff = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
    const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + k));
    const __m128i up_left =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + k - bpp));
    same = _mm_and_si128(same, _mm_and_si128(_mm_cmpeq_epi8(diff, zero),
                                             _mm_cmpeq_epi8(up, up_left)));
  }
  return _mm_movemask_epi8(same) == 0xffff;
}

// The first pixel's left and corner neighbours are 0. Paeth predicts the
// left byte wherever the row above repeats its pixel; in a drawing most of
// every row is a run of one colour under a run of one colour, and there a
// zero difference continues the pixel to the left. Such stretches are
// found 48 bytes at a time, a whole number of pixels of 3 and of 4 bytes,
// and filled with the left pixel's pattern without the chain.
void paeth_pixels(const uint8_t* in, const uint8_t* above, uint8_t* out,
                  size_t length, size_t bpp) {
  __m128i left = _mm_setzero_si128();
  __m128i corner = _mm_setzero_si128();
  size_t i = 0;
  while (i < length) {
    if (i >= bpp && i + 48 <= length && continues_left(in, above, i, bpp)) {
      // The 48 bytes of the pixel to the left, repeated from its first byte.
      uint8_t pattern[48];
      for (size_t k = 0; k < 48; k += bpp)
        memcpy(pattern + k, out + i - bpp, bpp);
      const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern));
      const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + 16));
      const __m128i p2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + 32));
      do {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), p0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), p1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 32), p2);
        i += 48;
      } while (i + 48 <= length && continues_left(in, above, i, bpp));
      // The chain resumes on a pixel boundary, with the run's pixel to the
      // left; at the row's end there is nothing to resume (and nothing to
      // read past it).
      if (i < length) {
        left = load_pixel(out + i - bpp, bpp, false);
        corner = load_pixel(above + i - bpp, bpp, false);
      }
      continue;
    }
    // Pixel by pixel up to the next pixel boundary past sixteen bytes.
    const size_t stop = i + 16 < length ? i + 16 : length;
    for (; i < stop; i += bpp) {
      const bool last = i + bpp == length;
      const __m128i up = load_pixel(above + i, bpp, last);
      const __m128i pa = _mm_sub_epi16(up, corner);
      const __m128i pb = _mm_sub_epi16(left, corner);
      const __m128i pc = absolute(_mm_add_epi16(pa, pb));
      const __m128i da = absolute(pa), db = absolute(pb);
      const __m128i not_left = _mm_cmpgt_epi16(da, _mm_min_epi16(db, pc));
      const __m128i up_or_corner = choose(_mm_cmpgt_epi16(db, pc), corner, up);
      const __m128i predicted = choose(not_left, up_or_corner, left);
      left = low_bytes(_mm_add_epi16(load_pixel(in + i, bpp, last), predicted));
      store_pixel(out + i, left, bpp, last);
      corner = up;
    }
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
