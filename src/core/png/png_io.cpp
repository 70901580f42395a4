#include "png/png_io.h"

#include <png.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "levels/mask.h"
#include "levels/pyramid.h"
#include "png/png_fast.h"
#include "png/png_stream.h"
#include "util/output_file.h"

// libpng reports errors by longjmp to the recovery point of the function
// that set it. So decode(), read_header_quietly() and deflate_image() hold
// only plain C values: no object whose destructor the jump could skip.
// Pointers that change after setjmp are volatile so the recovery branch
// sees their last value. The encoder's callbacks leave by the same jump,
// and hold nothing either when they take it.
//
// Two ways to read. libpng decodes every file; the fast decoder only the
// common kinds, from the image data on, and only when it can be sure of
// the file. It goes first: libpng reads the header for it, quietly, its
// warnings kept. When the fast decoder takes the file to its end, the
// warnings are printed as libpng's own handler prints them; when it stands
// aside, nothing has been printed, and libpng decodes the file from the
// start exactly as it always has, printing what it always printed.

namespace {

// Everything decode() may hold when it gives up, in the order it goes.
bool abandon_read(FILE* file, png_structp png, png_infop info, png_bytep* rows,
                  uint8_t* block) {
  fclose(file);
  png_destroy_read_struct(&png, &info, nullptr);
  free(rows);
  free(block);
  return false;
}

// What decode() hands back: the transformed rows, back to back.
struct decoded_rows {
  png_uint_32 width;
  png_uint_32 height;
  int channels;     // 3, or 4 with alpha still in place
  size_t rowbytes;  // width * channels
  uint8_t* block;   // height * rowbytes bytes, malloc'd, the caller's
};

// The fixed transformations that turn every kind of PNG into 8-bit rows of
// 3 or 4 samples holding the stored colours.
void register_transformations(png_structp png, png_infop info, int bit_depth,
                              int colour_type) {
  if (colour_type == PNG_COLOR_TYPE_PALETTE)
    png_set_expand(png);
  if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8)
    png_set_expand(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_expand(png);
  if (bit_depth == 16)
    png_set_strip_16(png);
  if (colour_type == PNG_COLOR_TYPE_GRAY ||
      colour_type == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
}

// Has libpng read file, whose 8 signature bytes have been read, up to the
// image data, with its own checks: the one way both decoders judge a
// header, so that the fast decoder takes only what libpng would. Leaves by
// libpng's jump on an error, and holds nothing when it does.
//
// The picture is all the program uses: libpng skips every ancillary chunk
// but tRNS (whose presence decides the expansion) without holding it, so
// text, profiles and the rest cost what reading past them costs, however
// much they would inflate to. Their CRCs are still checked, with the
// same warning as when they were read.
void read_to_image_data(png_structp png, png_infop info, FILE* file) {
  png_init_io(png, file);
  png_set_sig_bytes(png, 8);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
}

// Decodes the rest of file, whose 8 signature bytes have been read, into
// out. Closes file on every exit. Returns true on success, with out->block
// owned by the caller; false when libpng failed (it has printed its line)
// or a buffer could not be had, with nothing left allocated and, for the
// buffer, *out_of_memory set.
bool decode(FILE* file, decoded_rows* out, bool* out_of_memory) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) {
    fclose(file);
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    fclose(file);
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  uint8_t* volatile block = nullptr;
  png_bytep* volatile rows = nullptr;
  if (setjmp(png_jmpbuf(png)))
    return abandon_read(file, png, info, rows, block);

  read_to_image_data(png, info, file);

  png_uint_32 width, height;
  int bit_depth, colour_type;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &colour_type, nullptr,
               nullptr, nullptr);
  register_transformations(png, info, bit_depth, colour_type);
  png_read_update_info(png, info);
  size_t rowbytes = png_get_rowbytes(png, info);
  int channels = png_get_channels(png, info);

  size_t block_bytes, result_bytes;
  *out_of_memory = true;
  if (!image_size(height, rowbytes, 1, &block_bytes) ||
      !image_size(width, height, 3, &result_bytes))
    return abandon_read(file, png, info, rows, block);
  // calloc: a huge block comes as untouched zero pages, so a header that
  // promises more rows than the stream holds costs no more than its data.
  block = static_cast<uint8_t*>(calloc(block_bytes, 1));
  if (!block)
    return abandon_read(file, png, info, rows, block);
  rows = static_cast<png_bytep*>(malloc(height * sizeof(png_bytep)));
  if (!rows)
    return abandon_read(file, png, info, rows, block);
  *out_of_memory = false;
  for (png_uint_32 i = 0; i < height; ++i)
    rows[i] = block + i * rowbytes;

