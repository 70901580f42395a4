/*
 * Opens a picture, recognises its format from at most eight leading bytes, and hands it to the
 * matching decoder. The PNG and TIFF decoders get the open file, while JPEG and PNM are first
 * loaded whole into memory. Reading the leading bytes has moved the descriptor on, so each branch
 * deals with them in its own way: they are left consumed, sought back over, or copied in front of
 * the rest.
 */
#include "read/read_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "png/png_samples.h"
#include "read/jpeg_read.h"
#include "read/pnm_read.h"
#include "read/tiff_read.h"
#include "util/memory.h"

// Each test checks size before it looks at a byte, so a short or empty start comes out as unknown
// and no byte past size is read.
file_kind file_kind_of(const uint8_t* b, size_t size) {
  static const uint8_t png[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (size >= 8 && memcmp(b, png, 8) == 0)
    return file_kind::png;
  // Classic TIFF (42) and BigTIFF (43), in either byte order.
  if (size >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) &&
                     b[3] == 0) ||
                    (b[0] == 'M' && b[1] == 'M' && b[2] == 0 &&
                     (b[3] == 42 || b[3] == 43))))
    return file_kind::tiff;
  if (size >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff)
    return file_kind::jpeg;
  if (size >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6' &&
      (b[2] == ' ' || b[2] == '\t' || b[2] == '\n' || b[2] == '\r' ||
       b[2] == '#'))
    return file_kind::pnm;
  return file_kind::unknown;
}

namespace {

// Reads up to size bytes from fd's start. The count read, or -1.
ssize_t read_start(int fd, uint8_t* bytes, size_t size) {
  // One read may return fewer bytes than asked, from a pipe for instance, so it repeats until the
  // buffer is full or the file ends.
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, bytes + got, size - got);
    if (n == 0)
      break;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return -1;
    }
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

file_kind file_kind_at(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return file_kind::unknown;
  uint8_t start[8];
  const ssize_t got = read_start(fd, start, sizeof start);
  close(fd);
  return got > 0 ? file_kind_of(start, static_cast<size_t>(got))
                 : file_kind::unknown;
}

bool read_image(const char* path, const read_options& options, samples* out,
                std::string* error) {
  const size_t limit =
      options.max_bytes ? static_cast<size_t>(options.max_bytes) : memory_ceiling();
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::string("cannot open ") + path + ": " + strerror(errno);
    return false;
  }
  uint8_t start[8];
  const ssize_t got = read_start(fd, start, sizeof start);
  // The message is built before close, which may change errno.
  if (got < 0) {
    *error = std::string("cannot read ") + path + ": " + strerror(errno);
    close(fd);
    return false;
  }
  const file_kind kind = file_kind_of(start, static_cast<size_t>(got));
  switch (kind) {
    case file_kind::png: {
      // The stream begins after the signature, as fd is not rewound. Once fdopen succeeds the
      // stream owns fd; if it fails, fd is still to be closed here.
      FILE* file = fdopen(fd, "rb");
      if (!file) {
        close(fd);
        throw std::bad_alloc();
      }
      return read_png_samples(file, path, limit, out, error);
    }
    case file_kind::tiff:
      if (lseek(fd, 0, SEEK_SET) != 0) {
        *error = std::string("cannot read ") + path + ": " + strerror(errno) +
                 " (a TIFF is read from a file that can be sought)";
        close(fd);
        return false;
      }
      // read_tiff takes over fd and closes it, on failure too.
      return read_tiff(fd, path, options, limit, out, error);
    case file_kind::jpeg:
    case file_kind::pnm: {
      // Starting from the bytes already taken avoids a seek, so these two formats can come from a
      // pipe.
      std::string bytes(reinterpret_cast<const char*>(start),
                        static_cast<size_t>(got));
      const bool whole = read_whole_file(fd, path, &bytes, error);
      close(fd);
      if (!whole)
        return false;
      if (kind == file_kind::pnm)
        return read_pnm(bytes, path, limit, out, error);
      return read_jpeg_bytes(bytes, path, limit, out, error);
    }
    case file_kind::unknown:
      break;
  }
  close(fd);
  *error = std::string(path) + " is not a PNG, TIFF, JPEG or PNM file";
  return false;
}
