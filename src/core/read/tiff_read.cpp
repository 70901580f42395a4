#include "read/tiff_read.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "util/memory.h"
#include "util/workers.h"

// libtiff decodes every strip or tile into a buffer of its own making or of
// ours; the samples come out of it row by row, unpacked to the kind that
// holds them. Where the stored rows already are the samples' rows (8, 16,
// 32 or 64-bit samples side by side in strips), libtiff decodes straight
// into the result and nothing is copied.

namespace {

// libtiff breaks some of its messages over lines ("Tag X:\n  Value ..."); a
// refusal is one line, so each break and the blanks about it become one space.
std::string one_line(const char* text) {
  std::string out;
  bool pending_space = false;
  for (const char* c = text; *c; ++c) {
    const unsigned char b = static_cast<unsigned char>(*c);
    if (b < 0x20 || b == 0x7f) {
      while (!out.empty() && out.back() == ' ')
        out.pop_back();
      pending_space = !out.empty();
      continue;
    }
    if (b == ' ' && pending_space)
      continue;
    if (pending_space) {
      out += ' ';
      pending_space = false;
    }
    out += *c;
  }
  return out;
}

// The first error libtiff reports for a file: the reason it gives last is
// most often a summary of the first.
int keep_first_error(TIFF*, void* user, const char* module, const char* format,
                     va_list args) {
  auto* text = static_cast<std::string*>(user);
  if (text->empty()) {
    char line[512];
    vsnprintf(line, sizeof line, format, args);
    *text = one_line(line);
    if (text->empty() && module)
      *text = module;
  }
  return 1;
}

int ignore_warning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct tiff_closer {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using tiff_ptr = std::unique_ptr<TIFF, tiff_closer>;

struct options_freer {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// How one page is stored and what it becomes.
struct page_layout {
  uint32_t width = 0, height = 0;
  uint16_t spp = 1, bits = 1, format = SAMPLEFORMAT_UINT;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  bool planar = false;     // one plane per sample
  bool tiled = false;
  uint32_t block_width = 0, block_height = 0;  // a tile, or a strip's rows
  bool palette = false;    // indices into a colour map, becomes RGB
  bool converted = false;  // through libtiff's RGBA conversion
  bool min_is_white = false;
  int32_t colours = 1;
  bool alpha = false;
  int64_t channels = 1;
  sample_kind kind = sample_kind::u8;
  int32_t out_bits = 8;
  double white_level = 255;
};

bool same_shape(const page_layout& a, const page_layout& b) {
  return a.width == b.width && a.height == b.height &&
         a.channels == b.channels && a.kind == b.kind &&
         a.colours == b.colours && a.alpha == b.alpha &&
         a.out_bits == b.out_bits;
}

std::string shape_text(const page_layout& p) {
  char text[128];
  snprintf(text, sizeof text, "%u x %u, %lld %s of %s", p.width, p.height,
           static_cast<long long>(p.channels),
           p.channels == 1 ? "channel" : "channels", sample_kind_name(p.kind));
  return text;
}

sample_kind integer_kind(int bits, bool is_signed) {
  if (bits <= 8)
    return is_signed ? sample_kind::i8 : sample_kind::u8;
  if (bits <= 16)
    return is_signed ? sample_kind::i16 : sample_kind::u16;
  return is_signed ? sample_kind::i32 : sample_kind::u32;
}

// Fills *p from the current directory. False with *why when the page is
// of a kind this reader does not take.
bool describe_page(TIFF* tif, page_layout* p, std::string* why) {
  uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p->width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p->height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p->spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p->bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &p->format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p->photometric))
    p->photometric =
        p->spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  p->planar = planar == PLANARCONFIG_SEPARATE && p->spp > 1;
  if (p->width < 1 || p->height < 1) {
    *why = "a page without pixels";
    return false;
  }

  // JPEG-compressed YCbCr comes as RGB when libjpeg converts it.
  if (compression == COMPRESSION_JPEG &&
      p->photometric == PHOTOMETRIC_YCBCR && !p->planar) {
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    p->photometric = PHOTOMETRIC_RGB;
  }
  uint16_t extra_count = 0;
  uint16_t* extra = nullptr;
  TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);

