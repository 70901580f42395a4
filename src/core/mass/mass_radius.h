// Mass-radius: the mass in boxes of growing side centred on one point,
// whose growth with the side gives the mass dimension about that point
// (about the seed of a grown cluster, its centre of mass by default).
//
// The box of side s about (x, y) is the one the sandbox takes (sandbox.h):
// top-left pixel (x - floor((s - 1) / 2), y - floor((s - 1) / 2)), in a
// volume likewise in z; the part of it outside the picture weighs nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "mass/summed_table.h"

// A pixel (voxel) of the picture; z is 0 in a picture.
struct mass_point {
  int64_t x = 0;
  int64_t y = 0;
  int64_t z = 0;
};

// The centre of mass of table, each coordinate rounded to the nearest
// pixel, halves up; computed exactly from the table's last row, column
// and plane. (0, 0, 0) when the picture weighs nothing.
mass_point centre_of_mass(const summed_table& table);

// The mass at one side.
struct radius_row {
  int64_t side = 0;
  uint64_t mass = 0;
};

// The masses about centre, a point of the picture, at every side of sides
// (each at least 1), in the order of sides.
std::vector<radius_row> mass_radius(const summed_table& table,
                                    mass_point centre,
                                    const std::vector<int64_t>& sides);
