#include "png/png_stream.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "grid/foreground_bits.h"
#include "levels/bit_rows.h"
#include "levels/row_pyramid.h"
#include "png/idat_stream.h"
#include "png/unfilter.h"
#include "util/block.h"
#include "util/memory.h"

namespace {

// With two threads the ring holds this many calls' rows, and at least
// least_slots rows, so that the inflating runs ahead while the rows of
// earlier calls are taken.
constexpr int64_t calls_in_ring = 4;
constexpr int64_t least_slots = 8;

// The stored rows between the two sides, and what each side has done with
// them. Row y lives in slot y % slots until the row side is done with it.
//
// A side that has caught up with the other sleeps until half the ring is
// its to take, and is woken only then: waking a sleeping thread costs tens
// of microseconds on a virtual machine, and a thread woken for every call
// spent a third of the run being woken.
struct ring {
  block<uint8_t> rows;
  size_t stored;   // bytes of a stored row: its filter type and samples
  int64_t slots;
  int64_t height;
  int64_t step;    // rows an inflate call aims at
  int64_t batch;   // rows a sleeping side waits for

  std::mutex lock;
  std::condition_variable rows_come, room_comes;
  int64_t inflated = 0;      // rows in the ring or taken
  int64_t finished = 0;      // rows the row side is done with, their slots free
  bool stop = false;         // a side gave up
  bool rows_wanted = false;  // the row side sleeps until inflated reaches
  int64_t rows_until = 0;
  bool room_wanted = false;  // the inflating side sleeps until finished
  int64_t room_until = 0;    // reaches this

  ring(int64_t slot_count, size_t stored_bytes, int64_t rows_high, int64_t call_rows)
      : rows(static_cast<size_t>(slot_count) * stored_bytes, unfilled),
        stored(stored_bytes),
        slots(slot_count),
        height(rows_high),
        step(call_rows),
        batch(std::max<int64_t>(1, slot_count / 2)) {}

  uint8_t* slot(int64_t y) { return rows.data() + (y % slots) * stored; }

  void give_up() {
    {
      std::lock_guard<std::mutex> held(lock);
      stop = true;
    }
    rows_come.notify_all();
    room_comes.notify_all();
  }
};

// Where the finished bit rows go: the pyramid of a measuring run, or the
// bits of the whole foreground, or its bytes; finish() hands over what
// they made.
struct into_pyramid {
  row_pyramid pyramid;
  std::vector<int64_t>* counts;
  void add_row(int64_t, const uint64_t* row) { pyramid.add_row(row); }
  void finish() { *counts = pyramid.counts(); }
};

struct into_bits {
  foreground_bits bits;
  foreground_bits* out;
  void add_row(int64_t y, const uint64_t* row) { put_foreground_row(&bits, y, row); }
  void finish() { *out = std::move(bits); }
};

struct into_ones {
  image_ptr ones;
  image_ptr* out;
  void add_row(int64_t y, const uint64_t* row) {
    unpack_row_bits(row, ones->width, ones->pixels + y * ones->width);
  }
  void finish() { *out = std::move(ones); }
};

// Everything after the inflate, a stored row at a time: unfilter, RGB,
// mask bits, outline, then each row of the mask (or of its outline) to
// the sink.
template <class Sink>
class row_stage {
 public:
  row_stage(const png_layout& layout, const stream_plan& plan, Sink* sink)
      : layout_(layout),
        plan_(plan),
        bpp_(sample_bytes(layout.colour_type)),
        width_(layout.width),
        row_bytes_(static_cast<size_t>(width_) * bpp_),
        words_(row_words(width_)),
        samples_(2 * row_bytes_, unfilled),
        rgb_(layout.colour_type == 2 ? 0 : 3 * static_cast<size_t>(width_), unfilled),
        bits_(4 * static_cast<size_t>(words_), unfilled),
        sink_(sink) {}

