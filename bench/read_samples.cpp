// read_samples: the readers of pictures by their samples against the
// library's own decode alone, on the test pictures it makes, so that
// run.sh can set them side by side.
//
//   read_samples make-tiff W H out.tif    16-bit grey, deflate, 64-row strips
//   read_samples make-tiff W H out.tif none   the same samples uncompressed,
//                                         for the measures of the samples
//                                         beside their decoding
//   read_samples make-jpeg W H out.jpg    8-bit colour, quality 90, 4:2:0
//   read_samples reader in                read_image (read/read_image.h)
//   read_samples library in               libtiff's strips or TurboJPEG
//                                         alone, into one block

#include <tiffio.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "read/read_image.h"

namespace {

// xorshift64: the same pictures everywhere.
uint64_t next(uint64_t* s) {
  *s ^= *s << 13;
  *s ^= *s >> 7;
  *s ^= *s << 17;
  return *s;
}

// A smooth 16-bit gradient with noise: deflate gains about half.
int make_tiff(uint32_t w, uint32_t h, const char* path, bool deflate) {
  TIFF* tif = TIFFOpen(path, "w");
  if (!tif)
    return 1;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION,
               deflate ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
  uint64_t bits = 0x9e3779b97f4a7c15u;
  std::vector<uint16_t> strip(size_t{w} * 64);
  for (uint32_t y = 0; y < h; y += 64) {
    const uint32_t rows = std::min<uint32_t>(64, h - y);
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t x = 0; x < w; ++x)
        strip[size_t{r} * w + x] = static_cast<uint16_t>(
            (x + y + r) * 4 + (next(&bits) & 255));
    if (TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y, 0), strip.data(),
                              static_cast<tmsize_t>(size_t{rows} * w * 2)) < 0)
      return 1;
  }
  TIFFClose(tif);
  return 0;
}

int make_jpeg(int w, int h, const char* path) {
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  uint64_t bits = 0x9e3779b97f4a7c15u;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        rgb[(size_t(y) * w + x) * 3 + c] = static_cast<uint8_t>(
            (x * (c + 1) + y) / 16 + (next(&bits) & 15));
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420,
                  90, 0) != 0)
    return 1;
  FILE* f = fopen(path, "wb");
  const bool ok = f && fwrite(out, 1, size, f) == size;
  if (f)
    fclose(f);
  tjFree(out);
  tjDestroy(tj);
  return ok ? 0 : 1;
}

// The library alone: libtiff's strips into one block, or the file's bytes
// and TurboJPEG's decode into one block.
int library(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f)
    return 1;
  unsigned char start[2] = {};
  const size_t got = fread(start, 1, 2, f);
  if (got == 2 && (start[0] == 'I' || start[0] == 'M')) {
    fclose(f);
    TIFF* tif = TIFFOpen(path, "r");
    if (!tif)
      return 1;
    uint32_t w, h;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    const tmsize_t strip = TIFFStripSize(tif);
    const size_t total = size_t{w} * h * 2;
    uint8_t* block = static_cast<uint8_t*>(calloc(total, 1));
    size_t at = 0;
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
      const tmsize_t n = TIFFReadEncodedStrip(
          tif, s, block + at, std::min<tmsize_t>(strip, static_cast<tmsize_t>(total - at)));
      if (n < 0)
        return 1;
      at += static_cast<size_t>(n);
    }
    TIFFClose(tif);
    free(block);
    return at == total ? 0 : 1;
  }
  std::string bytes(reinterpret_cast<char*>(start), got);
  char chunk[1 << 16];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;)
    bytes.append(chunk, n);
  fclose(f);
  tjhandle tj = tjInitDecompress();
  int w, h, sub, cs;
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (tjDecompressHeader3(tj, data, bytes.size(), &w, &h, &sub, &cs) != 0)
    return 1;
  uint8_t* block = static_cast<uint8_t*>(calloc(size_t(w) * h * 3, 1));
  const int r = tjDecompress2(tj, data, bytes.size(), block, w, 0, h, TJPF_RGB, 0);
  free(block);
  tjDestroy(tj);
  return r == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 5 || (argc == 6 && strcmp(argv[5], "none") == 0)) &&
      strcmp(argv[1], "make-tiff") == 0)
    return make_tiff(static_cast<uint32_t>(atoi(argv[2])),
                     static_cast<uint32_t>(atoi(argv[3])), argv[4], argc == 5);
  if (argc == 5 && strcmp(argv[1], "make-jpeg") == 0)
    return make_jpeg(atoi(argv[2]), atoi(argv[3]), argv[4]);
  if (argc == 3 && strcmp(argv[1], "library") == 0)
    return library(argv[2]);
  if (argc == 3 && strcmp(argv[1], "reader") == 0) {
    samples s;
    std::string error;
    if (!read_image(argv[2], {}, &s, &error)) {
      fprintf(stderr, "read_samples: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  fprintf(stderr,
          "usage: read_samples make-tiff W H out.tif [none] | make-jpeg W H "
          "out.jpg |"
          " reader in | library in\n");
  return 2;
}
