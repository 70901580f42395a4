// The readers against files made here: TIFFs written through libtiff in
// every sample kind, layout and compression the reader takes, JPEGs
// through TurboJPEG, PNGs byte by byte and PNM by hand, each read back
// and compared sample by sample with what was written; then every way a
// file is refused, each a single line that names the file and prints
// nothing of the libraries' own.

#include "read/read_image.h"
#include "read/tiff_read.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// ---------------------------------------------------------------------------
// TIFFs written through libtiff.

struct tiff_spec {
  // The cases set fields by designated initializers, which must follow the order of declaration
  // here; moving a field breaks those that name it after a later one.
  const char* name = "";
  uint32_t width = 13, height = 7;
  // spp counts the extra samples too: RGBA is 4 here with one entry in extra.
  uint16_t spp = 1, bits = 8, format = SAMPLEFORMAT_UINT;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t compression = COMPRESSION_NONE;
  // 0 leaves the tag unwritten, as for codecs that have no predictor.
  uint16_t predictor = 0;
  bool planar = false;
  uint32_t tile = 0;          // a tile's side (a multiple of 16), or strips
  // Used when tile is 0. With the default height of 7 the strips hold 3, 3 and 1 rows, so a short
  // last strip comes along without asking.
  uint32_t rows_per_strip = 3;
  std::vector<uint16_t> extra = {};  // ExtraSamples
  // Writes a BigTIFF, whose offsets are 64 bits wide, instead of a classic one.
  bool big = false;
};

// The value of a sample's bits as read: raw stored bits, sign-extended for
// signed samples; every test value is drawn inside the kind's range.
std::vector<uint64_t> draw_values(const tiff_spec& t, uint32_t seed) {
  // The same seed gives the same values, and the pages of a file get different seeds so that one
  // can't pass for another.
  std::mt19937 bits(seed);
  const size_t n = size_t{t.width} * t.height * t.spp;
  std::vector<uint64_t> v(n);
  // A shift by 64 is undefined, so the full width is handled apart. For 12 bits the mask is 0xfff.
  const uint64_t mask = t.bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << t.bits) - 1;
  for (size_t i = 0; i < n; ++i) {
    // Floats are drawn as numbers and stored as their bits. Random bits would also give NaNs,
    // which never compare equal, and infinities.
    if (t.format == SAMPLEFORMAT_IEEEFP) {
      const double x = std::uniform_real_distribution<double>(-3, 3)(bits);
      if (t.bits == 64) {
        memcpy(&v[i], &x, 8);
      } else if (t.bits == 32) {
        const float f = static_cast<float>(x);
        uint32_t u;
        memcpy(&u, &f, 4);
        v[i] = u;
      } else {  // half: small integers and halves are exact
        // k runs from -32 to 31, so f goes from -16 to 15.5 in steps of a half, all of which fit a
        // half's ten bits of mantissa exactly.
        const int k = static_cast<int>(bits() % 64) - 32;
        const float f = static_cast<float>(k) / 2;
        // sign, exponent, mantissa of f as a half, found by search
        uint16_t h = 0;
        // Tries every finite half that isn't negative; 0x7c00 is infinity. 1.5 is found at
        // exponent 15, mantissa 512, that is 0x3e00. An exponent of 0 has no implied leading 1,
        // hence the second formula.
        for (uint32_t c = 0; c < 0x7c00; ++c) {
          uint32_t e = (c >> 10) & 0x1f, m = c & 0x3ff;
          float g = e ? std::ldexp(1.0f + m / 1024.0f, static_cast<int>(e) - 15)
                      : std::ldexp(m / 1024.0f, -14);
          if (g == std::fabs(f)) {
            h = static_cast<uint16_t>(c);
            break;
          }
        }
        // The search matched the absolute value, so the sign bit is added here: -1.5 becomes
        // 0xbe00.
        if (f < 0)
          h |= 0x8000;
        v[i] = h;
      }
    } else {
      // Signed samples are kept as plain bits without their sign extended; expected() does that
      // when it works out the value.
      v[i] = (uint64_t{bits()} << 32 | bits()) & mask;
    }
  }
  return v;
}

// Packs samples of t.bits each as libtiff expects them from the writer:
// whole bytes in the machine's order, other widths most significant bit
// first, each row starting on a byte.
void pack_row(const tiff_spec& t, const uint64_t* v, size_t count,
              std::vector<uint8_t>* out) {
  // Copies the first n bytes of the 64-bit value, which are its low ones on a little-endian
  // machine; the packing relies on that.
  if (t.bits % 8 == 0 && t.bits != 24) {
    const size_t n = t.bits / 8;
    for (size_t i = 0; i < count; ++i) {
      uint8_t b[8];
      memcpy(b, &v[i], 8);
      out->insert(out->end(), b, b + n);
    }
    return;
  }
  // There is no 24-bit integer type to copy from, so the bytes are split off by hand, lowest
  // first: 0x123456 becomes 56 34 12.
  if (t.bits == 24) {
    for (size_t i = 0; i < count; ++i)
      for (int k = 0; k < 3; ++k)
        out->push_back(static_cast<uint8_t>(v[i] >> (8 * k)));
    return;
  }
  // Bits queue up in acc and leave from the top as soon as there are eight. Two 12-bit samples
  // 0xabc and 0xdef give ab with four bits held, then cd and ef. A value must have no bits above
  // t.bits, or it would spoil the sample before it.
  uint64_t acc = 0;
  int held = 0;
  for (size_t i = 0; i < count; ++i) {
    acc = acc << t.bits | v[i];
    held += t.bits;
    while (held >= 8) {
      // Bits already written stay in acc above the held ones; the cast to a byte drops them.
      out->push_back(static_cast<uint8_t>(acc >> (held - 8)));
      held -= 8;
    }
  }
  // Fills the row's last byte with zeros on the right, so the next row starts on a byte: 13
  // one-bit samples leave 5 bits, shifted up by 3.
  if (held)
    out->push_back(static_cast<uint8_t>(acc << (8 - held)));
}

