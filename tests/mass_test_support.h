// Measures with known answers for the tests of the masses: multiplicative
// cascades, whose every level obeys its power law exactly, and random
// masses for the brute-force checks.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

// The masses of a 2^levels square cascade: each dyadic square split into
// four with the weights w (top left, top right, bottom left, bottom right),
// a pixel's mass the product of the weights of the squares it lies in.
std::vector<uint32_t> square_cascade(const uint32_t w[4], int32_t levels);

// The same in a 2^levels cube, the octant (x, y, z bits) k taking w[k]
// with k = 4 * z + 2 * y + x.
std::vector<uint32_t> cube_cascade(const uint32_t w[8], int32_t levels);

// n masses, each 0 with probability empty, otherwise from 1 to heaviest.
std::vector<uint32_t> random_masses(int64_t n, double empty,
                                    uint32_t heaviest, uint32_t seed);
