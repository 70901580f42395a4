/*
 * Works out how much memory a picture's samples take and allocates it. samples_allocate reads the
 * extents and kind already set in the record, so a reader fills those in first; samples_size does
 * the arithmetic and rejects what cannot be represented.
 */
#include "read/samples.h"

#include <new>

size_t sample_bytes(sample_kind kind) {
  switch (kind) {
    case sample_kind::u8:
    case sample_kind::i8:
      return 1;
    case sample_kind::u16:
    case sample_kind::i16:
      return 2;
    case sample_kind::u32:
    case sample_kind::i32:
    case sample_kind::f32:
      return 4;
    case sample_kind::f64:
      return 8;
  }
  return 1;
}

const char* sample_kind_name(sample_kind kind) {
  switch (kind) {
    case sample_kind::u8: return "uint8";
    case sample_kind::u16: return "uint16";
    case sample_kind::u32: return "uint32";
    case sample_kind::i8: return "int8";
    case sample_kind::i16: return "int16";
    case sample_kind::i32: return "int32";
    case sample_kind::f32: return "float32";
    case sample_kind::f64: return "float64";
  }
  return "uint8";
}

bool is_float(sample_kind kind) {
  return kind == sample_kind::f32 || kind == sample_kind::f64;
}

bool samples_size(int64_t width, int64_t height, int64_t channels,
                  int64_t pages, sample_kind kind, size_t* bytes) {
  // Tested before the casts below, which would turn a negative extent into a huge one.
  if (width < 1 || height < 1 || channels < 1 || pages < 1)
    return false;
  size_t n = sample_bytes(kind);
  // Overflow is checked at every factor: 640 x 480 x 3 x 1 of u16 goes from 2 to 1280, 614400,
  // 1843200 and stays there.
  for (int64_t extent : {width, height, channels, pages})
    if (__builtin_mul_overflow(n, static_cast<uint64_t>(extent), &n))
      return false;
  *bytes = n;
  return true;
}

bool samples_allocate(samples* s, size_t limit) {
  size_t bytes;
  if (!samples_size(s->width, s->height, s->channels, s->pages, s->kind,
                    &bytes) ||
      bytes > limit)
    return false;
  // calloc pairs with the free in samples::release. bytes is at least 1 here, so null means the
  // memory could not be had.
  void* p = calloc(bytes, 1);
  if (!p)
    throw std::bad_alloc();
  s->data.reset(static_cast<uint8_t*>(p));
  return true;
}

samples shape_of(const samples& s) {
  // Copied field by field because the owning data pointer makes samples uncopyable; a new field
  // has to be added here too.
  samples out;
  out.width = s.width;
  out.height = s.height;
  out.channels = s.channels;
  out.pages = s.pages;
  out.colours = s.colours;
  out.alpha = s.alpha;
  out.kind = s.kind;
  out.bits = s.bits;
  out.white_level = s.white_level;
  out.file_pages = s.file_pages;
  return out;
}