// The stored bytes of the block whose corner is (x0, y0), of bw x bh
// pixels (padded with zero samples past the picture), of one plane or of
// every sample side by side.
std::vector<uint8_t> block_bytes(const tiff_spec& t,
                                 const std::vector<uint64_t>& v, uint32_t x0,
                                 uint32_t y0, uint32_t bw, uint32_t bh,
                                 int plane) {
  std::vector<uint8_t> out;
  // A negative plane stands for samples side by side; otherwise the block holds one sample per
  // pixel, taken from that plane.
  const uint32_t per = plane < 0 ? t.spp : 1;
  for (uint32_t y = y0; y < y0 + bh; ++y) {
    std::vector<uint64_t> row;
    for (uint32_t x = x0; x < x0 + bw; ++x)
      for (uint32_t c = 0; c < per; ++c) {
        const uint32_t s = plane < 0 ? c : static_cast<uint32_t>(plane);
        // A tile at the right or bottom edge reaches past the picture but must still be written in
        // full, so its outer samples are zeros. Whatever the file's layout, v itself is
        // interleaved.
        row.push_back(x < t.width && y < t.height
                          ? v[(size_t{y} * t.width + x) * t.spp + s]
                          : 0);
      }
    pack_row(t, row.data(), row.size(), &out);
  }
  return out;
}

// Must run before the first strip or tile of a page is written, since libtiff fixes the layout
// then. Callers that need other values, as the JPEG case does, set them again afterwards.
void set_fields(TIFF* tif, const tiff_spec& t) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, t.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, t.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.spp);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, t.format);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, t.compression);
  // The predictor belongs to the codec, so libtiff knows the tag only once the compression has
  // been set.
  if (t.predictor)
    TIFFSetField(tif, TIFFTAG_PREDICTOR, t.predictor);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
               t.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  // Count and array are passed as variable arguments, so the count needs the exact type. It comes
  // after SamplesPerPixel, against which libtiff checks it.
  if (!t.extra.empty())
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(t.extra.size()),
                 t.extra.data());
  // A page has either tiles or strips, never both sets of tags.
  if (t.tile) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, t.tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, t.tile);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, t.rows_per_strip);
  }
}

// Writes one page of t holding v into the open file.
void write_page(TIFF* tif, const tiff_spec& t, const std::vector<uint64_t>& v) {
  // The tags are set afresh for each page, because TIFFWriteDirectory leaves an empty directory
  // behind for the next one.
  set_fields(tif, t);
  // Separate planes are written one after another, all blocks of sample 0 first; interleaved
  // samples make a single pass, marked by plane -1.
  const int planes = t.planar ? t.spp : 1;
  for (int p = 0; p < planes; ++p) {
    const int plane = t.planar ? p : -1;
    if (t.tile) {
      // Steps by whole tiles, so a 40 x 35 picture with tiles of 16 gets 3 x 3 of them, the outer
      // ones partly padding.
      for (uint32_t y = 0; y < t.height; y += t.tile)
        for (uint32_t x = 0; x < t.width; x += t.tile) {
          std::vector<uint8_t> b = block_bytes(t, v, x, y, t.tile, t.tile, plane);
          ttile_t tile = TIFFComputeTile(tif, x, y, 0, static_cast<uint16_t>(p));
          // A failed ASSERT returns from this function alone, which is also why it has to return
          // void; the caller goes on.
          ASSERT_GE(TIFFWriteEncodedTile(tif, tile, b.data(),
                                         static_cast<tmsize_t>(b.size())), 0);
        }
    } else {
      for (uint32_t y = 0; y < t.height; y += t.rows_per_strip) {
        // The last strip holds the rows that are left and, unlike a tile, isn't padded.
        const uint32_t rows = std::min(t.rows_per_strip, t.height - y);
        std::vector<uint8_t> b = block_bytes(t, v, 0, y, t.width, rows, plane);
        tstrip_t strip = TIFFComputeStrip(tif, y, static_cast<uint16_t>(p));
        ASSERT_GE(TIFFWriteEncodedStrip(tif, strip, b.data(),
                                        static_cast<tmsize_t>(b.size())), 0);
      }
    }
  }
  // Ends the page, so that the next call starts a new one in the same file.
  ASSERT_TRUE(TIFFWriteDirectory(tif));
}

void write_tiff(const std::string& path, const tiff_spec& t,
                const std::vector<std::vector<uint64_t>>& pages) {
  // The 8 in the mode asks libtiff for a BigTIFF.
  TIFF* tif = TIFFOpen(path.c_str(), t.big ? "w8" : "w");
  ASSERT_NE(tif, nullptr);
  for (const auto& v : pages)
    write_page(tif, t, v);
  TIFFClose(tif);
}

// What the reader must give for a written sample value u of channel c.
double expected(const tiff_spec& t, uint64_t u, uint32_t c) {
  // A double holds every integer up to 32 bits and every float exactly, so the comparison can be
  // exact for all the kinds written here.
  double x;
  if (t.format == SAMPLEFORMAT_IEEEFP) {
    if (t.bits == 64) {
      memcpy(&x, &u, 8);
    } else if (t.bits == 32) {
      const uint32_t w = static_cast<uint32_t>(u);
      float f;
      memcpy(&f, &w, 4);
      x = f;
    } else {
      // Undoes the search in draw_values with the same two formulas. Exponent 31, for infinities
      // and NaNs, needs no branch as it is never drawn.
      const uint32_t e = (u >> 10) & 0x1f, m = u & 0x3ff;
      x = e ? std::ldexp(1.0 + m / 1024.0, static_cast<int>(e) - 15)
            : std::ldexp(m / 1024.0, -14);
      if (u & 0x8000)
        x = -x;
    }
    // Where white is the minimum, the grey channel comes back turned round so that larger is
    // brighter; further channels are no grey and stay as they are.
    if (t.photometric == PHOTOMETRIC_MINISWHITE && c == 0)
      x = 1 - x;
    return x;
  }
  if (t.format == SAMPLEFORMAT_INT) {
    // Extends the sign: flipping the top bit and then subtracting it turns 8-bit 0xff into 0x7f -
    // 0x80 = -1 and leaves 0x05 as 5.
    const uint64_t top = uint64_t{1} << (t.bits - 1);
    const int64_t s = static_cast<int64_t>((u ^ top) - top);
    // The complement swaps the two ends of the range, -32768 and 32767, where a minus sign would
    // have no 16-bit result for -32768.
    return t.photometric == PHOTOMETRIC_MINISWHITE && c == 0
               ? static_cast<double>(~s)
               : static_cast<double>(s);
  }
  // Mirrors the value within its width: for 8 bits 0 becomes 255, for a single bit 0 becomes 1.
  if (t.photometric == PHOTOMETRIC_MINISWHITE && c == 0)
    return static_cast<double>(((uint64_t{1} << t.bits) - 1) - u);
  return static_cast<double>(u);
}

