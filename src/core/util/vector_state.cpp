/*
 * Chooses the instruction at compile time in AVX builds, otherwise on x86-64 by a processor check
 * made once.
 */
#include "util/vector_state.h"

#if defined(__AVX__)
#include <immintrin.h>
#endif

void clear_upper_vectors() {
#if defined(__AVX__)
  _mm256_zeroupper();
#elif defined(__x86_64__) && defined(__GNUC__)
  static const bool avx = __builtin_cpu_supports("avx");
  if (avx)
    __asm__ volatile("vzeroupper");
#endif
}
