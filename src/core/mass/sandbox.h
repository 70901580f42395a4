// The sandbox: the mean mass in the box of side s about every foreground
// pixel, the correlation sum in the box metric, whose growth with s gives
// the mass dimension.
//
// The box about the centre (x, y) is the s x s box whose top-left pixel is
// (x - floor((s - 1) / 2), y - floor((s - 1) / 2)) (a cube in a volume,
// likewise in z). Every pixel of nonzero mass whose box lies wholly inside
// the picture is a centre, none sampled, none left out; the mass is the
// exact sum of the boxes' masses over the centres, divided once at the
// end.
#pragma once

#include <cstdint>
#include <vector>

#include "mass/summed_table.h"

// The sandbox at one side.
struct sandbox_row {
  int64_t side = 0;
  int64_t centres = 0;  // 0 when no box of this side fits the picture
  double mass = 0;      // the mean box mass over the centres; NaN for none
};

// The sandbox of table at every side of sides (each at least 1), in the
// order of sides, using up to workers threads (at least 1); the results do
// not depend on workers.
std::vector<sandbox_row> sandbox(const summed_table& table,
                                 const std::vector<int64_t>& sides,
                                 int32_t workers);