  const uint16_t ph = p->photometric;
  const bool direct = (ph == PHOTOMETRIC_MINISBLACK ||
                       ph == PHOTOMETRIC_MINISWHITE ||
                       (ph == PHOTOMETRIC_RGB && p->spp >= 3) ||
                       (ph == PHOTOMETRIC_PALETTE && p->spp == 1)) &&
                      compression != COMPRESSION_OJPEG;
  if (!direct) {
    char message[1024] = "";
    if (!TIFFRGBAImageOK(tif, message)) {
      *why = message[0] ? message : "this kind of TIFF";
      return false;
    }
    p->converted = true;
    p->colours = 3;
    p->alpha = extra_count > 0 && (extra[0] == EXTRASAMPLE_ASSOCALPHA ||
                                   extra[0] == EXTRASAMPLE_UNASSALPHA);
    p->channels = p->alpha ? 4 : 3;
    p->kind = sample_kind::u8;
    p->out_bits = 8;
    p->white_level = 255;
    return true;
  }

  const int bits = p->bits;
  switch (p->format) {
    case SAMPLEFORMAT_UINT:
    case SAMPLEFORMAT_VOID:
    case SAMPLEFORMAT_INT:
      if (bits < 1 || bits > 32) {
        *why = std::to_string(bits) + "-bit integer samples";
        return false;
      }
      p->kind = integer_kind(bits, p->format == SAMPLEFORMAT_INT);
      p->out_bits = bits;
      p->white_level = p->format == SAMPLEFORMAT_INT
                           ? static_cast<double>((uint64_t{1} << (bits - 1)) - 1)
                           : static_cast<double>((uint64_t{1} << bits) - 1);
      break;
    case SAMPLEFORMAT_IEEEFP:
      if (bits != 16 && bits != 32 && bits != 64) {
        *why = std::to_string(bits) + "-bit floating-point samples";
        return false;
      }
      p->kind = bits == 64 ? sample_kind::f64 : sample_kind::f32;
      p->out_bits = bits == 64 ? 64 : 32;
      p->white_level = 1;
      break;
    default:
      *why = "complex samples";
      return false;
  }

  if (ph == PHOTOMETRIC_PALETTE) {
    if (p->format != SAMPLEFORMAT_UINT || bits > 16) {
      *why = "a palette of other than 1 to 16-bit indices";
      return false;
    }
    p->palette = true;
    p->colours = 3;
    p->channels = 3;
    p->kind = sample_kind::u8;
    p->out_bits = 8;
    p->white_level = 255;
  } else {
    p->colours = ph == PHOTOMETRIC_RGB ? 3 : 1;
    p->channels = p->spp;
    p->alpha = p->spp > p->colours && extra_count > 0 &&
               (extra[0] == EXTRASAMPLE_ASSOCALPHA ||
                extra[0] == EXTRASAMPLE_UNASSALPHA);
    p->min_is_white = ph == PHOTOMETRIC_MINISWHITE;
  }

  p->tiled = TIFFIsTiled(tif);
  if (p->tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &p->block_width);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &p->block_height);
    // A tile is decoded whole into a buffer of its own: one far larger
    // than the page would cost more than the picture.
    const uint64_t tile_bytes =
        (uint64_t{p->block_width} * p->spp * p->bits + 7) / 8 * p->block_height;
    const uint64_t page_bytes =
        (uint64_t{p->width} * p->spp * p->bits + 7) / 8 * p->height;
    if (p->block_width < 1 || p->block_height < 1 ||
        p->block_width > (1u << 20) || p->block_height > (1u << 20) ||
        tile_bytes > 4 * page_bytes + (uint64_t{1} << 24)) {
      *why = "tiles of " + std::to_string(p->block_width) + " x " +
             std::to_string(p->block_height) + " pixels";
      return false;
    }
  } else {
    uint32_t rows = p->height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    p->block_width = p->width;
    p->block_height = rows < 1 || rows > p->height ? p->height : rows;
  }
  return true;
}

