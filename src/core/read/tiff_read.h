// The TIFF reader behind read_image (read_image.h says what it takes),
// through libtiff, with libtiff's messages kept for the error line instead
// of printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "read/read_image.h"
#include "read/samples.h"

// Reads the TIFF (or BigTIFF) file open at fd, named path in messages,
// into *out: its first page, or with options.all_pages every page as one
// stack, which must all be of one size and kind (an ImageJ hyperstack of
// several channels or time points is refused, and so is an ImageJ stack
// whose pages past the first have no directories, as ImageJ saves one past
// 4 GiB; its file_pages count them). Takes fd over: it is
// closed on every exit. Returns false with *error set to one line naming
// path, as read_image does; samples past limit bytes are refused before
// anything is allocated. Throws std::bad_alloc as read_image does.
bool read_tiff(int fd, const char* path, const read_options& options,
               size_t limit, samples* out, std::string* error);

// A TIFF's first page read a block of rows at a time, top to bottom: a
// row of tiles, or a strip, each decoded once, so that a picture larger
// than memory costs a block of its rows. The samples of each block are
// those read_tiff gives for those rows of the page.
class tiff_rows {
 public:
  tiff_rows();
  ~tiff_rows();
  tiff_rows(const tiff_rows&) = delete;
  tiff_rows& operator=(const tiff_rows&) = delete;

  // Opens the file at path and reads its first page's directory; a
  // block's samples may take up to limit bytes (0: what the machine could
  // ever hold, memory_ceiling()). Returns false with *error set to one
  // line naming path, as read_image sets it, or "<path>: <what> is not
  // read a band at a time" for a page libtiff converts whole (YCbCr, CMYK,
  // CIE L*a*b*, LogLuv).
  bool open(const char* path, std::string* error, uint64_t limit = 0);

  // The page as read_tiff describes it: every field but data, which is
  // empty; file_pages counts the file's pages.
  const samples& shape() const;

  // The rows a read gives (the last read of the page may give fewer): a
  // tile's height, or a strip's.
  int64_t block_rows() const;

  // The first row the next read gives; the page's height once read.
  int64_t next_row() const;

  // Makes the next read give the page's first rows again: a second pass.
  void rewind();

  // Reads the next block of rows into *out, a samples record of shape()'s
  // kind as wide as the page and as tall as the rows read. Returns false
  // with *error set as read_tiff sets it when a block cannot be decoded,
  // or "<path>: its header claims blocks of ..., more than can be held"
  // past the limit. Throws std::bad_alloc when a block's samples cannot be
  // had.
  bool read(samples* out, std::string* error);

 private:
  struct state;
  std::unique_ptr<state> state_;
};
