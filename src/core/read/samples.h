// The picture as a file stores it, before any rule says what is foreground:
// the samples record that the readers of every format return (read_image.h)
// and the foreground rules take (threshold.h).
//
// Layout: pages one after another, each of height rows top to bottom, each
// row width pixels left to right, each pixel channels samples side by side,
// every sample of the same kind in the machine's byte order. So sample c of
// pixel (x, y) of page z is element ((z * height + y) * width + x) *
// channels + c of the array of that kind at data.
//
// The first colours channels (1 grey, 3 red green blue) are the colour;
// with alpha, the next is the opacity (0 transparent, white_level opaque);
// any further channels are extra samples a file carries, kept as they are.
// Samples are as the file stores them, after the file's own rule of how
// they are shown (a TIFF whose 0 is white comes inverted, so that a larger
// value is lighter everywhere): integers keep their stored values, at the
// width of the smallest kind that holds them (a 12-bit sample in a uint16),
// and floats their values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

enum class sample_kind : uint8_t { u8, u16, u32, i8, i16, i32, f32, f64 };

// The bytes of one sample of that kind: 1, 2, 4 or 8.
size_t sample_bytes(sample_kind kind);

// numpy's name for the kind: "uint8", "uint16", ..., "float32", "float64".
const char* sample_kind_name(sample_kind kind);

// Whether the kind holds floating-point samples.
bool is_float(sample_kind kind);

struct samples {
  int64_t width = 0;
  int64_t height = 0;
  int64_t channels = 0;
  int64_t pages = 1;     // pages held: 1, or every page of a stack
  int32_t colours = 1;   // 1 or 3
  bool alpha = false;    // channel colours is opacity
  sample_kind kind = sample_kind::u8;
  int32_t bits = 8;      // significant bits of an integer sample; 32 or 64 for floats
  // The value a viewer shows as white (and as opaque): 2^bits - 1 for
  // unsigned samples, 2^(bits-1) - 1 for signed ones, 1 for floats.
  double white_level = 255;
  int64_t file_pages = 1;  // pages in the file, read or not
  struct release {
    void operator()(void* p) const { free(p); }
  };
  std::unique_ptr<uint8_t[], release> data;  // owned, malloc'd

  // Samples of the whole record, pages included.
  size_t count() const {
    return static_cast<size_t>(width * height * channels * pages);
  }
  // The array of samples of kind T (which must be the kind's type).
  template <class T> const T* as() const {
    return reinterpret_cast<const T*>(data.get());
  }
  template <class T> T* as() { return reinterpret_cast<T*>(data.get()); }
};

// A record of every field of s but data, which is empty: the shape of s,
// for a record of its kind (another band of its rows, say) to be given
// its own extents and array.
samples shape_of(const samples& s);

// Sets *bytes to width * height * channels * pages * sample_bytes(kind)
// and returns true, or returns false when an extent is below 1 or the
// product does not fit a size_t.
bool samples_size(int64_t width, int64_t height, int64_t channels,
                  int64_t pages, sample_kind kind, size_t* bytes);

// Gives s its zero-filled array of the size its extents and kind call for.
// Zero pages are mapped only when written, so a header that promises more
// than its file holds costs what the file holds. Returns false, having
// allocated nothing, when the size overflows or passes limit bytes; throws
// std::bad_alloc when the memory cannot be had.
bool samples_allocate(samples* s, size_t limit);