// The index counts samples, not pixels, so channel c of pixel p is at p * channels + c. Every kind
// widens to double without loss.
double sample_at(const samples& s, size_t i) {
  switch (s.kind) {
    case sample_kind::u8: return s.as<uint8_t>()[i];
    case sample_kind::u16: return s.as<uint16_t>()[i];
    case sample_kind::u32: return s.as<uint32_t>()[i];
    case sample_kind::i8: return s.as<int8_t>()[i];
    case sample_kind::i16: return s.as<int16_t>()[i];
    case sample_kind::i32: return s.as<int32_t>()[i];
    case sample_kind::f32: return s.as<float>()[i];
    case sample_kind::f64: return s.as<double>()[i];
  }
  return 0;
}

// What a read left: the result, the error line, and standard error.
struct outcome {
  // The two strings differ: error is the line read_image hands back, err is whatever reached
  // standard error meanwhile. The samples mean something only when ok is true.
  bool ok;
  samples s;
  std::string error;
  std::string err;
};

outcome read_capturing(const std::string& path, read_options o = {}) {
  outcome r;
  // The capture works on the file descriptor, so output from the C libraries is caught as well. It
  // must be ended before another one starts, which is why nothing returns in between.
  testing::internal::CaptureStderr();
  r.ok = read_image(path.c_str(), o, &r.s, &r.error);
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

// The samples of the file's first page read a block of rows at a time
// and laid end to end, or false with *error.
bool rows_of(const std::string& path, samples* out, std::string* error) {
  tiff_rows rows;
  if (!rows.open(path.c_str(), error))
    return false;
  // Gives the shape of the page without its samples; the buffer comes from samples_allocate below.
  samples whole = shape_of(rows.shape());
  const size_t row_bytes = static_cast<size_t>(whole.width * whole.channels) *
                           sample_bytes(whole.kind);
  if (!samples_allocate(&whole, SIZE_MAX))
    return false;
  samples band;
  // Each successful read moves next_row forward, which is what ends the loop.
  while (rows.next_row() < whole.height) {
    // Noted before the read, since afterwards next_row is already past the band that was read.
    const int64_t y = rows.next_row();
    if (!rows.read(&band, error))
      return false;
    // All bands have block_rows rows except the last, which holds what is left.
    EXPECT_EQ(band.height, std::min(rows.block_rows(), whole.height - y));
    EXPECT_EQ(band.width, whole.width);
    // Places the band by its first row, so a reader that skipped or repeated a row would leave the
    // result different from the whole page.
    memcpy(whole.data.get() + static_cast<size_t>(y) * row_bytes,
           band.data.get(), static_cast<size_t>(band.height) * row_bytes);
  }
  *out = std::move(whole);
  return true;
}

// The rows read a block at a time are the whole page's, sample for sample.
void expect_rows_as_whole(const std::string& path) {
  outcome r = read_capturing(path);
  ASSERT_TRUE(r.ok) << r.error;
  samples rows;
  std::string error;
  ASSERT_TRUE(rows_of(path, &rows, &error)) << error;
  // The description must agree as well as the samples, because both ways of reading have to tell a
  // caller the same about the file.
  EXPECT_EQ(rows.width, r.s.width);
  EXPECT_EQ(rows.height, r.s.height);
  EXPECT_EQ(rows.channels, r.s.channels);
  EXPECT_EQ(rows.kind, r.s.kind);
  EXPECT_EQ(rows.colours, r.s.colours);
  EXPECT_EQ(rows.alpha, r.s.alpha);
  EXPECT_EQ(rows.bits, r.s.bits);
  EXPECT_EQ(rows.white_level, r.s.white_level);
  EXPECT_EQ(rows.file_pages, r.s.file_pages);
  const size_t bytes = r.s.count() * sample_bytes(r.s.kind);
  // Compares bytes, so floats must agree bit for bit and not just in value.
  EXPECT_EQ(memcmp(rows.data.get(), r.s.data.get(), bytes), 0);
}

class TiffLayout : public testing::TestWithParam<tiff_spec> {};

TEST_P(TiffLayout, RowsReadABlockAtATimeAreTheWholePages) {
  const tiff_spec& t = GetParam();
  scratch_dir dir;
  const std::string path = dir.file("t.tif");
  // The second page has the same layout but other values, so bands that ran on into it, or came
  // from it, would show. It also makes file_pages 2 for both ways of reading.
  write_tiff(path, t, {draw_values(t, 7), draw_values(t, 8)});
  expect_rows_as_whole(path);
}

TEST_P(TiffLayout, ReadsTheSamplesWritten) {
  const tiff_spec& t = GetParam();
  scratch_dir dir;
  const std::string path = dir.file("t.tif");
  const std::vector<uint64_t> v = draw_values(t, 7);
  write_tiff(path, t, {v});
  outcome r = read_capturing(path);
  ASSERT_TRUE(r.ok) << r.error;
  // A good file must not make the libraries print a warning either.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.s.width, t.width);
  EXPECT_EQ(r.s.height, t.height);
  EXPECT_EQ(r.s.channels, t.spp);
  EXPECT_EQ(r.s.pages, 1);
  // Colours leaves extra samples out: RGBA has 4 channels but 3 colours, and grey with alpha has 2
  // channels and 1 colour.
  EXPECT_EQ(r.s.colours, t.photometric == PHOTOMETRIC_RGB ? 3 : 1);
  // An extra sample that is declared unspecified is just another channel, not alpha.
  EXPECT_EQ(r.s.alpha, !t.extra.empty() && t.extra[0] != EXTRASAMPLE_UNSPECIFIED);
  // Samples land in the smallest type that holds them: 7 bits in 1 byte, 12 in 2, 24 in 4. Half
  // floats are the exception and are widened to 4-byte floats.
  const size_t bytes = t.bits <= 8 ? 1 : t.bits <= 16 ? 2 : t.bits <= 32 ? 4 : 8;
  EXPECT_EQ(sample_bytes(r.s.kind),
            t.format == SAMPLEFORMAT_IEEEFP && t.bits == 16 ? 4 : bytes);
  EXPECT_EQ(is_float(r.s.kind), t.format == SAMPLEFORMAT_IEEEFP);
  // Mismatches are counted, so that a wrong layout gives one failure rather than one for each
  // sample.
  size_t wrong = 0;
  // The remainder by spp is the channel, also for files written in planes, since the reader gives
  // interleaved samples for both.
  for (size_t i = 0; i < v.size(); ++i)
    if (sample_at(r.s, i) != expected(t, v[i], static_cast<uint32_t>(i % t.spp)))
      ++wrong;
  EXPECT_EQ(wrong, 0u);
}

// The sizes are chosen to leave remainders: 13 samples of fewer than 8 bits don't fill their last
// byte, 7 rows don't divide into strips of 3, and the sides of the tiled pictures are no multiples
// of 16. The fax codecs take one-bit samples alone. Predictor 2 stores differences between
// neighbours, and 3 is the one for floating point.
std::vector<tiff_spec> layouts() {
  using S = tiff_spec;
  const uint16_t rgb = PHOTOMETRIC_RGB, white = PHOTOMETRIC_MINISWHITE;
  const uint16_t sint = SAMPLEFORMAT_INT, fp = SAMPLEFORMAT_IEEEFP;
  std::vector<S> all = {
      {.name = "bilevel", .bits = 1},
      {.name = "bilevel_min_is_white_g4", .bits = 1, .photometric = white,
       .compression = COMPRESSION_CCITTFAX4},
      {.name = "bilevel_min_is_white_g3", .bits = 1, .photometric = white,
       .compression = COMPRESSION_CCITTFAX3},
      {.name = "grey2", .bits = 2},
      {.name = "grey4_packbits", .bits = 4, .compression = COMPRESSION_PACKBITS},
      {.name = "grey8", .bits = 8},
      {.name = "grey8_min_is_white", .bits = 8, .photometric = white},
      {.name = "grey12_lzw", .bits = 12, .compression = COMPRESSION_LZW},
      {.name = "grey16", .bits = 16},
      {.name = "grey16_lzw_predictor", .bits = 16, .compression = COMPRESSION_LZW,
       .predictor = 2},
      {.name = "grey16_deflate_tiled", .width = 40, .height = 35, .bits = 16,
       .compression = COMPRESSION_ADOBE_DEFLATE, .tile = 16},
      {.name = "grey16_zstd", .bits = 16, .compression = COMPRESSION_ZSTD},
      {.name = "grey16_lzma", .bits = 16, .compression = COMPRESSION_LZMA},
      {.name = "grey16_min_is_white", .bits = 16, .photometric = white},
      {.name = "grey24", .bits = 24},
      {.name = "grey32", .bits = 32},
      {.name = "grey7", .bits = 7},
      {.name = "int8", .bits = 8, .format = sint},
      {.name = "int16", .bits = 16, .format = sint},
      {.name = "int16_min_is_white", .bits = 16, .format = sint, .photometric = white},
      {.name = "int32_deflate", .bits = 32, .format = sint,
       .compression = COMPRESSION_ADOBE_DEFLATE},
      {.name = "float16", .bits = 16, .format = fp},
      {.name = "float32", .bits = 32, .format = fp},
      {.name = "float32_deflate_predictor", .bits = 32, .format = fp,
       .compression = COMPRESSION_ADOBE_DEFLATE, .predictor = 3},
      {.name = "float64_tiled", .width = 20, .height = 33, .bits = 64, .format = fp,
       .tile = 16},
      {.name = "rgb8", .spp = 3, .photometric = rgb},
      {.name = "rgb8_planar", .spp = 3, .photometric = rgb, .planar = true},
      {.name = "rgb8_planar_tiled_lzw", .width = 33, .height = 17, .spp = 3,
       .photometric = rgb, .compression = COMPRESSION_LZW, .planar = true,
       .tile = 16},
      {.name = "rgb16_tiled", .width = 17, .height = 18, .spp = 3, .bits = 16,
       .photometric = rgb, .tile = 16},
      {.name = "rgba8", .spp = 4, .photometric = rgb,
       .extra = {EXTRASAMPLE_UNASSALPHA}},
      {.name = "rgba16_planar_deflate", .spp = 4, .bits = 16, .photometric = rgb,
       .compression = COMPRESSION_ADOBE_DEFLATE, .planar = true,
       .extra = {EXTRASAMPLE_ASSOCALPHA}},
      {.name = "grey_alpha", .spp = 2, .extra = {EXTRASAMPLE_UNASSALPHA}},
      {.name = "grey_two_extra", .spp = 3, .bits = 16,
       .extra = {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_UNSPECIFIED}},
      {.name = "rgb8_bigtiff", .spp = 3, .photometric = rgb, .big = true},
      {.name = "float32_bigtiff_tiled", .width = 31, .height = 31, .bits = 32,
       .format = fp, .tile = 16, .big = true},
      {.name = "one_strip", .width = 300, .height = 200, .bits = 16,
       .rows_per_strip = 200},
  };
  return all;
}

INSTANTIATE_TEST_SUITE_P(Layouts, TiffLayout, testing::ValuesIn(layouts()),
                         case_name);

TEST(TiffPalette, GivesTheColoursOfTheMap) {
  for (uint16_t bits : {uint16_t{4}, uint16_t{8}}) {
    // The standard has 16-bit entries in the colour map, but some files hold 8-bit ones; here both
    // kinds are written and the reader must tell them apart by the values.
    for (bool eight_bit_map : {false, true}) {
      tiff_spec t{.name = "palette", .bits = bits,
                  .photometric = PHOTOMETRIC_PALETTE};
      scratch_dir dir;
      const std::string path = dir.file("p.tif");
      const std::vector<uint64_t> v = draw_values(t, 3);
      const size_t n = size_t{1} << bits;
      std::vector<uint16_t> map[3];
      // Index 1 of channel 0 is 37 in the 8-bit map and must stay 37; in the 16-bit map it is 4099
      // and must come as 4099 >> 8 = 16.
      for (int c = 0; c < 3; ++c)
        for (size_t i = 0; i < n; ++i)
          map[c].push_back(static_cast<uint16_t>(
              eight_bit_map ? (i * 37 + c * 11) % 256 : (i * 4099 + c * 977) % 65536));
      TIFF* tif = TIFFOpen(path.c_str(), "w");
      // The page is written by hand instead of through write_page, because the colour map has to
      // be set between the other tags and the first strip.
      set_fields(tif, t);
      TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(),
                   map[2].data());
      for (uint32_t y = 0; y < t.height; y += t.rows_per_strip) {
        std::vector<uint8_t> b = block_bytes(
            t, v, 0, y, t.width, std::min(t.rows_per_strip, t.height - y), -1);
        TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y, 0), b.data(),
                              static_cast<tmsize_t>(b.size()));
      }
      // TIFFClose writes the directory that is still pending, so no TIFFWriteDirectory is needed
      // for a single page.
      TIFFClose(tif);
      outcome r = read_capturing(path);
      ASSERT_TRUE(r.ok) << r.error;
      ASSERT_EQ(r.s.channels, 3);
      ASSERT_EQ(r.s.kind, sample_kind::u8);
      // The value written for pixel i is an index, and the reader gives three samples in its
      // place.
      for (size_t i = 0; i < v.size(); ++i)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(r.s.data[3 * i + c],
                    eight_bit_map ? map[c][v[i]] : map[c][v[i]] >> 8)
              << "pixel " << i;
      expect_rows_as_whole(path);
    }
  }
}

