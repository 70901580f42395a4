/*
 * Turns a picture's samples into one grey value a pixel, and words the remark that says how.
 * Signed kinds are refused, a single channel is moved across whole, and other layouts get a new
 * array that one template fills for each sample type. The wording chooses by colours and kind just
 * as the filling does, so the two must change together.
 */
#include "surface/surface_grey.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace {

template <class T>
void grey_of(const samples& pic, T* out) {
  // The step is all channels, so alpha and extras are passed over; with colours other than 1, each
  // pixel needs at least three.
  const T* p = pic.as<T>();
  const size_t pixels = static_cast<size_t>(pic.width * pic.height);
  const size_t step = static_cast<size_t>(pic.channels);
  for (size_t i = 0; i < pixels; ++i, p += step) {
    if (pic.colours == 1) {
      out[i] = p[0];
    } else if constexpr (std::is_integral_v<T>) {
      // The weights add up to 65536 and 32768 rounds to nearest, so 255, 255, 255 gives 255 and no
      // result outgrows T.
      out[i] = static_cast<T>((19595 * int64_t{p[0]} + 38470 * int64_t{p[1]} +
                               7471 * int64_t{p[2]} + 32768) >>
                              16);
    } else {
      const T r = static_cast<T>(0.299), g = static_cast<T>(0.587),
              b = static_cast<T>(0.114);
      out[i] = r * p[0] + g * p[1] + b * p[2];
    }
  }
}

}  // namespace

std::string surface_grey(samples&& pic, samples* grey) {
  // Refused before *grey is written, so it keeps its old contents.
  if (pic.kind == sample_kind::i8 || pic.kind == sample_kind::i16 ||
      pic.kind == sample_kind::i32)
    return std::string("signed samples have no surface rule: ") +
           sample_kind_name(pic.kind);
  if (pic.channels == 1) {
    // A stack's first page leads its array: the others are left unread.
    *grey = std::move(pic);
    grey->pages = 1;
    return "";
  }
  grey->width = pic.width;
  grey->height = pic.height;
  grey->channels = 1;
  grey->pages = 1;
  grey->colours = 1;
  grey->alpha = false;
  grey->kind = pic.kind;
  grey->bits = pic.bits;
  grey->white_level = pic.white_level;
  grey->file_pages = pic.file_pages;
  if (!samples_allocate(grey, SIZE_MAX))
    throw std::bad_alloc();
  // The signed kinds having returned above, default is left for doubles.
  switch (pic.kind) {
    case sample_kind::u8: grey_of(pic, grey->as<uint8_t>()); break;
    case sample_kind::u16: grey_of(pic, grey->as<uint16_t>()); break;
    case sample_kind::u32: grey_of(pic, grey->as<uint32_t>()); break;
    case sample_kind::f32: grey_of(pic, grey->as<float>()); break;
    default: grey_of(pic, grey->as<double>()); break;
  }
  return "";
}

std::string surface_grey_text(const samples& pic) {
  const std::string kind = sample_kind_name(pic.kind);
  if (pic.colours == 1)
    return "the picture's " + kind + " samples themselves";
  if (is_float(pic.kind))
    return "the luma 0.299 R + 0.587 G + 0.114 B of the picture's " + kind +
           " samples, in " + kind;
  return "the luma (19595 R + 38470 G + 7471 B + 32768) >> 16 of the "
         "picture's " + kind + " samples";
}