  png_read_image(png, rows);
  free(rows);
  rows = nullptr;
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  fclose(file);

  *out = {width, height, channels, rowbytes, block};
  return true;
}

// Squeezes 4-sample rows to 3 samples within the block, dropping alpha.
// Each pixel moves to a lower or equal address, so a forward pass never
// overwrites a byte it has yet to read.
void drop_alpha_in_place(decoded_rows* rows) {
  uint8_t* dst = rows->block;
  for (png_uint_32 y = 0; y < rows->height; ++y) {
    const uint8_t* src = rows->block + y * rows->rowbytes;
    for (png_uint_32 x = 0; x < rows->width; ++x, src += 4, dst += 3) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
  }
  size_t bytes = static_cast<size_t>(rows->width) * rows->height * 3;
  if (void* smaller = realloc(rows->block, bytes))
    rows->block = static_cast<uint8_t*>(smaller);
}

// What the encoder's callbacks work on.
struct encoder {
  encoded_png* out;
  const std::atomic<bool>* cancel;
};

// Blocks grow with the file, so that a small picture takes little and a
// large one few blocks, and stop at a size whose unused end is small beside
// the bytes. A write larger than that has a block of its own.
constexpr size_t first_block = size_t{64} << 10;
constexpr size_t largest_block = size_t{4} << 20;