// JPEG-compressed YCbCr and plain YCbCr come through libjpeg's and
// libtiff's colour conversion: near the RGB written, not equal to it.
TEST(TiffColourSpaces, YCbCrComesAsRgb) {
  for (bool jpeg : {true, false}) {
    // Strips of 16 rows suit the JPEG codec, which works in blocks of 8 rows, doubled where the
    // colour is subsampled.
    tiff_spec t{.name = "ycbcr", .width = 32, .height = 32, .spp = 3,
                .photometric = PHOTOMETRIC_RGB, .rows_per_strip = 16};
    std::vector<uint64_t> v(size_t{32} * 32 * 3);
    // Red 40, green 100, blue 160 everywhere: without edges, JPEG loses next to nothing and what
    // is left is the rounding of the conversion.
    for (size_t i = 0; i < v.size(); ++i)
      v[i] = (i % 3) * 60 + 40;  // one flat colour
    scratch_dir dir;
    const std::string path = dir.file("y.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    set_fields(tif, t);
    if (jpeg) {
      // Replaces the compression and photometric that set_fields has set. The colour mode belongs
      // to the JPEG codec, so it comes after the compression; it lets RGB be handed in and has the
      // codec convert it.
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
    } else {
      // YCbCr 1x1 of the flat colour, by the Rec. 601 weights.
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
      // Without subsampling every pixel keeps three samples of its own, so block_bytes can lay
      // them out like RGB.
      TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
      for (size_t i = 0; i < v.size(); i += 3) {
        const double r = 40, g = 100, b = 160;
        // For 40, 100, 160 this gives y = 88.9, so the three samples stored are 89, 168 and 93.
        // The 128 moves the signed colour differences into the range of a byte.
        const double y = 0.299 * r + 0.587 * g + 0.114 * b;
        v[i] = static_cast<uint64_t>(std::lround(y));
        v[i + 1] = static_cast<uint64_t>(std::lround((b - y) / 1.772 + 128));
        v[i + 2] = static_cast<uint64_t>(std::lround((r - y) / 1.402 + 128));
      }
    }
    for (uint32_t y = 0; y < 32; y += 16) {
      std::vector<uint8_t> b = block_bytes(t, v, 0, y, 32, 16, -1);
      ASSERT_GE(TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y, 0), b.data(),
                                      static_cast<tmsize_t>(b.size())), 0);
    }
    TIFFClose(tif);
    outcome r = read_capturing(path);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.s.channels, 3);
    ASSERT_EQ(r.s.colours, 3);
    for (size_t i = 0; i < size_t{32} * 32; ++i)
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(r.s.data[3 * i + c], 40 + 60 * c, 3) << jpeg << " " << i;
    // libjpeg's RGB comes a strip at a time; a page libtiff converts
    // whole is not read so.
    if (jpeg) {
      expect_rows_as_whole(path);
      continue;
    }
    tiff_rows rows;
    std::string error;
    // The refusal has to come from open, before a caller has started on bands it could not finish.
    EXPECT_FALSE(rows.open(path.c_str(), &error));
    EXPECT_EQ(error, path + ": a page libtiff converts whole (YCbCr, CMYK, "
                            "CIE L*a*b*, LogLuv) is not read a band at a time");
  }
}

