/*
 * Holds a window of packed rows and turns it into partial counts one band at a time. next_row
 * hands out the window's next free row and, once the window is full, has count_band count the top
 * band, merge it and slide the rest up; finish counts what remains and reads the merge. Between
 * calls given_ equals top_ + filled_.
 */
#include "tiles/band_counts.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "util/fail.h"

std::string band_refusal(const partial_request& r, int64_t width,
                         int64_t height) {
  if (std::string why = request_refusal(r); !why.empty())
    return why;
  for (const int64_t s : r.sides) {
    const grid_layout l = side_layout(r, s, width, height);
    if (l.kind != r.layout.kind || l.lattice != r.layout.lattice)
      return "side " + std::to_string(s) + " takes more than " +
             std::to_string(r.positions_most) +
             " grid positions a row, more than a band's counts hold";
  }
  return "";
}

namespace {

// The last side is taken as the largest. A side of 257 has a halo of 256 rows, and 4 * 256 = 1024;
// beyond it the band grows with the halo.
int64_t band_of(const partial_request& r, int64_t band_rows) {
  return band_rows > 0 ? band_rows
                       : std::max<int64_t>(4 * (r.sides.back() - 1), 1024);
}

}  // namespace

int64_t rows_held(const partial_request& r, int64_t band_rows,
                  int64_t height) {
  return std::min(height, band_of(r, band_rows) + r.sides.back() - 1);
}

band_counts::band_counts(int64_t width, int64_t height,
                         const partial_request& r, int32_t workers,
                         int64_t band_rows)
    : width_(width), height_(height), request_(r), workers_(workers) {
  GRIDMERE_ASSERT(band_refusal(r, width, height).empty());
  halo_ = r.sides.back() - 1;
  band_ = band_of(r, band_rows);
  capacity_ = ::rows_held(r, band_rows, height);
  window_.width = width;
  window_.words = (width + 63) / 64;
  window_.height = capacity_;
  window_.bits = block<uint64_t>(static_cast<size_t>(capacity_) *
                                 static_cast<size_t>(window_.words),
                                 unfilled);
}

void band_counts::count_band(int64_t rows) {
  const tile_geometry g{width_, height_, 0, top_, width_, rows};
  const int64_t held = region_height(g, halo_);
  GRIDMERE_ASSERT(held <= filled_);
  window_.height = held;
  tile_partial p = count_tile(window_, g, request_, workers_);
  const std::string why =
      merge_.add(std::move(p), "rows " + std::to_string(top_));
  GRIDMERE_ASSERT(why.empty());
  // The halo stays for the next band.
  const size_t words = static_cast<size_t>(window_.words);
  uint64_t* bits = window_.bits.data();
  // memmove because the two ranges overlap when more rows stay than were counted. A band of 1024
  // with a halo of 9 fills 1033 rows, and 9 move to the top.
  memmove(bits, bits + static_cast<size_t>(rows) * words,
          static_cast<size_t>(filled_ - rows) * words * sizeof(uint64_t));
  filled_ -= rows;
  top_ += rows;
}

uint64_t* band_counts::next_row() {
  GRIDMERE_ASSERT(given_ < height_);
  if (filled_ == capacity_)
    count_band(band_);
  ++given_;
  return window_.bits.data() +
         static_cast<size_t>(filled_++) * static_cast<size_t>(window_.words);
}

merged_counts band_counts::finish() {
  GRIDMERE_ASSERT(given_ == height_);
  // The window can hold more than one band: 1030 rows left with a band of 1024 are counted as
  // 1024, then 6.
  while (top_ < height_)
    count_band(std::min(band_, height_ - top_));
  merged_counts m;
  const std::string why = merge_.finish(&m);
  GRIDMERE_ASSERT(why.empty());
  return m;
}
