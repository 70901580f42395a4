// The box-mass histograms of one tile of a picture (box_masses.h), made so
// that the tiles' histograms merged are the whole picture's exactly: the
// measures of gridmere-mass (the spectrum) of a picture counted in tiles.
//
// At side s the boxes of the corner grid are [i*s, (i+1)*s) x [j*s,
// (j+1)*s) cut to the picture, and a box belongs to the tile that holds its
// top-left corner (i*s, j*s); it reaches at most s - 1 pixels past the
// tile, so a tile is weighed from its region with a halo of the largest
// side - 1 pixels right and below (tile_counts.h's region_width and
// region_height). A mass histogram merges by adding the boxes of equal
// masses.
#pragma once

#include <cstdint>
#include <vector>

#include "mass/box_masses.h"
#include "tiles/tile_counts.h"

// The histograms of the boxes tile g owns at every side of sides
// (ascending), from region: the masses of g's region with a halo of
// sides.back() - 1, rows top to bottom, contiguous, of one unsigned kind
// as corner_masses takes them, using up to workers threads. Throws as
// corner_masses does, and std::bad_alloc when a side's copy of the region
// cannot be had.
std::vector<side_masses> tile_masses(const uint8_t* region,
                                     const tile_geometry& g,
                                     const std::vector<int64_t>& sides,
                                     int32_t workers);
std::vector<side_masses> tile_masses(const uint16_t* region,
                                     const tile_geometry& g,
                                     const std::vector<int64_t>& sides,
                                     int32_t workers);
std::vector<side_masses> tile_masses(const uint32_t* region,
                                     const tile_geometry& g,
                                     const std::vector<int64_t>& sides,
                                     int32_t workers);

// The corner counts of a partial with the histograms, from them: side k
// of p, of the corner grid, counts the boxes of nonzero mass that
// p.masses[k] holds, which for binary masses are the occupied boxes.
void counts_of_masses(tile_partial* p);

// Adds the histograms of part into *into, side by side (the same sides,
// in the same order): the histograms of the two tiles together.
void merge_masses(std::vector<side_masses>* into,
                  const std::vector<side_masses>& part);