// IEEE half to single precision, every value exactly.
float half_to_float(uint16_t h) {
  const uint32_t sign = uint32_t{h & 0x8000u} << 16;
  uint32_t exponent = (h >> 10) & 0x1f, mantissa = h & 0x3ffu, bits;
  if (exponent == 0x1f) {
    bits = sign | 0x7f800000u | (mantissa << 13);
  } else if (exponent != 0) {
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    exponent = 113;
    while (!(mantissa & 0x400u)) {
      mantissa <<= 1;
      --exponent;
    }
    bits = sign | (exponent << 23) | ((mantissa & 0x3ffu) << 13);
  }
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

// The count stored samples of bits each from src, as unsigned values.
// Samples of 16, 24, 32 and 64 bits are in the machine's order (libtiff
// swaps them); other widths are packed most significant bit first.
template <class U, class Store>
void for_each_sample(const uint8_t* src, size_t count, int bits, Store store) {
  switch (bits) {
    case 8:
      for (size_t i = 0; i < count; ++i)
        store(i, U{src[i]});
      return;
    case 16:
      for (size_t i = 0; i < count; ++i) {
        uint16_t v;
        memcpy(&v, src + 2 * i, 2);
        store(i, U{v});
      }
      return;
    case 24:
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* s = src + 3 * i;
        uint32_t v = uint32_t{s[0]} | uint32_t{s[1]} << 8 | uint32_t{s[2]} << 16;
        store(i, U(v));
      }
      return;
    case 32:
      for (size_t i = 0; i < count; ++i) {
        uint32_t v;
        memcpy(&v, src + 4 * i, 4);
        store(i, U(v));
      }
      return;
    case 64:
      for (size_t i = 0; i < count; ++i) {
        uint64_t v;
        memcpy(&v, src + 8 * i, 8);
        store(i, U(v));
      }
      return;
    default: {
      uint64_t at = 0;
      for (size_t i = 0; i < count; ++i) {
        uint32_t v = 0;
        for (int b = 0; b < bits; ++b, ++at)
          v = v << 1 | ((src[at >> 3] >> (7 - (at & 7))) & 1u);
        store(i, U(v));
      }
    }
  }
}

// Unpacks count stored samples into dst, one every stride elements, as
// the page's kind.
void unpack(const page_layout& p, const uint8_t* src, size_t count,
            uint8_t* dst_bytes, size_t stride) {
  const int bits = p.bits;
  auto as = [&](auto* dst, auto convert) {
    for_each_sample<uint64_t>(src, count, bits, [&](size_t i, uint64_t v) {
      dst[i * stride] = convert(v);
    });
  };
  auto sign_extend = [bits](uint64_t v) {
    const uint64_t top = uint64_t{1} << (bits - 1);
    return static_cast<int64_t>((v ^ top) - top);
  };
  switch (p.kind) {
    case sample_kind::u8:
      as(dst_bytes, [](uint64_t v) { return static_cast<uint8_t>(v); });
      break;
    case sample_kind::u16:
      as(reinterpret_cast<uint16_t*>(dst_bytes),
         [](uint64_t v) { return static_cast<uint16_t>(v); });
      break;
    case sample_kind::u32:
      as(reinterpret_cast<uint32_t*>(dst_bytes),
         [](uint64_t v) { return static_cast<uint32_t>(v); });
      break;
    case sample_kind::i8:
      as(reinterpret_cast<int8_t*>(dst_bytes),
         [&](uint64_t v) { return static_cast<int8_t>(sign_extend(v)); });
      break;
    case sample_kind::i16:
      as(reinterpret_cast<int16_t*>(dst_bytes),
         [&](uint64_t v) { return static_cast<int16_t>(sign_extend(v)); });
      break;
    case sample_kind::i32:
      as(reinterpret_cast<int32_t*>(dst_bytes),
         [&](uint64_t v) { return static_cast<int32_t>(sign_extend(v)); });
      break;
    case sample_kind::f32:
      if (bits == 16) {
        as(reinterpret_cast<float*>(dst_bytes), [](uint64_t v) {
          return half_to_float(static_cast<uint16_t>(v));
        });
      } else {
        as(reinterpret_cast<float*>(dst_bytes), [](uint64_t v) {
          const uint32_t w = static_cast<uint32_t>(v);
          float f;
          memcpy(&f, &w, 4);
          return f;
        });
      }
      break;
    case sample_kind::f64:
      as(reinterpret_cast<double*>(dst_bytes), [](uint64_t v) {
        double d;
        memcpy(&d, &v, 8);
        return d;
      });
      break;
  }
}

