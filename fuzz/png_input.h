// What the PNG fuzz targets share: a scratch file that hands the fuzzer's
// bytes to read_png (which takes a path), and a look at the header before
// anything is decoded. The chunk bytes themselves are png_bytes.h's, which
// the tests use too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "util/image.h"

// A file of its own under /dev/shm (or /tmp where that is missing), removed
// when the object goes. A crash leaves it behind; it is small.
class scratch_file {
 public:
  explicit scratch_file(const char* tag);
  ~scratch_file();
  scratch_file(const scratch_file&) = delete;
  scratch_file& operator=(const scratch_file&) = delete;

  const char* path() const { return path_.c_str(); }

  // Replaces the file's contents with bytes. False when that failed.
  bool store(const uint8_t* bytes, size_t size) const;

  // Stores bytes and decodes them with read_png: the picture, which the
  // caller owns, or null when either step failed.
  image_ptr decode(const uint8_t* bytes, size_t size) const;

 private:
  std::string path_;
};

// Sets *width and *height from the first IHDR chunk and returns true when
// bytes begin with the signature and that IHDR has the right length and
// follows only ancillary chunks, which libpng reads past (an empty mPNG
// chunk before the header is no reason to refuse a file). libpng refuses
// every other start, so false means no picture can come of it, and a
// picture that comes has the size set here.
bool header_size(const uint8_t* bytes, size_t size, uint32_t* width,
                 uint32_t* height);

// The largest length field among the chunks after the signature, the last
// one included even when it runs past the end.
uint32_t largest_chunk_length(const uint8_t* bytes, size_t size);