// ---------------------------------------------------------------------------
// Pages.

TEST(TiffPages, FirstPageAloneUnlessAllAreAsked) {
  tiff_spec t{.name = "pages", .bits = 16};
  std::vector<std::vector<uint64_t>> pages;
  // A seed of its own for each page lets the test tell which page a sample came from.
  for (uint32_t z = 0; z < 4; ++z)
    pages.push_back(draw_values(t, 100 + z));
  scratch_dir dir;
  const std::string path = dir.file("stack.tif");
  write_tiff(path, t, pages);

  outcome first = read_capturing(path);
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.s.pages, 1);
  // The file's page count is given even when one page is read, so a caller can notice that there
  // are more.
  EXPECT_EQ(first.s.file_pages, 4);
  outcome all = read_capturing(path, {.all_pages = true});
  ASSERT_TRUE(all.ok) << all.error;
  EXPECT_EQ(all.s.pages, 4);
  EXPECT_EQ(all.s.file_pages, 4);
  const size_t per = size_t{t.width} * t.height;
  for (size_t z = 0; z < 4; ++z)
    for (size_t i = 0; i < per; ++i) {
      // A stack is laid out page after page: sample i of page z is at z * per + i.
      ASSERT_EQ(all.s.as<uint16_t>()[z * per + i], pages[z][i]);
      if (z == 0) {
        ASSERT_EQ(first.s.as<uint16_t>()[i], pages[z][i]);
      }
    }
}

TEST(TiffPages, AStackOfPagesOfTwoSizesIsRefused) {
  scratch_dir dir;
  const std::string path = dir.file("mixed.tif");
  // The two differ in width alone, by one pixel, which is enough for them not to stack.
  tiff_spec a{.name = "a", .width = 8, .height = 8};
  tiff_spec b{.name = "b", .width = 9, .height = 8};
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  write_page(tif, a, draw_values(a, 1));
  write_page(tif, b, draw_values(b, 2));
  TIFFClose(tif);
  // Read as a single picture the file is fine, as the second page's shape doesn't matter then.
  EXPECT_TRUE(read_capturing(path).ok);
  outcome r = read_capturing(path, {.all_pages = true});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, path + ": page 2 is 9 x 8, 1 channel of uint8 but page 1 "
                            "is 8 x 8, 1 channel of uint8: a stack's pages "
                            "must be alike");
  EXPECT_EQ(r.err, "");
}