// Whether libtiff's decoded strips are the samples' own rows.
bool rows_as_stored(const page_layout& p) {
  return !p.tiled && !p.planar && !p.palette &&
         p.bits == 8 * static_cast<int>(sample_bytes(p.kind)) &&
         !(p.bits == 16 && p.format == SAMPLEFORMAT_IEEEFP);
}

// The bytes of one stored row of a block, of `across` pixels.
uint64_t stored_row_bytes(const page_layout& p, uint64_t across) {
  const uint64_t per_pixel = p.planar ? 1 : p.spp;
  return (across * per_pixel * p.bits + 7) / 8;
}

// Reads the samples of the page's rows first .. end - 1 into dst (an
// unpalletted page's own layout, or for a palette page, one uint16 index
// a pixel). first is a multiple of the block's height, and so is end
// unless it is the page's height.
bool read_blocks(TIFF* tif, const page_layout& p, uint8_t* dst,
                 size_t dst_sample_bytes, int64_t dst_channels,
                 const page_layout& as_unpacked, uint64_t first, uint64_t end) {
  const uint64_t w = p.width, h = end;
  const size_t dst_row = static_cast<size_t>(w * dst_channels) * dst_sample_bytes;
  if (rows_as_stored(p)) {
    // The rows' pages are mapped a stretch ahead of the strips read into
    // them, on every processor: mapped by the reads, one page at a time
    // on this thread, they cost more than the reads themselves. A file
    // that holds fewer rows than its header promises still costs no more
    // than a stretch past what it holds.
    constexpr uint64_t stretch = uint64_t{32} << 20;
    const uint64_t total = (h - first) * dst_row;
    uint64_t mapped = 0;
    for (uint64_t y = first; y < h; y += p.block_height) {
      const uint64_t rows = std::min<uint64_t>(p.block_height, h - y);
      const tmsize_t want = static_cast<tmsize_t>(rows * dst_row);
      const uint64_t reach = (y - first + rows) * dst_row;
      if (reach > mapped && total >= stretch) {
        const uint64_t upto = std::min(total, std::max(reach, mapped + stretch));
        populate_block_on(dst + mapped, static_cast<size_t>(upto - mapped),
                          usable_processors());
        mapped = upto;
      }
      const tstrip_t strip = TIFFComputeStrip(tif, static_cast<uint32_t>(y), 0);
      if (TIFFReadEncodedStrip(tif, strip, dst + (y - first) * dst_row, want) != want)
        return false;
    }
    return true;
  }
  const uint64_t row_bytes = stored_row_bytes(p, p.block_width);
  const uint64_t block_bytes = row_bytes * p.block_height;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[block_bytes]);
  const uint16_t planes = p.planar ? p.spp : 1;
  for (uint16_t plane = 0; plane < planes; ++plane) {
    for (uint64_t y0 = first; y0 < h; y0 += p.block_height) {
      for (uint64_t x0 = 0; x0 < w; x0 += p.block_width) {
        const uint64_t rows = std::min<uint64_t>(p.block_height, h - y0);
        const uint64_t across = std::min<uint64_t>(p.block_width, w - x0);
        tmsize_t got;
        uint64_t need;
        if (p.tiled) {
          const ttile_t tile = TIFFComputeTile(
              tif, static_cast<uint32_t>(x0), static_cast<uint32_t>(y0), 0,
              plane);
          need = block_bytes;
          got = TIFFReadEncodedTile(tif, tile, buffer.get(),
                                    static_cast<tmsize_t>(block_bytes));
        } else {
          const tstrip_t strip =
              TIFFComputeStrip(tif, static_cast<uint32_t>(y0), plane);
          need = rows * row_bytes;
          got = TIFFReadEncodedStrip(tif, strip, buffer.get(),
                                     static_cast<tmsize_t>(need));
        }
        if (got < 0 || static_cast<uint64_t>(got) < need)
          return false;
        const size_t count = static_cast<size_t>(across * (p.planar ? 1 : p.spp));
        const size_t stride = p.planar ? static_cast<size_t>(dst_channels) : 1;
        for (uint64_t r = 0; r < rows; ++r) {
          uint8_t* out = dst + (y0 - first + r) * dst_row +
                         (x0 * dst_channels + plane) * dst_sample_bytes;
          unpack(as_unpacked, buffer.get() + r * row_bytes, count, out,
                 stride);
        }
      }
    }
  }
  return true;
}