  // The next stored row; false when its filter type or a palette index is
  // not as it must be.
  bool add(const uint8_t* stored) {
    uint8_t* row = samples_.data() + (y_ & 1) * row_bytes_;
    const uint8_t* above = y_ > 0 ? samples_.data() + ((y_ - 1) & 1) * row_bytes_ : nullptr;
    if (!unfilter_row(stored[0], stored + 1, above, row, row_bytes_, bpp_))
      return false;
    const uint8_t* rgb = row;
    if (layout_.colour_type != 2) {
      if (!samples_to_rgb(layout_, row, rgb_.data()))
        return false;
      rgb = rgb_.data();
    }
    uint64_t* bits = bit_row(y_);
    mask_row_bits(rgb, width_, plan_.mask_colour, bits);
    if (!plan_.edge)
      sink_->add_row(y_, bits);
    else if (y_ > 0)
      add_outline(y_ - 1, bits);
    ++y_;
    return true;
  }

  // After the last row: the outline's last row.
  void finish() {
    if (plan_.edge)
      add_outline(y_ - 1, nullptr);
  }

 private:
  // Three rows of mask bits, the window an outline needs, and the outline.
  uint64_t* bit_row(int64_t y) { return bits_.data() + (y % 3) * words_; }
  uint64_t* outline() { return bits_.data() + 3 * words_; }

  void add_outline(int64_t y, const uint64_t* below) {
    edge_row_bits(y > 0 ? bit_row(y - 1) : nullptr, bit_row(y), below, width_,
                  outline());
    sink_->add_row(y, outline());
  }

