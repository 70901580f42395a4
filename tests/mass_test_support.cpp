/*
 * Builds mass arrays in raster order, x fastest, for tests to check against. The two cascades
 * multiply one weight per level, chosen by the bits of the coordinates; the random generator
 * repeats for the same arguments.
 */
#include "mass_test_support.h"

std::vector<uint32_t> square_cascade(const uint32_t w[4], int32_t levels) {
  const int64_t n = int64_t{1} << levels;
  std::vector<uint32_t> m(n * n);
  for (int64_t y = 0; y < n; ++y)
    for (int64_t x = 0; x < n; ++x) {
      uint32_t v = 1;
      // Bit l of y and x picks the weight of level l: x = 1, y = 2 with two levels gives w[1] *
      // w[2].
      for (int32_t l = 0; l < levels; ++l)
        v *= w[((y >> l) & 1) * 2 + ((x >> l) & 1)];
      m[y * n + x] = v;
    }
  return m;
}

std::vector<uint32_t> cube_cascade(const uint32_t w[8], int32_t levels) {
  const int64_t n = int64_t{1} << levels;
  std::vector<uint32_t> m(n * n * n);
  for (int64_t z = 0; z < n; ++z)
    for (int64_t y = 0; y < n; ++y)
      for (int64_t x = 0; x < n; ++x) {
        uint32_t v = 1;
        for (int32_t l = 0; l < levels; ++l)
          v *= w[((z >> l) & 1) * 4 + ((y >> l) & 1) * 2 + ((x >> l) & 1)];
        m[(z * n + y) * n + x] = v;
      }
  return m;
}

std::vector<uint32_t> random_masses(int64_t n, double empty,
                                    uint32_t heaviest, uint32_t seed) {
  std::mt19937 bits(seed);
  std::bernoulli_distribution is_empty(empty);
  std::uniform_int_distribution<uint32_t> mass(1, heaviest);
  std::vector<uint32_t> m(n);
  // An empty element draws nothing from mass.
  for (uint32_t& v : m)
    v = is_empty(bits) ? 0 : mass(bits);
  return m;
}