// A viewer shows 0 of a MinIsWhite page as white: the grey channel of
// the pixels of page turned over so that larger is lighter, as in every
// other page.
void turn_over(const page_layout& p, uint8_t* page, size_t pixels) {
  const size_t step = static_cast<size_t>(p.channels);
  auto each = [&](auto* s, auto flip) {
    for (size_t i = 0; i < pixels; ++i)
      s[i * step] = flip(s[i * step]);
  };
  const uint32_t top = p.bits >= 32 ? 0xffffffffu : (uint32_t{1} << p.bits) - 1;
  switch (p.kind) {
    case sample_kind::u8:
      each(page, [&](uint8_t v) { return static_cast<uint8_t>(top - v); });
      break;
    case sample_kind::u16:
      each(reinterpret_cast<uint16_t*>(page),
           [&](uint16_t v) { return static_cast<uint16_t>(top - v); });
      break;
    case sample_kind::u32:
      each(reinterpret_cast<uint32_t*>(page),
           [&](uint32_t v) { return top - v; });
      break;
    case sample_kind::i8:
      each(reinterpret_cast<int8_t*>(page),
           [](int8_t v) { return static_cast<int8_t>(~v); });
      break;
    case sample_kind::i16:
      each(reinterpret_cast<int16_t*>(page),
           [](int16_t v) { return static_cast<int16_t>(~v); });
      break;
    case sample_kind::i32:
      each(reinterpret_cast<int32_t*>(page), [](int32_t v) { return ~v; });
      break;
    case sample_kind::f32:
      each(reinterpret_cast<float*>(page), [](float v) { return 1.0f - v; });
      break;
    case sample_kind::f64:
      each(reinterpret_cast<double*>(page), [](double v) { return 1.0 - v; });
      break;
  }
}

