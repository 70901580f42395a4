/*
 * Builds the windows of one row after another by doubling and sums each as it is made. add_rows
 * takes a row from level to level, finding the earlier half of each window in the share's rings,
 * and count_band adds the result to the sums of its row offset. Threads write only their own
 * chain_share and separate rows of the bands' table, so they need no locks. new_share comes first,
 * then add_rows over pieces that cover [0, rows()), and tally once those have ended.
 */
#include "grid/side_chain.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "util/fail.h"

side_chain::side_chain(band_rows* bands, std::vector<axis_origins> xs,
                       std::vector<axis_origins> ys, int32_t level)
    : bands_(bands),
      xs_(std::move(xs)),
      ys_(std::move(ys)),
      count_(static_cast<int32_t>(xs_.size())),
      level_(level) {
  const int64_t h = bands_->picture().height;
  GRIDMERE_ASSERT(count_ >= 1 && ys_.size() == xs_.size() && level >= -1 &&
                  (int64_t{1} << (count_ - 1)) <= h &&
                  (level < 0 || (int64_t{1} << level) <= h));
  for (int32_t j = 0; j < count_; ++j) {
    // Slot k must be row offset k itself, since count_band and tally index tables and weights by
    // the offset.
    GRIDMERE_ASSERT(xs_[j].every && ys_[j].every &&
                    ys_[j].slots == (int64_t{1} << j));
    divisors_.emplace_back(int64_t{1} << j);
  }
  top_ = std::max(count_ - 1, level_);
  rows_ = h + (int64_t{1} << top_) - 1;
}

int64_t side_chain::ring_rows() const {
  // Level j's ring starts at row 2^j - 2: levels 1 .. top - 1.
  return top_ >= 1 ? (int64_t{1} << top_) - 2 : 0;
}

chain_share side_chain::new_share() const {
  chain_share share;
  for (int32_t j = 0; j < count_; ++j) {
    const int64_t n = int64_t{1} << j;
    share.diffs.emplace_back(static_cast<size_t>(n * (xs_[j].slots + 1)));
    share.constants.emplace_back(static_cast<size_t>(n), 0);
  }
  const size_t w = static_cast<size_t>(bands_->picture().words);
  // The rings may start unfilled because add_rows writes a slot before it first reads it.
  share.rings = block<uint64_t>(std::max<size_t>(1, ring_rows() * w), unfilled);
  // The row walked, then a row of nothing for the rows past the picture.
  share.row = block<uint64_t>(2 * w);
  return share;
}

void side_chain::count_band(int32_t j, int64_t x, const uint64_t* band,
                            chain_share* share) const {
  const int64_t n = int64_t{1} << j, i = x & (n - 1);
  // This is (x + 1) mod n: for n = 4, row 6 gives offset 3 and row 7 wraps to 0.
  const int64_t k = i == n - 1 ? 0 : i + 1;
  offset_sums sums{&divisors_[j],
                   share->diffs[j].data() + k * (xs_[j].slots + 1)};
  sums.add_band(band, band, bands_->picture().words);
  share->constants[j][k] += sums.constant;
}

void side_chain::add_rows(int64_t first, int64_t last, chain_share* share,
                          interruption* stop) const {
  const bits_view& p = bands_->picture();
  const int64_t h = p.height, w = p.words;
  const size_t row_bytes = static_cast<size_t>(w) * sizeof(uint64_t);
  uint64_t* cur = share->row.data();
  const uint64_t* none = share->row.data() + w;
  auto picture_row = [&](int64_t y) {
    return y >= 0 && y < h ? p.bits + y * w : none;
  };
  // Level j is made from row need(j) on: the rows its ring must hold
  // when level j + 1 is first made, need(j + 1) - 2^j; the top level from
  // first.
  const int64_t span = int64_t{1} << top_;
  // With top 3 and first 100, level 1 starts at row 94, level 2 at 96 and level 3 at 100; rows
  // before first only fill rings and are not counted, as the piece above counts them.
  auto need = [&](int32_t j) { return first - (span - (int64_t{1} << j)); };
  for (int64_t x = std::max<int64_t>(0, top_ >= 1 ? need(1) : first);
       x < last; ++x) {
    if ((x & 1023) == 0 && stop_requested(stop))
      return;
    const uint64_t* here = picture_row(x);
    if (x >= first) {
      if (x < h)
        count_band(0, x, here, share);
      if (level_ == 0 && x < h)
        std::memcpy(bands_->row_to_double(x), here, row_bytes);
    }
    if (top_ == 0)
      continue;
    const uint64_t* above = picture_row(x - 1);
    for (int64_t i = 0; i < w; ++i)
      cur[i] = here[i] | above[i];
    for (int32_t j = 1;; ++j) {
      // cur holds L_j[x].
      const int64_t n = int64_t{1} << j;
      // Level j has h + n - 1 window rows, so smaller sides end sooner than the walk does.
      if (x >= first && x < h + n - 1) {
        if (j < count_)
          count_band(j, x, cur, share);
        if (j == level_)
          std::memcpy(bands_->row_to_double(x), cur, row_bytes);
      }
      if (j == top_)
        break;
      // The ring of level j holds L_j[x - n] where L_j[x] goes.
      uint64_t* slot = share->rings.data() + ((n - 2) + (x & (n - 1))) * w;
      // Before need(j + 1) the next level is not wanted yet. For x < n the slot is still
      // unwritten, but L_j[x - n] lies above the picture and is empty, so cur already equals the
      // next level.
      if (x < need(j + 1) || x < n) {
        std::memcpy(slot, cur, row_bytes);
        if (x < need(j + 1))
          break;
        continue;
      }
      // One pass makes cur the next level's window and leaves L_j[x] in the slot, for row x + n to
      // read.
      for (int64_t i = 0; i < w; ++i) {
        const uint64_t v = cur[i];
        cur[i] = v | slot[i];
        slot[i] = v;
      }
    }
  }
}

std::vector<origin_tally> side_chain::tally(
    std::vector<chain_share>* shares) const {
  std::vector<origin_tally> out(static_cast<size_t>(count_));
  chain_share& all = (*shares)[0];
  for (int32_t j = 0; j < count_; ++j) {
    const int64_t n = int64_t{1} << j, table = xs_[j].slots + 1;
    for (size_t o = 1; o < shares->size(); ++o) {
      const chain_share& other = (*shares)[o];
      for (int64_t i = 0; i < n * table; ++i)
        all.diffs[j][i] += other.diffs[j][i];
      for (int64_t k = 0; k < n; ++k)
        all.constants[j][k] += other.constants[j][k];
    }
    for (int64_t k = 0; k < n; ++k)
      tally_offset(*bands_, n, xs_[j], ys_[j].weight_at(k),
                   all.constants[j][k], all.diffs[j].data() + k * table,
                   &out[j]);
  }
  return out;
}
