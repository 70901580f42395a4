/*
 * Loads the rest of an open file into a string, and turns a buffer holding a JPEG into samples.
 * read_jpeg_bytes reads the header first, shapes a local record from it, allocates, then decodes
 * straight into that array. The caller's record is assigned only after a full decode, so a failure
 * leaves it as it was.
 */
#include "read/jpeg_read.h"

#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace {

struct tj_closer {
  void operator()(void* handle) const { tjDestroy(handle); }
};

}  // namespace

bool read_whole_file(int fd, const char* path, std::string* bytes,
                     std::string* error) {
  // The size only sets the reservation; the loop reads to the end whatever it says, so a pipe
  // still works.
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > 0)
    bytes->reserve(bytes->size() + static_cast<size_t>(st.st_size));
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0)
      return true;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      *error = std::string("cannot read ") + path + ": " + strerror(errno);
      return false;
    }
    bytes->append(chunk, static_cast<size_t>(n));
  }
}

bool read_jpeg_bytes(const std::string& bytes, const char* path, size_t limit,
                     samples* out, std::string* error) {
  std::unique_ptr<void, tj_closer> tj(tjInitDecompress());
  if (!tj)
    throw std::bad_alloc();
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned long size = bytes.size();
  // The text is that of the handle's latest failure, so this is called straight after the call
  // that failed.
  auto library_error = [&] {
    *error = std::string(path) + ": " + tjGetErrorStr2(tj.get());
    return false;
  };
  int width, height, subsampling, colour_space;
  if (tjDecompressHeader3(tj.get(), data, size, &width, &height, &subsampling,
                          &colour_space) != 0)
    return library_error();
  if (colour_space == TJCS_CMYK || colour_space == TJCS_YCCK) {
    *error = std::string(path) + ": a CMYK JPEG is not supported";
    return false;
  }
  samples s;
  s.width = width;
  s.height = height;
  s.colours = colour_space == TJCS_GRAY ? 1 : 3;
  s.channels = s.colours;
  if (!samples_allocate(&s, limit)) {
    *error = std::string(path) + ": its header claims " +
             std::to_string(width) + " x " + std::to_string(height) +
             " pixels, more than can be held";
    return false;
  }
  // The format must match s.channels: with a pitch of 0 the rows are packed, so a 4 x 2 colour
  // picture fills exactly 4 * 3 * 2 = 24 bytes.
  const int format = s.colours == 1 ? TJPF_GRAY : TJPF_RGB;
  // Progressive files of endless scans are refused rather than decoded
  // for ever.
  if (tjDecompress2(tj.get(), data, size, s.data.get(), width, 0, height,
                    format, TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING) != 0)
    return library_error();
  *out = std::move(s);
  return true;
}