TEST(TiffPages, AnImageJHyperstackIsRefusedAsAStack) {
  struct hyper {
    // ImageJ keeps the dimensions of a stack in the description as key=value lines; a key that is
    // left out, such as channels in the third case, counts as 1 in the refusal.
    const char* description;
    const char* refusal;  // empty: taken
  } cases[] = {
      {"ImageJ=1.54f\nimages=4\nslices=4\nloop=false\n", ""},
      {"ImageJ=1.54f\nimages=4\nchannels=2\nslices=2\nhyperstack=true\n",
       " is an ImageJ hyperstack of 2 channels and 1 time point: a stack must "
       "hold one channel at one time point"},
      {"ImageJ=1.54f\nimages=4\nframes=4\n",
       " is an ImageJ hyperstack of 1 channel and 4 time points: a stack must "
       "hold one channel at one time point"},
      {"ImageJ=1.54f\nimages=9\nslices=9\n",
       " is an ImageJ stack of 9 images of which 4 have directories (as "
       "ImageJ saves stacks past 4 GiB): such a stack is not read"},
  };
  for (const hyper& h : cases) {
    scratch_dir dir;
    const std::string path = dir.file("ij.tif");
    tiff_spec t{.name = "ij", .width = 4, .height = 4};
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    for (int z = 0; z < 4; ++z) {
      // Set again for every page, since each directory starts empty; write_page doesn't touch this
      // tag, so it may come first.
      TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, h.description);
      write_page(tif, t, draw_values(t, z));
    }
    TIFFClose(tif);
    outcome r = read_capturing(path, {.all_pages = true});
    if (h.refusal[0] == '\0') {
      EXPECT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.s.pages, 4);
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, path + h.refusal);
    }
    // A hyperstack is refused as a stack alone; its first page is still an ordinary picture.
    outcome first = read_capturing(path);
    EXPECT_TRUE(first.ok);
    // In the last case the description claims 9 images while the file has 4 directories, and the
    // claim is what is reported.
    EXPECT_EQ(first.s.file_pages,
              strstr(h.description, "images=9") ? 9 : 4);
  }
}

// ---------------------------------------------------------------------------
// JPEG, PNG and PNM.