// The page's rows first .. end - 1 of indices (as read_blocks takes them)
// mapped through the colour map to 8-bit RGB: a map of 16-bit entries
// gives their high bytes, one whose entries all lie below 256 (an old
// writer's 8-bit map) gives them as they are.
bool read_palette_rows(TIFF* tif, const page_layout& p, uint8_t* dst,
                       uint64_t first, uint64_t end) {
  uint16_t *red, *green, *blue;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue))
    return false;
  const size_t entries = size_t{1} << p.bits;
  bool eight_bit = true;
  for (size_t i = 0; i < entries; ++i)
    if (red[i] > 255 || green[i] > 255 || blue[i] > 255)
      eight_bit = false;
  const int shift = eight_bit ? 0 : 8;
  const size_t pixels = size_t{p.width} * (end - first);
  std::vector<uint16_t> indices(pixels);
  page_layout as_index = p;
  as_index.kind = sample_kind::u16;
  if (!read_blocks(tif, p, reinterpret_cast<uint8_t*>(indices.data()), 2, 1,
                   as_index, first, end))
    return false;
  for (size_t i = 0; i < pixels; ++i) {
    const uint16_t k = indices[i];
    dst[3 * i] = static_cast<uint8_t>(red[k] >> shift);
    dst[3 * i + 1] = static_cast<uint8_t>(green[k] >> shift);
    dst[3 * i + 2] = static_cast<uint8_t>(blue[k] >> shift);
  }
  return true;
}

// The page through libtiff's RGBA conversion, top row first.
bool read_converted_page(TIFF* tif, const page_layout& p, uint8_t* dst) {
  const size_t pixels = size_t{p.width} * p.height;
  std::vector<uint32_t> raster(pixels);
  if (!TIFFReadRGBAImageOriented(tif, p.width, p.height, raster.data(),
                                 ORIENTATION_TOPLEFT, 1))
    return false;
  const size_t c = static_cast<size_t>(p.channels);
  for (size_t i = 0; i < pixels; ++i) {
    const uint32_t v = raster[i];
    dst[c * i] = static_cast<uint8_t>(TIFFGetR(v));
    dst[c * i + 1] = static_cast<uint8_t>(TIFFGetG(v));
    dst[c * i + 2] = static_cast<uint8_t>(TIFFGetB(v));
    if (p.alpha)
      dst[c * i + 3] = static_cast<uint8_t>(TIFFGetA(v));
  }
  return true;
}

// The samples of rows first .. end - 1 of a page not converted, into
// dst, as read_blocks takes the rows.
bool read_rows(TIFF* tif, const page_layout& p, uint8_t* dst, uint64_t first,
               uint64_t end) {
  if (p.palette)
    return read_palette_rows(tif, p, dst, first, end);
  if (!read_blocks(tif, p, dst, sample_bytes(p.kind), p.channels, p, first,
                   end))
    return false;
  if (p.min_is_white)
    turn_over(p, dst, size_t{p.width} * (end - first));
  return true;
}

bool read_page(TIFF* tif, const page_layout& p, uint8_t* dst) {
  if (p.converted)
    return read_converted_page(tif, p, dst);
  return read_rows(tif, p, dst, 0, p.height);
}

// The value of "key=N" on a line of an ImageJ description, or 1.
long imagej_count(const char* description, const char* key) {
  const size_t n = strlen(key);
  for (const char* line = description; line && *line;) {
    if (strncmp(line, key, n) == 0 && line[n] == '=')
      return strtol(line + n + 1, nullptr, 10);
    line = strchr(line, '\n');
    if (line)
      ++line;
  }
  return 1;
}

// The ImageJ description of the first page, or null.
const char* imagej_description(TIFF* tif) {
  const char* description = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) ||
      !description || strncmp(description, "ImageJ=", 7) != 0)
    return nullptr;
  return description;
}

// The pages of the file: its directories, or the images an ImageJ
// description counts where that is more (ImageJ saves a stack past 4 GiB
// with one directory, its pages' samples one after another).
tdir_t pages_of(TIFF* tif, tdir_t directories) {
  const char* description = imagej_description(tif);
  const long images = description ? imagej_count(description, "images") : 1;
  return images > static_cast<long>(directories) && images < 0x7fffffff
             ? static_cast<tdir_t>(images)
             : directories;
}

