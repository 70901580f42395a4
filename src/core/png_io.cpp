#include "png_io.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "output_file.h"

// libpng reports errors by longjmp to the recovery point of the function
// that set it. So decode() and write_png() hold only plain C values: no
// object whose destructor the jump could skip. Pointers that change after
// setjmp are volatile so the recovery branch sees their last value.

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

// Decodes the rest of file, whose 8 signature bytes have been read, into
// out. Closes file on every exit. Returns true on success, with out->block
// owned by the caller; false when libpng failed (it has printed its line)
// or a buffer could not be had, with nothing left allocated.
bool decode(FILE* file, decoded_rows* out) {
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

  png_init_io(png, file);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);

  png_uint_32 width, height;
  int bit_depth, colour_type;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &colour_type, nullptr,
               nullptr, nullptr);
  register_transformations(png, info, bit_depth, colour_type);
  png_read_update_info(png, info);
  size_t rowbytes = png_get_rowbytes(png, info);
  int channels = png_get_channels(png, info);

  size_t block_bytes, result_bytes;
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

// Everything write_png() may hold when it gives up, in the order it goes.
int abandon_write(FILE* file, png_structp png, png_infop info,
                  png_bytep* rows) {
  png_destroy_write_struct(&png, &info);
  fclose(file);
  free(rows);
  return 1;
}

}  // namespace

image_ptr read_png(const char* path) {
  FILE* file = fopen(path, "rb");
  if (!file)
    return nullptr;
  unsigned char signature[8];
  if (fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    fclose(file);
    return nullptr;
  }
  decoded_rows rows;
  if (!decode(file, &rows))
    return nullptr;
  // The rows become the image's pixels: 3-sample rows are already the
  // image layout, 4-sample rows are squeezed in place. No second block.
  if (rows.channels == 4)
    drop_alpha_in_place(&rows);
  return image_adopt(rows.width, rows.height, 3, rows.block);
}

int write_png(const image* im, const char* path) {
  GRIDMERE_ASSERT(im);
  GRIDMERE_ASSERT(im->channels == 3);
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png)
    return 1;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return 1;
  }
  FILE* file = open_output(path);
  if (!file) {
    png_destroy_write_struct(&png, &info);
    return 1;
  }
  // Unbuffered, so that every short write (a full disk, a file-size limit)
  // reaches libpng as its "Write Error" instead of hiding in a stdio buffer
  // until the close. libpng already hands over whole chunks.
  setvbuf(file, nullptr, _IONBF, 0);
  png_bytep* volatile rows = nullptr;
  if (setjmp(png_jmpbuf(png)))
    return abandon_write(file, png, info, rows);

  png_init_io(png, file);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, static_cast<png_uint_32>(im->width),
               static_cast<png_uint_32>(im->height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);

  rows = static_cast<png_bytep*>(
      malloc(static_cast<size_t>(im->height) * sizeof(png_bytep)));
  if (!rows)
    return abandon_write(file, png, info, rows);
  for (int64_t i = 0; i < im->height; ++i)
    rows[i] = im->pixels + i * im->width * 3;
  png_write_image(png, rows);
  free(rows);
  rows = nullptr;
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // A failed close (a deferred write error on some file systems) means the
  // file is not whole: report it rather than claim success.
  return fclose(file) == 0 ? 0 : 1;
}