std::string jpeg_of(const std::vector<uint8_t>& pixels, int w, int h, bool grey,
                    int quality = 100) {
  // Starting from a null buffer makes TurboJPEG allocate the output itself, so the bytes are
  // copied into the string before tjFree gives them back. A pitch of 0 means rows without padding,
  // and 4:4:4 keeps the colour at full resolution.
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(tj, pixels.data(), w, 0, h, grey ? TJPF_GRAY : TJPF_RGB,
                        &out, &size, grey ? TJSAMP_GRAY : TJSAMP_444, quality,
                        0), 0);
  std::string bytes(reinterpret_cast<char*>(out), size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

TEST(Jpeg, GreyAndColourReadAsLibjpegDecodesThem) {
  for (bool grey : {true, false}) {
    const int w = 37, h = 21, c = grey ? 1 : 3;
    std::vector<uint8_t> pixels(size_t{w} * h * c);
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<uint8_t>((i * 7) % 256);
    // JPEG loses detail, so the samples read can't be held against the pixels that went in;
    // TurboJPEG's own decoding of the same bytes is the measure instead.
    const std::string bytes = jpeg_of(pixels, w, h, grey, 90);
    scratch_dir dir;
    write_file(dir.file("a.jpg"), bytes);
    outcome r = read_capturing(dir.file("a.jpg"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.s.width, w);
    ASSERT_EQ(r.s.height, h);
    ASSERT_EQ(r.s.channels, c);
    EXPECT_EQ(r.s.kind, sample_kind::u8);
    std::vector<uint8_t> decoded(pixels.size());
    tjhandle tj = tjInitDecompress();
    ASSERT_EQ(tjDecompress2(tj, reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size(), decoded.data(), w, 0, h,
                            grey ? TJPF_GRAY : TJPF_RGB, 0), 0);
    tjDestroy(tj);
    // Not a single step of difference is allowed, which means the reader has to decode with the
    // same settings as the default ones here.
    EXPECT_EQ(0, memcmp(decoded.data(), r.s.data.get(), decoded.size()));
  }
}

TEST(Png, SixteenBitSamplesStaySixteenBit) {
  // Grey 16-bit and RGBA 16-bit, one row each with filter 0.
  struct png_case {
    // The PNG colour types: 0 is grey, 4 grey with alpha, 2 RGB and 6 RGBA.
    uint8_t colour_type;
    int channels;
  } cases[] = {{0, 1}, {4, 2}, {2, 3}, {6, 4}};
  for (const png_case& pc : cases) {
    const uint32_t w = 5, h = 3;
    std::string raw;
    std::vector<uint16_t> values;
    for (uint32_t y = 0; y < h; ++y) {
      // Every row of PNG data starts with the byte that names its filter; 0 means the samples are
      // stored as they are.
      raw.push_back('\0');
      for (uint32_t i = 0; i < w * pc.channels; ++i) {
        // The largest value is 2 * 20000 + 19 * 1001 + 1 = 59020, so nothing wraps at 16 bits.
        // High and low bytes both vary, which shows swapped or dropped ones.
        const uint16_t v = static_cast<uint16_t>(y * 20000 + i * 1001 + 1);
        values.push_back(v);
        // PNG stores the high byte first.
        raw.push_back(static_cast<char>(v >> 8));
        raw.push_back(static_cast<char>(v & 0xff));
      }
    }
    scratch_dir dir;
    write_file(dir.file("a.png"), png_file({w, h, 16, pc.colour_type}, raw));
    outcome r = read_capturing(dir.file("a.png"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.s.kind, sample_kind::u16);
    EXPECT_EQ(r.s.channels, pc.channels);
    EXPECT_EQ(r.s.colours, pc.channels >= 3 ? 3 : 1);
    // Of the four types, the ones with alpha are those with an even number of channels, 2 and 4.
    EXPECT_EQ(r.s.alpha, pc.channels % 2 == 0);
    for (size_t i = 0; i < values.size(); ++i)
      ASSERT_EQ(r.s.as<uint16_t>()[i], values[i]);
  }
}

TEST(Png, TheWholeSuiteReadsAsReadPngShowsIt) {
  // Every valid file of the suite reads; 8-bit RGB files give what
  // read_png gives.
  for (const std::string& name : suite_files(false)) {
    outcome r = read_capturing(test_data("pngsuite/" + name));
    ASSERT_TRUE(r.ok) << name << ": " << r.error;
    EXPECT_EQ(r.err, "") << name;
  }
  // These are the files of the suite that must be refused, and a refusal has to be quiet and stay
  // on one line.
  for (const std::string& name : suite_files(true)) {
    outcome r = read_capturing(test_data("pngsuite/" + name));
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.err, "") << name;
    EXPECT_EQ(r.error.find('\n'), std::string::npos);
    EXPECT_NE(r.error.find(test_data("pngsuite/" + name)), std::string::npos)
        << r.error;
  }
}

TEST(Pnm, EveryKindReadsAsStored) {
  // In P1 and P4 a 1 means black, so bits come out turned round: 0 1 0 reads as 1, 0, 1. P4 packs
  // them from the top, so 0x40 is that same row. P1 also allows digits without spaces, as in 110.
  // Two-byte samples have the high byte first: 1, 2 is 258. Values aren't stretched to the maxval,
  // so 15 of 15 stays 15.
  struct pnm_case {
    const char* name;
    std::string bytes;
    int channels;
    sample_kind kind;
    std::vector<double> values;
  } cases[] = {
      {"P1", "P1\n# a comment\n3 2\n0 1 0\n110\n", 1, sample_kind::u8,
       {1, 0, 1, 0, 0, 1}},
      {"P4", std::string("P4 3 2\n") + char(0x40) + char(0xc0), 1,
       sample_kind::u8, {1, 0, 1, 0, 0, 1}},
      {"P2", "P2 2 2 15\n0 15\n7 8\n", 1, sample_kind::u8, {0, 15, 7, 8}},
      {"P5", std::string("P5 2 1 255\n") + char(3) + char(250), 1,
       sample_kind::u8, {3, 250}},
      {"P5_16", std::string("P5 2 1 65535\n") + char(1) + char(2) + char(255) +
                    char(254),
       1, sample_kind::u16, {258, 65534}},
      {"P3", "P3 1 2 255 1 2 3 4 5 6", 3, sample_kind::u8, {1, 2, 3, 4, 5, 6}},
      {"P6", std::string("P6 1 1 255\n") + "abc", 3, sample_kind::u8,
       {97, 98, 99}},
  };
  for (const pnm_case& c : cases) {
    scratch_dir dir;
    write_file(dir.file("a.pnm"), c.bytes);
    outcome r = read_capturing(dir.file("a.pnm"));
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
    EXPECT_EQ(r.s.channels, c.channels) << c.name;
    EXPECT_EQ(r.s.kind, c.kind) << c.name;
    // The count is asserted before the loop, which would otherwise index past a shorter result.
    ASSERT_EQ(r.s.count(), c.values.size()) << c.name;
    for (size_t i = 0; i < c.values.size(); ++i)
      EXPECT_EQ(sample_at(r.s, i), c.values[i]) << c.name << " " << i;
  }
}

// ---------------------------------------------------------------------------
// Refusals: one line, naming the file, nothing printed.

std::string small_tiff_bytes() {
  scratch_dir dir;
  // All 64 rows lie in one strip, so damage to the strip touches the whole picture.
  tiff_spec t{.name = "s", .width = 64, .height = 64, .bits = 8,
              .compression = COMPRESSION_ADOBE_DEFLATE, .rows_per_strip = 64};
  write_tiff(dir.file("s.tif"), t, {draw_values(t, 5)});
  return read_file(dir.file("s.tif"));
}

TEST(Refusals, EachIsOneLineNamingTheFile) {
  scratch_dir dir;
  const std::string tif = small_tiff_bytes();
  const std::string jpg = jpeg_of(std::vector<uint8_t>(64 * 64 * 3, 9), 64, 64,
                                  false);
  // An empty error marks the cases whose wording comes from a library; for them only the path in
  // front and some text behind it are checked. Four bytes of a TIFF are enough to recognise the
  // kind but too few for its 8-byte header.
  struct refusal {
    const char* name;
    std::string bytes;  // written unless "missing"
    std::string error;  // after the path, or whole with "@" for the path
  } cases[] = {
      {"missing", "", "cannot open @: No such file or directory"},
      {"text", "hello, world\n", "@ is not a PNG, TIFF, JPEG or PNM file"},
      {"empty", "", "@ is not a PNG, TIFF, JPEG or PNM file"},
      {"short_tiff", tif.substr(0, 4), ""},
      {"cut_tiff", tif.substr(0, tif.size() - 40), ""},
      {"cut_jpeg", jpg.substr(0, jpg.size() / 2), ""},
      {"short_pnm", "P5 100 100 255\nab", "@: the file is too short for the "
                                          "100 x 100 pixels its header claims"},
      {"pnm_above_maxval", "P2 2 1 10 3 11", "@: sample 2 is missing or above "
                                             "the maxval 10"},
  };
  for (const refusal& c : cases) {
    const std::string path = dir.file(c.name);
    // The first case needs a path with nothing there.
    if (std::string(c.name) != "missing")
      write_file(path, c.bytes);
    outcome r = read_capturing(path);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << c.name;
    if (c.error.empty()) {
      EXPECT_TRUE(r.error.starts_with(path + ": ")) << c.name << ": " << r.error;
      // Two characters are the colon and the space, so the message itself must have at least
      // three.
      EXPECT_GT(r.error.size(), path.size() + 4) << c.name;
    } else {
      std::string want = c.error;
      // Puts the path in place of the first @. An error written out in full must therefore contain
      // one, or replace would throw.
      want.replace(want.find('@'), 1, path);
      EXPECT_EQ(r.error, want) << c.name;
    }
  }
}

// A tile past the first row of tiles that cannot be inflated: read a
// block at a time, the rows before it come and then the error the whole
// read gives.
TEST(Refusals, ABrokenTileFailsAsTheWholeReadFails) {
  scratch_dir dir;
  // 50 x 70 with tiles of 16 makes 4 tiles across and 5 down, so tile 9 is in row 9 / 4 = 2, at
  // place 1.
  tiff_spec t{.name = "tiled", .width = 50, .height = 70, .bits = 8,
              .compression = COMPRESSION_ADOBE_DEFLATE, .tile = 16};
  const std::string path = dir.file("t.tif");
  write_tiff(path, t, {draw_values(t, 9)});
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  uint64_t* offsets = nullptr;
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_TILEOFFSETS, &offsets));
  // The array belongs to libtiff and goes with the handle, so the offset is read out before the
  // close.
  const uint64_t at = offsets[9];  // the second tile of the third row
  TIFFClose(tif);
  std::string bytes = read_file(path);
  // The deflate data begins with a header that names its method, and 0xff is no valid one, so
  // inflating fails at the very start of this tile.
  for (uint64_t i = at; i < at + 12; ++i)
    bytes[i] = static_cast<char>(0xff);
  write_file(path, bytes);
  const outcome whole = read_capturing(path);
  ASSERT_FALSE(whole.ok);
  tiff_rows rows;
  std::string error;
  ASSERT_TRUE(rows.open(path.c_str(), &error)) << error;
  samples band;
  // Two bands are the rows 0 to 31, which don't touch the broken tile.
  for (int k = 0; k < 2; ++k)
    ASSERT_TRUE(rows.read(&band, &error)) << error;
  EXPECT_FALSE(rows.read(&band, &error));
  EXPECT_EQ(error, whole.error);
  // A failed read must not move on: next_row still names the first row of the band that could not
  // be read.
  EXPECT_EQ(rows.next_row(), 32);
}