  const png_layout& layout_;
  const stream_plan& plan_;
  int bpp_;
  int64_t width_;
  size_t row_bytes_;
  int64_t words_;
  block<uint8_t> samples_;  // the row being made and the row above
  block<uint8_t> rgb_;      // the row as RGB, for other colour types
  block<uint64_t> bits_;
  Sink* sink_;
  int64_t y_ = 0;
};

// One thread: each inflate call's rows, into the ring as it comes round,
// taken before the next call.
template <class Rows>
bool alone(idat_stream& stream, ring& r, Rows& rows) {
  for (int64_t made = 0; made < r.height;) {
    const int64_t n = std::min({r.slots - made % r.slots, r.height - made, r.step});
    if (!stream.read(r.slot(made), static_cast<size_t>(n) * r.stored))
      return false;
    for (int64_t y = made; y < made + n; ++y)
      if (!rows.add(r.slot(y)))
        return false;
    made += n;
  }
  return stream.finish();
}

// The inflating side of two threads: fills the free slots ahead of the
// row side, then reads the stream to its end.
bool inflate_rows(idat_stream& stream, ring& r) {
  for (int64_t made = 0; made < r.height;) {
    int64_t free;
    {
      std::unique_lock<std::mutex> held(r.lock);
      if (!r.stop && made - r.finished >= r.slots) {
        r.room_wanted = true;
        r.room_until = made - r.slots + r.batch;
        r.room_comes.wait(held, [&] { return r.stop || r.finished >= r.room_until; });
        r.room_wanted = false;
      }
      if (r.stop)
        return false;
      free = r.slots - (made - r.finished);
    }
    const int64_t n =
        std::min({free, r.slots - made % r.slots, r.height - made, r.step});
    if (!stream.read(r.slot(made), static_cast<size_t>(n) * r.stored)) {
      r.give_up();
      return false;
    }
    made += n;
    bool wake;
    {
      std::lock_guard<std::mutex> held(r.lock);
      r.inflated = made;
      wake = r.rows_wanted && made >= r.rows_until;
    }
    if (wake)
      r.rows_come.notify_one();
  }
  return stream.finish();
}

// Frees the slots of the rows before y for the inflating side.
void report_finished(ring& r, int64_t y) {
  bool wake;
  {
    std::lock_guard<std::mutex> held(r.lock);
    r.finished = y;
    wake = r.room_wanted && y >= r.room_until;
  }
  if (wake)
    r.room_comes.notify_one();
}

// The row side of two threads: takes each row as it is inflated, and
// frees slots a call's worth at a time.
template <class Rows>
bool take_rows(ring& r, Rows& rows) {
  int64_t have = 0, reported = 0;
  for (int64_t y = 0; y < r.height; ++y) {
    if (y == have) {
      report_finished(r, y);
      reported = y;
      std::unique_lock<std::mutex> held(r.lock);
      if (!r.stop && r.inflated <= y) {
        r.rows_wanted = true;
        r.rows_until = std::min(r.height, y + r.batch);
        r.rows_come.wait(held, [&] { return r.stop || r.inflated >= r.rows_until; });
        r.rows_wanted = false;
      }
      if (r.stop)
        return false;
      have = r.inflated;
    }
    if (!rows.add(r.slot(y))) {
      r.give_up();
      return false;
    }
    if (y + 1 - reported >= r.step) {
      report_finished(r, y + 1);
      reported = y + 1;
    }
  }
  return true;
}

// Both sides, the inflating one on a thread of its own; on the calling
// thread alone when the system refuses the thread.
template <class Rows>
bool together(idat_stream& stream, ring& r, Rows& rows) {
  bool inflated = false;
  std::thread inflater;
  try {
    inflater = std::thread([&] { inflated = inflate_rows(stream, r); });
  } catch (const std::system_error&) {
    return alone(stream, r, rows);
  }
  const bool taken = take_rows(r, rows);
  inflater.join();
  return taken && inflated;
}

// The whole decoding, each row of the mask (or of its outline) to the
// sink that make_sink() returns once the buffers are had; false as
// stream_counts.
template <class MakeSink>
bool stream_rows(FILE* file, const png_layout& layout, uint32_t first_length,
                 const stream_plan& plan, MakeSink make_sink) {
  if (!fast_decoder_takes(layout) || !plan.mask_colour)
    return false;
  const int64_t width = layout.width, height = layout.height;
  size_t row_bytes;
  if (!image_size(width, 1, sample_bytes(layout.colour_type), &row_bytes) ||
      row_bytes > memory_ceiling() / (2 * least_slots))
    return false;
  const size_t stored = row_bytes + 1;
  const uint64_t stream_bytes = uint64_t{layout.height} * stored;
  // Below two calls' worth a second thread costs more to start than it
  // saves.
  const size_t call = std::max<size_t>(plan.call_bytes, 1);
  const bool threaded = plan.threads >= 2 && stream_bytes / 2 >= call;
  const int64_t step =
      std::clamp<int64_t>(static_cast<int64_t>(call / stored), 1, height);
  const int64_t slots =
      threaded ? std::min(height, std::max(least_slots, calls_in_ring * step)) : step;
  try {
    ring r(slots, stored, height, step);
    auto sink = make_sink();
    row_stage rows(layout, plan, &sink);
    idat_stream stream(file, first_length, stream_bytes, 0);
    if (!stream.ready() ||
        !(threaded ? together(stream, r, rows) : alone(stream, r, rows)))
      return false;
    rows.finish();
    sink.finish();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

bool stream_counts(FILE* file, const png_layout& layout, uint32_t first_length,
                   const stream_plan& plan, std::vector<int64_t>* counts) {
  return stream_rows(file, layout, first_length, plan, [&] {
    return into_pyramid{row_pyramid(layout.width, layout.height), counts};
  });
}

bool stream_bits(FILE* file, const png_layout& layout, uint32_t first_length,
                 const stream_plan& plan, foreground_bits* bits) {
  return stream_rows(file, layout, first_length, plan, [&] {
    return into_bits{clear_foreground(layout.width, layout.height), bits};
  });
}

bool stream_ones(FILE* file, const png_layout& layout, uint32_t first_length,
                 const stream_plan& plan, image_ptr* ones) {
  return stream_rows(file, layout, first_length, plan, [&] {
    return into_ones{image_new(layout.width, layout.height, 1), ones};
  });
}