// A stack must be one channel at one time point through its pages, each
// with its own directory: an ImageJ hyperstack of more, or a stack of
// pages past the only directory, is refused with what it holds.
bool check_imagej_stack(TIFF* tif, const char* path, tdir_t directories,
                        std::string* error) {
  const char* description = imagej_description(tif);
  if (!description)
    return true;
  const long images = imagej_count(description, "images");
  if (images > static_cast<long>(directories)) {
    *error = std::string(path) + " is an ImageJ stack of " +
             std::to_string(images) + " images of which " +
             std::to_string(directories) +
             (directories == 1 ? " has a directory" : " have directories") +
             " (as ImageJ saves stacks past 4 GiB): such a stack is not read";
    return false;
  }
  const long channels = imagej_count(description, "channels");
  const long frames = imagej_count(description, "frames");
  if (channels <= 1 && frames <= 1)
    return true;
  *error = std::string(path) + " is an ImageJ hyperstack of " +
           std::to_string(channels) + (channels == 1 ? " channel" : " channels") +
           " and " + std::to_string(frames) +
           (frames == 1 ? " time point" : " time points") +
           ": a stack must hold one channel at one time point";
  return false;
}

// The samples record of one page p of a file of pages pages, without
// its array.
samples shape_of_page(const page_layout& p, tdir_t pages) {
  samples s;
  s.width = p.width;
  s.height = p.height;
  s.channels = p.channels;
  s.colours = p.colours;
  s.alpha = p.alpha;
  s.kind = p.kind;
  s.bits = p.out_bits;
  s.white_level = p.white_level;
  s.file_pages = std::max<int64_t>(pages, 1);
  return s;
}

}  // namespace

bool read_tiff(int fd, const char* path, const read_options& options,
               size_t limit, samples* out, std::string* error) {
  std::string message;
  std::unique_ptr<TIFFOpenOptions, options_freer> opts(TIFFOpenOptionsAlloc());
  if (!opts) {
    close(fd);
    throw std::bad_alloc();
  }
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), keep_first_error, &message);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), ignore_warning, nullptr);
  // libtiff's own buffers (a strip, a directory's arrays) are held to what
  // the samples may take, so that a lying header is refused by libtiff too.
  TIFFOpenOptionsSetMaxSingleMemAlloc(
      opts.get(), static_cast<tmsize_t>(std::min<uint64_t>(limit, INT64_MAX)));
  // Read, not mapped: a mapped file's pages count in the process's memory
  // beside the samples, doubling the peak of a large stack, and uncompressed
  // strips are then read straight into the samples.
  tiff_ptr tif(TIFFFdOpenExt(fd, path, "rm", opts.get()));
  if (!tif) {
    close(fd);
    *error = std::string(path) + ": " +
             (message.empty() ? "not a readable TIFF" : message);
    return false;
  }
  auto broken = [&](const std::string& why) {
    *error = std::string(path) + ": " +
             (message.empty() ? why : message);
    return false;
  };

  page_layout first;
  std::string why;
  if (!describe_page(tif.get(), &first, &why)) {
    *error = std::string(path) + ": " + why + " is not supported";
    return false;
  }
  const tdir_t directories = TIFFNumberOfDirectories(tif.get());
  if (options.all_pages &&
      !check_imagej_stack(tif.get(), path, directories, error))
    return false;
  const tdir_t pages = options.all_pages ? directories
                                         : pages_of(tif.get(), directories);

  samples s = shape_of_page(first, pages);
  s.pages = options.all_pages ? std::max<int64_t>(pages, 1) : 1;
  if (!samples_allocate(&s, limit)) {
    *error = std::string(path) + ": its header claims " +
             std::to_string(s.pages) + (s.pages == 1 ? " page" : " pages") +
             " of " + shape_text(first) + ", more than can be held";
    return false;
  }
  const size_t page_bytes = s.count() / s.pages * sample_bytes(s.kind);
  for (int64_t z = 0; z < s.pages; ++z) {
    page_layout p = first;
    if (z > 0) {
      if (!TIFFReadDirectory(tif.get()))
        return broken("page " + std::to_string(z + 1) + " cannot be read");
      p = page_layout{};
      if (!describe_page(tif.get(), &p, &why)) {
        *error = std::string(path) + ": page " + std::to_string(z + 1) +
                 ": " + why + " is not supported";
        return false;
      }
      if (!same_shape(p, first)) {
        *error = std::string(path) + ": page " + std::to_string(z + 1) +
                 " is " + shape_text(p) + " but page 1 is " +
                 shape_text(first) + ": a stack's pages must be alike";
        return false;
      }
    }
    if (!read_page(tif.get(), p, s.data.get() + z * page_bytes))
      return broken("the image data of page " + std::to_string(z + 1) +
                    " is short");
  }
  *out = std::move(s);
  return true;
}