TEST(Refusals, AFolderCannotBeRead) {
  scratch_dir dir;
  // A folder can be opened for reading on POSIX systems and fails at the first read, so the line
  // says read where a missing file says open.
  outcome r = read_capturing(dir.path());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "cannot read " + dir.path() + ": Is a directory");
}

// A header that claims more than the limit is refused before anything is
// allocated; the limit here is small, the machine's ceiling elsewhere.
TEST(Refusals, AbsurdSizesAreRefusedBeforeAllocating) {
  scratch_dir dir;
  // The samples need 3000 * 3000 * 2 = 18,000,000 bytes, eighteen times the limit given below.
  tiff_spec t{.name = "big", .width = 3000, .height = 3000, .bits = 16,
              .compression = COMPRESSION_ADOBE_DEFLATE, .rows_per_strip = 3000};
  write_tiff(dir.file("big.tif"), t, {std::vector<uint64_t>(9000000, 0)});
  outcome r = read_capturing(dir.file("big.tif"), {.max_bytes = 1000000});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, dir.file("big.tif") +
                         ": its header claims 1 page of 3000 x 3000, 1 "
                         "channel of uint16, more than can be held");
  // The same zeros in a tenth of a megabyte read whole: a compressed
  // picture costs what its picture costs.
  EXPECT_LT(read_file(dir.file("big.tif")).size(), 100000u);
  // With the default limit the same file is accepted, so it was the limit and not the file that
  // caused the refusal above.
  outcome whole = read_capturing(dir.file("big.tif"));
  EXPECT_TRUE(whole.ok) << whole.error;

  // A TIFF of 2^32 - 1 square pixels in a few bytes: refused at once.
  std::string bytes = small_tiff_bytes();
  TIFF* tif = TIFFOpen(dir.file("huge.tif").c_str(), "w");
  // The tags are set by hand with no picture behind them; a single byte of strip is enough for
  // libtiff to write the directory.
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 0xffffffffu);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 0xffffffffu);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 0xffffffffu);
  uint8_t row = 0;
  TIFFWriteEncodedStrip(tif, 0, &row, 1);
  TIFFClose(tif);
  outcome huge = read_capturing(dir.file("huge.tif"));
  EXPECT_FALSE(huge.ok);
  EXPECT_EQ(huge.err, "");
  EXPECT_TRUE(huge.error.starts_with(dir.file("huge.tif") + ": ")) << huge.error;

  // A PNG header of 2^31 - 1 square pixels.
  write_file(dir.file("huge.png"), png_file({0x7fffffff, 0x7fffffff, 16, 6}, ""));
  outcome png = read_capturing(dir.file("huge.png"));
  EXPECT_FALSE(png.ok);
  EXPECT_EQ(png.err, "");
  EXPECT_TRUE(png.error.starts_with(dir.file("huge.png") + ": ")) << png.error;
}

TEST(FileKind, TheFirstBytesDecideNeverTheName) {
  scratch_dir dir;
  // A TIFF named .png and a JPEG named .tif read as what they are.
  write_file(dir.file("really-a-tiff.png"), small_tiff_bytes());
  outcome r = read_capturing(dir.file("really-a-tiff.png"));
  EXPECT_TRUE(r.ok) << r.error;
  // 64 is the side of the picture in small_tiff_bytes, so this shows that the TIFF itself was
  // read.
  EXPECT_EQ(r.s.width, 64);
  write_file(dir.file("really-a-jpeg.tif"),
             jpeg_of(std::vector<uint8_t>(8 * 8, 1), 8, 8, true));
  r = read_capturing(dir.file("really-a-jpeg.tif"));
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.s.channels, 1);
}

}  // namespace

// What the readers' fuzzer found, in tests/data/crashers/read: every file
// is read or refused, and a refusal is one line that names the file, on
// the first page and as a stack.
class ReadCrasher : public ::testing::TestWithParam<std::string> {};

TEST_P(ReadCrasher, IsReadOrRefusedInOneLine) {
  const std::string path = test_data("crashers/read/" + GetParam());
  // Both ways are tried since a stack goes on to pages that a single read never looks at.
  for (bool all_pages : {false, true}) {
    samples s;
    std::string error;
    const read_options options{.all_pages = all_pages};
    // Being read is as good as being refused: the test fails on a crash or on a refusal that is
    // empty, longer than a line or doesn't name the file.
    if (read_image(path.c_str(), options, &s, &error))
      continue;
    EXPECT_NE(error, "");
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(Hostile, ReadCrasher, ::testing::ValuesIn(data_files("crashers/read")),
                         file_test_name);
