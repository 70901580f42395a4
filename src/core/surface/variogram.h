// The variogram and the madogram of a grey picture: how far the surface
// z(x, y) moves, on average, between two pixels a lag apart.
//
// The rules: at a lag h, the pairs are every two pixels h apart along a
// row, (x, y) and (x + h, y), and along a column, (x, y) and (x, y + h):
// H * (W - h) + W * (H - h) pairs, each side's term dropped when h is not
// below it. The variation is the mean over the pairs of |dz|^p, dz the
// difference of their samples: p = 2 the variogram (twice the
// semivariogram's gamma), p = 1 the madogram. On a surface of dimension
// D the variation grows as h^(p * (3 - D)), so D = 3 - slope / p of
// log variation against log h. The lags by default are 1, 2, 4, ... while
// 2h does not pass the picture's larger side, so that every lag has at
// least half a picture of pairs.
//
// Exactness: integer samples are summed in 128-bit integers, exact for
// any picture, and the mean is that sum over the pairs, divided once in
// long double and rounded to double. Float samples are differenced and
// summed in long double, each row's pairs in order, then the rows in
// order, so the result does not depend on the threads either.
//
// How, for 8- and 16-bit samples: with u = z - 32768, a 16-bit signed
// number, |dz|^2 = u_a^2 + u_b^2 - 2 u_a u_b and |dz| = u_a + u_b -
// 2 min(u_a, u_b); the sums of u^2 or u over each side of a lag's pairs
// come from sums along each row and of each row, which every lag shares,
// so a lag costs one product or minimum a pair, summed on AVX2 or AVX-512
// vectors where the processor has them. The pairs along a row are taken
// while it is in the cache; those down the columns a strip of columns at
// a time, the strip's rows held one after the other as u.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "surface/grey_view.h"

struct lag_variation {
  int64_t lag = 0;
  uint64_t pairs = 0;
  double variation = 0;  // NaN when the lag has no pairs
};

// 1, 2, 4, ... while 2 * lag <= extent; just {1} when extent < 2.
std::vector<int64_t> variogram_lags(int64_t extent);

// The variation of picture at each lag of lags (each at least 1, any
// order, repeats allowed), in their order, with p 1 or 2, on up to
// workers threads (at least 1). Returns "" with *out set, or the refusal:
// "a sample of the picture is not a finite number". Allocates nothing
// that grows with the picture beyond one long double a row for floats,
// and for 8- and 16-bit samples three 64-bit numbers a row and per worker
// a row and a strip of its rows to the largest lag as 16-bit numbers (1
// MiB, or 16 columns of them where they are more than 32768); throws
// std::bad_alloc when those cannot be had.
template <class T>
std::string variation_at_lags(const grey_view<T>& picture,
                              const std::vector<int64_t>& lags, int32_t p,
                              int32_t workers, std::vector<lag_variation>* out);

// The table "lag variation", one line a lag in the order given, the lag
// an integer and the variation through format_number.
std::string variation_table_text(const std::vector<lag_variation>& rows);
