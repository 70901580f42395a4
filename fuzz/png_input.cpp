#include "png_input.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "png/png_io.h"
#include "png_bytes.h"

scratch_file::scratch_file(const char* tag) {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(dir) + "/gridmere-fuzz-" + tag + "-XXXXXX";
  int fd = mkstemp(pattern.data());
  if (fd < 0) {
    perror("mkstemp");
    abort();
  }
  close(fd);
  path_ = pattern;
}

scratch_file::~scratch_file() { unlink(path_.c_str()); }

bool scratch_file::store(const uint8_t* bytes, size_t size) const {
  FILE* file = fopen(path_.c_str(), "wb");
  if (!file)
    return false;
  bool whole = fwrite(bytes, 1, size, file) == size;
  return fclose(file) == 0 && whole;
}

image_ptr scratch_file::decode(const uint8_t* bytes, size_t size) const {
  if (!store(bytes, size))
    return nullptr;
  return read_png(path());
}

bool header_size(const uint8_t* bytes, size_t size, uint32_t* width,
                 uint32_t* height) {
  if (size < 8 || memcmp(bytes, png_signature.data(), 8) != 0)
    return false;
  // The chunks in the order libpng meets them, by their length fields as
  // libpng reads them, up to the first IHDR: the one libpng takes, since a
  // second one is out of place.
  for (size_t at = 8; size - at >= 8;) {
    const uint32_t length = be32(bytes + at);
    if (length > 0x7fffffff)  // libpng: "PNG unsigned integer out of range"
      return false;
    const uint8_t* type = bytes + at + 4;
    if (memcmp(type, "IHDR", 4) == 0) {
      if (length != 13 || size - at < 16)
        return false;
      *width = be32(bytes + at + 8);
      *height = be32(bytes + at + 12);
      return true;
    }
    // A critical chunk (upper-case first letter) before the header is an
    // error for libpng. It skips an unknown ancillary one, and refuses a
    // known one ("missing IHDR"); both are walked past here, as which
    // chunks libpng knows depends on its version, and walking too far only
    // lets the limits of the targets apply to more files.
    if ((type[0] & 0x20) == 0)
      return false;
    if (size - at - 8 < size_t{length} + 4)
      return false;
    at += 12 + size_t{length};
  }
  return false;
}

uint32_t largest_chunk_length(const uint8_t* bytes, size_t size) {
  uint32_t largest = 0;
  for (size_t at = 8; at + 4 <= size;) {
    const uint32_t length = be32(bytes + at);
    largest = std::max(largest, length);
    if (length > size - at)
      break;
    at += 12 + size_t{length};
  }
  return largest;
}
