// The counts of a picture that arrives a row at a time, top to bottom,
// as a reader of a picture too large to hold gives it: the rows are
// counted a band at a time as the tiles of the picture (tile_counts.h),
// each band read with the halo its sides reach below it, and the bands'
// partials merged as they come (partial_merge.h), so that the counts are
// exactly the whole picture's while the rows held are a band and its
// halo.
//
// A band is at least four times the halo (and 1024 rows), so the halo's
// rows, counted again with the next band, cost at most a quarter more of
// the largest side's work and far less of the smaller sides'.
#pragma once

#include <cstdint>
#include <string>

#include "grid/foreground_bits.h"
#include "tiles/partial_merge.h"
#include "tiles/tile_counts.h"

// "" when the counts of request r on a width x height picture can be made
// band by band and merged into the table of the whole picture's run;
// otherwise why not: r is refused by request_refusal, or a side would take
// more than r.positions_most positions along an axis, whose merged table
// is then not the whole run's.
std::string band_refusal(const partial_request& r, int64_t width,
                         int64_t height);

// The rows a band of band_rows rows (0: four times the halo, and at
// least 1024) holds with its halo, on a picture of height rows, under r:
// the whole picture when one band reaches its foot.
int64_t rows_held(const partial_request& r, int64_t band_rows, int64_t height);

class band_counts {
 public:
  // Counts a width x height picture (each 1 .. max_grid_side) under r,
  // which band_refusal takes, on up to workers threads, in bands of
  // band_rows rows (0: four times the halo, and at least 1024); the
  // counts depend on neither. Throws std::bad_alloc when a band's rows
  // cannot be had.
  band_counts(int64_t width, int64_t height, const partial_request& r,
              int32_t workers, int64_t band_rows = 0);

  // Where the picture's next row goes: the words of a row of width bits
  // (foreground set, the bits past width clear), as pack_nonzero_row
  // packs it, which the caller writes before the next call. Counts the
  // band that the row completes first. Throws std::bad_alloc when the
  // band's tables cannot be had.
  uint64_t* next_row();

  // The rows a band holds: the band and its halo (rows_held above).
  int64_t rows_held() const { return capacity_; }

  // Once every row is in: counts the last bands and gives the merged
  // counts.
  merged_counts finish();

 private:
  void count_band(int64_t rows);

  int64_t width_, height_;
  partial_request request_;
  int32_t workers_;
  int64_t halo_, band_, capacity_;
  int64_t top_ = 0;     // the picture's row at the window's first row
  int64_t filled_ = 0;  // rows of the window written
  int64_t given_ = 0;   // rows handed out
  foreground_bits window_;
  partial_merge merge_;
};