// Appends one of libpng's writes whole to the last block, or to a new one.
// Returns false when no block could be had.
bool keep_write(encoded_png* out, const uint8_t* data, size_t length) {
  try {
    std::vector<std::vector<uint8_t>>& blocks = out->blocks;
    if (blocks.empty() ||
        blocks.back().capacity() - blocks.back().size() < length) {
      size_t total = 0;
      for (const std::vector<uint8_t>& b : blocks)
        total += b.size();
      size_t capacity = total < first_block     ? first_block
                        : total < largest_block ? total
                                                : largest_block;
      if (capacity < length)
        capacity = length;
      blocks.emplace_back();
      blocks.back().reserve(capacity);
    }
    blocks.back().insert(blocks.back().end(), data, data + length);
    out->writes.push_back(length);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool keep_message(encoded_png* out, bool error, png_const_charp text) {
  try {
    out->messages.push_back(
        {out->writes.size(), error, text ? text : "undefined"});
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// libpng's write function: the bytes go to memory instead of a file.
void write_to_memory(png_structp png, png_bytep data, size_t length) {
  encoder* e = static_cast<encoder*>(png_get_io_ptr(png));
  if (e->cancel && e->cancel->load(std::memory_order_relaxed)) {
    e->out->cancelled = true;
    png_longjmp(png, 1);
  }
  if (!keep_write(e->out, data, length)) {
    e->out->out_of_memory = true;
    png_longjmp(png, 1);
  }
}

// Memory needs no flushing; libpng's own flush would take the encoder for
// a FILE.
void flush_nothing(png_structp) {}

// libpng's error and warning handlers: the line is kept, not printed. The
// error handler must not return; it leaves by libpng's jump, as libpng's
// own handler does after printing.
void keep_encoder_error(png_structp png, png_const_charp text) {
  encoder* e = static_cast<encoder*>(png_get_error_ptr(png));
  if (!keep_message(e->out, true, text))
    e->out->out_of_memory = true;
  png_longjmp(png, 1);
}

void keep_encoder_warning(png_structp png, png_const_charp text) {
  encoder* e = static_cast<encoder*>(png_get_error_ptr(png));
  if (!keep_message(e->out, false, text))
    e->out->out_of_memory = true;
}

// libpng's allocator, which it also hands zlib: malloc, a failure noted.
png_voidp encoder_malloc(png_structp png, png_alloc_size_t size) {
  void* p = malloc(size);
  if (!p)
    static_cast<encoder*>(png_get_mem_ptr(png))->out->memory_short = true;
  return p;
}

void encoder_free(png_structp, png_voidp p) { free(p); }

// The steps of storing an image with libpng, into e->out. Where the file
// would be opened, only the moment is marked: store_png opens it.
void deflate_image(const image* im, encoder* e) {
  encoded_png* out = e->out;
  png_structp png = png_create_write_struct_2(
      PNG_LIBPNG_VER_STRING, e, keep_encoder_error, keep_encoder_warning, e,
      encoder_malloc, encoder_free);
  if (!png)
    return;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return;
  }
  out->opens_file = true;
  out->messages_before_file = out->messages.size();
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return;
  }

  png_set_write_fn(png, e, write_to_memory, flush_nothing);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, static_cast<png_uint_32>(im->width),
               static_cast<png_uint_32>(im->height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);

  // Not interlaced: png_write_image would be this loop, over a table of
  // row pointers.
  for (int64_t i = 0; i < im->height; ++i)
    png_write_row(png, im->pixels + i * im->width * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  out->complete = true;
}

// libpng's default handlers print exactly these lines.
void print_message(const encoded_png::message& m) {
  fprintf(stderr, "libpng %s: %s\n", m.error ? "error" : "warning",
          m.text.c_str());
}

// What libpng said while it read the header for the fast decoder: its
// warnings, each as its default handler would have printed it.
struct header_reading {
  png_layout layout;
  char warnings[4096];
  size_t length;
  bool overflowed;  // more than the buffer holds: left to libpng to print
};

void keep_header_warning(png_structp png, png_const_charp message) {
  auto* reading = static_cast<header_reading*>(png_get_error_ptr(png));
  const size_t room = sizeof reading->warnings - reading->length;
  const int n = snprintf(reading->warnings + reading->length, room,
                         "libpng warning: %s\n", message);
  if (n < 0 || static_cast<size_t>(n) >= room)
    reading->overflowed = true;
  else
    reading->length += static_cast<size_t>(n);
}

[[noreturn]] void leave_quietly(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

// Has libpng read and judge everything before the image data, as decode()
// does, with its errors silenced and its warnings kept in reading. True
// when it accepted all of it.
bool read_header_quietly(FILE* file, header_reading* reading) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, reading,
                                           leave_quietly, keep_header_warning);
  if (!png)
    return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  read_to_image_data(png, info, file);

  png_uint_32 width, height;
  int bit_depth, colour_type, interlace;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &colour_type,
               &interlace, nullptr, nullptr);
  png_layout& layout = reading->layout;
  layout.width = width;
  layout.height = height;
  layout.bit_depth = bit_depth;
  layout.colour_type = colour_type;
  layout.interlace = interlace;
  png_colorp palette;
  int entries = 0;
  if (png_get_PLTE(png, info, &palette, &entries) & PNG_INFO_PLTE) {
    layout.palette_entries = entries;
    for (int i = 0; i < entries && i < 256; ++i) {
      layout.palette[i][0] = palette[i].red;
      layout.palette[i][1] = palette[i].green;
      layout.palette[i][2] = palette[i].blue;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// libpng stops reading the header right behind the length and type of the
// first IDAT chunk; *length is that chunk's. False when the file is not
// where that places it.
bool first_idat_length(FILE* file, uint32_t* length) {
  const long at = ftell(file);
  unsigned char bytes[8];
  if (at < 16 || fseek(file, at - 8, SEEK_SET) != 0 ||
      fread(bytes, 1, 8, file) != 8 || memcmp(bytes + 4, "IDAT", 4) != 0)
    return false;
  *length = png_get_uint_32(bytes);
  return true;
}

// The fast decoder's attempt on file, open just behind its signature:
// libpng judges the header, then image_data(layout, first IDAT length)
// decodes the rest. True with libpng's warnings on the header printed;
// false, having printed nothing, with the file anywhere.
template <class ImageData>
bool decode_fast(FILE* file, ImageData image_data) {
  header_reading reading{};
  uint32_t length;
  if (!read_header_quietly(file, &reading) || reading.overflowed ||
      !fast_decoder_takes(reading.layout) || !first_idat_length(file, &length) ||
      !image_data(reading.layout, length))
    return false;
  fwrite(reading.warnings, 1, reading.length, stderr);
  return true;
}

// decode_fast into the picture, the mask or both.
bool decode_fast(FILE* file, const decode_targets& targets, decoded_image* out) {
  return decode_fast(file, [&](const png_layout& layout, uint32_t length) {
    return decode_image_data(file, layout, length, targets, out);
  });
}

// The libpng way, the only one there was, for file open just behind its
// signature. Closes the file.
image_ptr decode_with_libpng(FILE* file, bool* out_of_memory) {
  decoded_rows rows;
  if (!decode(file, &rows, out_of_memory))
    return nullptr;
  // The rows become the image's pixels: 3-sample rows are already the
  // image layout, 4-sample rows are squeezed in place. No second block.
  if (rows.channels == 4)
    drop_alpha_in_place(&rows);
  return image_adopt(rows.width, rows.height, 3, rows.block);
}

// Opens path and checks its signature; null, the file closed, when either
// fails.
FILE* open_png(const char* path) {
  FILE* file = fopen(path, "rb");
  if (!file)
    return nullptr;
  unsigned char signature[8];
  if (fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    fclose(file);
    return nullptr;
  }
  return file;
}

// Only a regular file can be read a second time from its start.
bool can_rewind(FILE* file) {
  struct stat status;
  return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

// Every read of a file: the fast decoder where it can be sure of the file
// (fast(file, layout, first IDAT length), through decode_fast), otherwise
// libpng from the start (slow(file), which closes the file).
template <class Fast, class Slow>
bool read_file(const char* path, png_decoder* used, Fast fast, Slow slow) {
  if (used)
    *used = png_decoder::libpng;
  FILE* file = open_png(path);
  if (!file)
    return false;
  if (can_rewind(file)) {
    if (decode_fast(file, [&](const png_layout& layout, uint32_t length) {
          return fast(file, layout, length);
        })) {
      fclose(file);
      if (used)
        *used = png_decoder::fast;
      return true;
    }
    if (fseek(file, 8, SEEK_SET) != 0) {
      fclose(file);
      return false;
    }
  }
  return slow(file);
}

// read_png and read_png_masked: make_mask after libpng.
bool read_either(const char* path, const decode_targets& targets,
                 decoded_image* out, png_decoder* used, bool* out_of_memory) {
  return read_file(
      path, used,
      [&](FILE* file, const png_layout& layout, uint32_t length) {
        return decode_image_data(file, layout, length, targets, out);
      },
      [&](FILE* file) {
        image_ptr rgb = decode_with_libpng(file, out_of_memory);
        if (!rgb)
          return false;
        if (targets.mask_colour)
          out->mask = make_mask(rgb.get(), targets.mask_colour);
        if (targets.picture)
          out->rgb = std::move(rgb);
        return true;
      });
}

}  // namespace

image_ptr read_png(const char* path, png_decoder* used) {
  decoded_image picture;
  bool out_of_memory = false;
  if (!read_either(path, decode_targets{}, &picture, used, &out_of_memory))
    return nullptr;
  return std::move(picture.rgb);
}

image_ptr read_png_masked(const char* path, const uint8_t mask_colour[3],
                          image_ptr* rgb, png_decoder* used,
                          bool* out_of_memory) {
  decoded_image picture;
  const decode_targets targets{.picture = rgb != nullptr, .mask_colour = mask_colour};
  bool memory_short = false;
  if (!read_either(path, targets, &picture, used, &memory_short)) {
    if (out_of_memory)
      *out_of_memory = memory_short;
    return nullptr;
  }
  if (rgb)
    *rgb = std::move(picture.rgb);
  return std::move(picture.mask);
}

bool read_png_counts(const char* path, const stream_plan& plan,
                     std::vector<int64_t>* counts, png_decoder* used) {
  return read_file(
      path, used,
      [&](FILE* file, const png_layout& layout, uint32_t length) {
        return stream_counts(file, layout, length, plan, counts);
      },
      [&](FILE* file) {
        // libpng's picture goes the way every picture went before the
        // stream: its mask, its outline, its pyramid, each held whole.
        bool out_of_memory = false;
        image_ptr rgb = decode_with_libpng(file, &out_of_memory);
        if (!rgb)
          return false;
        image_ptr mask = make_mask(rgb.get(), plan.mask_colour);
        rgb.reset();
        if (plan.edge)
          mask = detect_edges(mask.get());
        scale_ptr head = build_scales(std::move(mask));
        count_boxes(head.get());
        *counts = level_counts(head.get());
        return true;
      });
}

bool read_png_bits(const char* path, const stream_plan& plan,
                   foreground_bits* bits, png_decoder* used,
                   bool* out_of_memory) {
  bool memory_short = false;
  const bool read = read_file(
      path, used,
      [&](FILE* file, const png_layout& layout, uint32_t length) {
        return stream_bits(file, layout, length, plan, bits);
      },
      [&](FILE* file) {
        // libpng's picture goes the way every picture went before: its
        // mask and outline held whole, then packed.
        image_ptr rgb = decode_with_libpng(file, &memory_short);
        if (!rgb)
          return false;
        image_ptr mask = make_mask(rgb.get(), plan.mask_colour);
        rgb.reset();
        if (plan.edge)
          mask = detect_edges(mask.get());
        *bits = pack_foreground(mask->pixels, mask->width, mask->height);
        return true;
      });
  if (!read && out_of_memory)
    *out_of_memory = memory_short;
  return read;
}

image_ptr read_png_ones(const char* path, const stream_plan& plan,
                        png_decoder* used, bool* out_of_memory) {
  image_ptr ones;
  bool memory_short = false;
  const bool read = read_file(
      path, used,
      [&](FILE* file, const png_layout& layout, uint32_t length) {
        return stream_ones(file, layout, length, plan, &ones);
      },
      [&](FILE* file) {
        // libpng's picture: its mask and outline, made ones in their own
        // bytes.
        image_ptr rgb = decode_with_libpng(file, &memory_short);
        if (!rgb)
          return false;
        ones = make_mask(rgb.get(), plan.mask_colour);
        rgb.reset();
        if (plan.edge)
          ones = detect_edges(ones.get());
        uint8_t* m = ones->pixels;
        const int64_t pixels = ones->width * ones->height;
        for (int64_t k = 0; k < pixels; ++k)
          m[k] = m[k] == 0;
        return true;
      });
  if (!read && out_of_memory)
    *out_of_memory = memory_short;
  return read ? std::move(ones) : nullptr;
}

image_ptr read_png_with(png_decoder decoder, const char* path) {
  FILE* file = open_png(path);
  if (!file)
    return nullptr;
  bool out_of_memory = false;
  if (decoder == png_decoder::libpng)
    return decode_with_libpng(file, &out_of_memory);
  decoded_image picture;
  const bool made = decode_fast(file, decode_targets{}, &picture);
  fclose(file);
  return made ? std::move(picture.rgb) : nullptr;
}

encoded_png encode_png(const image* im, const std::atomic<bool>* cancel) {
  GRIDMERE_ASSERT(im);
  GRIDMERE_ASSERT(im->channels == 3);
  encoded_png out;
  encoder e{&out, cancel};
  deflate_image(im, &e);
  out.memory_short = out.memory_short || out.out_of_memory;
  return out;
}

int store_png(const encoded_png& png, const char* path) {
  if (png.out_of_memory || png.cancelled)
    return 1;
  size_t said = 0;
  auto say_until = [&](size_t writes) {
    for (; said < png.messages.size() && png.messages[said].after_writes <= writes;
         ++said)
      print_message(png.messages[said]);
  };
  for (; said < png.messages_before_file; ++said)
    print_message(png.messages[said]);
  if (!png.opens_file)
    return 1;
  FILE* file = open_output(path);
  if (!file)
    return 1;
  // Unbuffered, so that every short write (a full disk, a file-size limit)
  // shows at the write that met it, as libpng's "Write Error", instead of
  // hiding in a stdio buffer until the close. Each of libpng's writes is
  // one call, as when libpng writes to the file itself.
  setvbuf(file, nullptr, _IONBF, 0);
  size_t block = 0, at = 0;
  for (size_t k = 0; k < png.writes.size(); ++k) {
    say_until(k);
    const size_t length = png.writes[k];
    if (at + length > png.blocks[block].size()) {
      ++block;
      at = 0;
    }
    if (fwrite(png.blocks[block].data() + at, 1, length, file) != length) {
      fprintf(stderr, "libpng error: Write Error\n");
      fclose(file);
      return 1;
    }
    at += length;
  }
  say_until(png.writes.size());
  if (!png.complete) {
    fclose(file);
    return 1;
  }
  // A failed close (a deferred write error on some file systems) means the
  // file is not whole: report it rather than claim success.
  return fclose(file) == 0 ? 0 : 1;
}

int write_png(const image* im, const char* path) {
  return store_png(encode_png(im), path);
}
