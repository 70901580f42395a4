/*
 * Finds the centre of mass from differences of summed-table entries, one pass along each axis, and
 * lists the table's box masses at the given sides about a point, such as that centre.
 */
#include "mass/mass_radius.h"

#include "util/fail.h"
#include "util/wide_sum.h"

namespace {

// round(moment / total), halves up, for total >= 1.
int64_t rounded(wide_sum moment, uint64_t total) {
  // The added total is half the divisor, so the flooring division rounds: moment 5 over total 2
  // gives 12 / 4 = 3. wide_sum{2} widens the divisor first, as 2 * total could wrap in 64 bits.
  return static_cast<int64_t>((2 * moment + total) / (wide_sum{2} * total));
}

}  // namespace

mass_point centre_of_mass(const summed_table& t) {
  // Without this return, rounded would divide by zero.
  if (t.total == 0)
    return {};
  const int64_t depth = t.volume ? t.depth : 1;
  wide_sum mx = 0, my = 0, mz = 0;
  // The pixels of column x weigh the difference of two entries of the
  // last row; rows and planes likewise.
  for (int64_t x = 0; x < t.width; ++x)
    mx += static_cast<wide_sum>(x) *
          (t.at(x + 1, t.height, depth) - t.at(x, t.height, depth));
  for (int64_t y = 0; y < t.height; ++y)
    my += static_cast<wide_sum>(y) *
          (t.at(t.width, y + 1, depth) - t.at(t.width, y, depth));
  if (t.volume)
    for (int64_t z = 0; z < t.depth; ++z)
      mz += static_cast<wide_sum>(z) *
            (t.at(t.width, t.height, z + 1) - t.at(t.width, t.height, z));
  return {rounded(mx, t.total), rounded(my, t.total),
          t.volume ? rounded(mz, t.total) : 0};
}

std::vector<radius_row> mass_radius(const summed_table& t, mass_point c,
                                    const std::vector<int64_t>& sides) {
  std::vector<radius_row> out;
  for (const int64_t side : sides) {
    GRIDMERE_ASSERT(side >= 1);
    // An even side has its extra pixel after the centre: side 4 gives before = 1, so x runs from
    // c.x - 1 to c.x + 2.
    const int64_t before = (side - 1) / 2;
    out.push_back({side, t.box(c.x - before, c.y - before,
                               t.volume ? c.z - before : 0, side)});
  }
  return out;
}
