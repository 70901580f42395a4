#include "png/png_samples.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

// libpng leaves by longjmp on an error, so the two functions that call
// setjmp (read_header and read_rows) hold only plain C values; the
// samples are allocated between them, by a caller that holds the C++
// objects.

namespace {

// libpng's handlers: the first error's text is kept for the message, and
// warnings are dropped.
struct png_messages {
  char text[256];
};

void on_error(png_structp png, png_const_charp message) {
  auto* m = static_cast<png_messages*>(png_get_error_ptr(png));
  if (m->text[0] == '\0')
    snprintf(m->text, sizeof m->text, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

struct png_header {
  png_uint_32 width, height;
  int channels;     // after the transformations
  int bit_depth;    // 8 or 16
  int colours;      // 1 or 3
  bool alpha;
  size_t rowbytes;
  bool too_large;   // the samples would pass the limit: nothing decoded
};

// Reads the header and registers the transformations. False on libpng's
// error. A header whose samples would pass limit bytes sets too_large and
// stops before libpng allocates its row buffers, which are as wide as the
// picture.
bool read_header(png_structp png, png_infop info, FILE* file, size_t limit,
                 png_header* out) {
  if (setjmp(png_jmpbuf(png)))
    return false;
  png_init_io(png, file);
  png_set_sig_bytes(png, 8);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  png_uint_32 width, height;
  int bit_depth, colour_type;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &colour_type, nullptr,
               nullptr, nullptr);
  out->width = width;
  out->height = height;
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  const int stored_channels =
      (colour_type & PNG_COLOR_MASK_COLOR ? 3 : 1) +
      ((colour_type & PNG_COLOR_MASK_ALPHA) || trns ? 1 : 0);
  size_t bytes;
  out->too_large =
      !samples_size(width, height, stored_channels, 1,
                    bit_depth == 16 ? sample_kind::u16 : sample_kind::u8,
                    &bytes) ||
      bytes > limit;
  if (out->too_large)
    return true;
  png_set_expand(png);
  if (bit_depth == 16)
    png_set_swap(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out->channels = png_get_channels(png, info);
  out->bit_depth = png_get_bit_depth(png, info);
  const int type = png_get_color_type(png, info);
  out->colours = type & PNG_COLOR_MASK_COLOR ? 3 : 1;
  out->alpha = (type & PNG_COLOR_MASK_ALPHA) != 0;
  out->rowbytes = png_get_rowbytes(png, info);
  return true;
}

// Decodes every row into block, rowbytes apart; rows is the caller's array
// of height row pointers. False on libpng's error.
bool read_rows(png_structp png, png_infop info, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png)))
    return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

struct png_reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  FILE* file;
  png_messages messages{};
  explicit png_reader(FILE* f) : file(f) {}
  ~png_reader() {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    fclose(file);
  }
  png_reader(const png_reader&) = delete;
  png_reader& operator=(const png_reader&) = delete;
};

}  // namespace

bool read_png_samples(FILE* file, const char* path, size_t limit, samples* out,
                      std::string* error) {
  png_reader r(file);
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.messages, on_error,
                                 on_warning);
  if (!r.png)
    throw std::bad_alloc();
  r.info = png_create_info_struct(r.png);
  if (!r.info)
    throw std::bad_alloc();
  // The dimensions libpng takes are limited to what the samples may hold.
  png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);
  auto broken = [&] {
    *error = std::string(path) + ": " +
             (r.messages.text[0] ? r.messages.text : "a broken PNG");
    return false;
  };
  png_header h{};
  if (!read_header(r.png, r.info, r.file, limit, &h))
    return broken();
  samples s;
  s.width = h.width;
  s.height = h.height;
  s.channels = h.channels;
  s.colours = h.colours;
  s.alpha = h.alpha;
  s.kind = h.bit_depth == 16 ? sample_kind::u16 : sample_kind::u8;
  s.bits = h.bit_depth;
  s.white_level = h.bit_depth == 16 ? 65535 : 255;
  if (h.too_large || !samples_allocate(&s, limit) ||
      h.rowbytes != size_t{h.width} * h.channels * (h.bit_depth / 8)) {
    *error = std::string(path) + ": its header claims " +
             std::to_string(h.width) + " x " + std::to_string(h.height) +
             " pixels, more than can be held";
    return false;
  }
  std::unique_ptr<png_bytep[]> rows(new png_bytep[h.height]);
  for (png_uint_32 y = 0; y < h.height; ++y)
    rows[y] = s.data.get() + y * h.rowbytes;
  if (!read_rows(r.png, r.info, rows.get()))
    return broken();
  *out = std::move(s);
  return true;
}