struct tiff_rows::state {
  std::string path;
  std::string message;
  std::unique_ptr<TIFFOpenOptions, options_freer> options;
  tiff_ptr tif;
  page_layout page;
  samples shape;
  size_t limit = 0;
  uint64_t next = 0;
};

tiff_rows::tiff_rows() = default;
tiff_rows::~tiff_rows() = default;

bool tiff_rows::open(const char* path, std::string* error, uint64_t limit) {
  auto st = std::make_unique<state>();
  st->path = path;
  st->limit = limit ? static_cast<size_t>(std::min<uint64_t>(limit, SIZE_MAX))
                    : memory_ceiling();
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::string("cannot open ") + path + ": " + strerror(errno);
    return false;
  }
  st->options.reset(TIFFOpenOptionsAlloc());
  if (!st->options) {
    close(fd);
    throw std::bad_alloc();
  }
  TIFFOpenOptionsSetErrorHandlerExtR(st->options.get(), keep_first_error,
                                     &st->message);
  TIFFOpenOptionsSetWarningHandlerExtR(st->options.get(), ignore_warning,
                                       nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(
      st->options.get(),
      static_cast<tmsize_t>(std::min<uint64_t>(st->limit, INT64_MAX)));
  st->tif.reset(TIFFFdOpenExt(fd, path, "rm", st->options.get()));
  if (!st->tif) {
    close(fd);
    *error = std::string(path) + ": " +
             (st->message.empty() ? "not a readable TIFF" : st->message);
    return false;
  }
  std::string why;
  if (!describe_page(st->tif.get(), &st->page, &why)) {
    *error = std::string(path) + ": " + why + " is not supported";
    return false;
  }
  if (st->page.converted) {
    *error = std::string(path) +
             ": a page libtiff converts whole (YCbCr, CMYK, CIE L*a*b*, "
             "LogLuv) is not read a band at a time";
    return false;
  }
  st->shape = shape_of_page(
      st->page,
      pages_of(st->tif.get(), TIFFNumberOfDirectories(st->tif.get())));
  state_ = std::move(st);
  return true;
}

const samples& tiff_rows::shape() const { return state_->shape; }

int64_t tiff_rows::block_rows() const { return state_->page.block_height; }

int64_t tiff_rows::next_row() const {
  return static_cast<int64_t>(state_->next);
}

void tiff_rows::rewind() { state_->next = 0; }

bool tiff_rows::read(samples* out, std::string* error) {
  state& st = *state_;
  const page_layout& p = st.page;
  const uint64_t first = st.next;
  const uint64_t end = std::min<uint64_t>(first + p.block_height, p.height);
  samples s = shape_of(st.shape);
  s.height = static_cast<int64_t>(end - first);
  if (!samples_allocate(&s, st.limit)) {
    page_layout block = p;
    block.height = static_cast<uint32_t>(s.height);
    *error = st.path + ": its header claims blocks of " + shape_text(block) +
             ", more than can be held";
    return false;
  }
  if (!read_rows(st.tif.get(), p, s.data.get(), first, end)) {
    *error = st.path + ": " +
             (st.message.empty() ? "the image data of page 1 is short"
                                 : st.message);
    return false;
  }
  st.next = end;
  *out = std::move(s);
  return true;
}
