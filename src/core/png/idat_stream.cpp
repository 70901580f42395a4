#include "png/idat_stream.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Reads of the file go this far at a time, across as many chunks as they
// meet; inflating goes into at least this much room, and ISA-L's fast loop
// wants room.
constexpr size_t input_bytes = size_t{64} << 10;
constexpr size_t least_output_bytes = size_t{256} << 10;

// The longest chunk that libpng reads without a warning; an IDAT may be
// as long as the whole image data.
constexpr uint32_t libpng_chunk_bytes = 8000000;

// The longest chunk the PNG format allows.
constexpr uint32_t longest_chunk = 0x7fffffff;

// The CRC of an empty IEND chunk, over its type alone.
constexpr uint32_t iend_crc = 0xae426082;

uint32_t load_be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
         uint32_t{p[3]};
}

bool read_exactly(FILE* file, void* bytes, size_t n) {
  return fread(bytes, 1, n, file) == n;
}

// Reads the 4-byte CRC that ends a chunk; true when it is crc.
bool stored_crc_is(FILE* file, uint32_t crc) {
  uint8_t stored[4];
  return read_exactly(file, stored, 4) && load_be32(stored) == crc;
}

// The CRC of the PNG standard (zlib's crc32), continued over n more bytes.
uint32_t crc_more(uint32_t crc, const void* bytes, size_t n) {
  return crc32_gzip_refl(crc, static_cast<const unsigned char*>(bytes), n);
}

// A zlib header that zlib reads, as libpng sets it up, exactly as ISA-L
// does: deflate, no preset dictionary, a check that holds, and a window
// that no distance can exceed. zlib honours a window smaller than 32 KiB
// and refuses a distance beyond it, which ISA-L does not check; a stream no
// longer than such a window cannot hold one.
bool plain_zlib_header(uint8_t cmf, uint8_t flg, uint64_t expected) {
  const int method = cmf & 0x0f, window_bits = (cmf >> 4) + 8;
  if (method != 8 || window_bits > 15 || (cmf * 256 + flg) % 31 != 0 ||
      (flg & 0x20) != 0)
    return false;
  return window_bits == 15 || expected <= (uint64_t{1} << window_bits);
}

}  // namespace

idat_stream::idat_stream(FILE* file, uint32_t first_length, uint64_t expected,
                         size_t piece)
    : file_(file),
      expected_(expected),
      piece_(piece),
      chunk_limit_(expected > libpng_chunk_bytes
                       ? static_cast<uint32_t>(
                             std::min<uint64_t>(expected, longest_chunk))
                       : libpng_chunk_bytes),
      chunk_left_(first_length),
      crc_(crc_more(0, "IDAT", 4)) {
  if (piece == 0 || piece > (SIZE_MAX - least_output_bytes) / 2)
    return;
  output_size_ = least_output_bytes + 2 * piece;
  auto* state = static_cast<inflate_state*>(malloc(sizeof(inflate_state)));
  input_ = static_cast<uint8_t*>(malloc(input_bytes));
  output_ = static_cast<uint8_t*>(malloc(output_size_));
  if (!state || !input_ || !output_) {
    free(state);
    return;
  }
  isal_inflate_init(state);
  state->crc_flag = ISAL_ZLIB;
  state->avail_in = 0;
  state_ = state;
}

idat_stream::~idat_stream() {
  free(state_);
  free(input_);
  free(output_);
}

bool idat_stream::read_chunk_header() {
  uint8_t bytes[8];
  if (!read_exactly(file_, bytes, 8))
    return false;
  const uint32_t length = load_be32(bytes);
  if (length > longest_chunk)
    return false;
  if (memcmp(bytes + 4, "IDAT", 4) != 0) {
    idat_over_ = true;
    after_length_ = length;
    memcpy(after_type_, bytes + 4, 4);
    return true;
  }
  // libpng warns about an IDAT longer than its limit.
  if (length > chunk_limit_)
    return false;
  chunk_left_ = length;
  crc_ = crc_more(0, bytes + 4, 4);
  return true;
}

// The current chunk's data has been read: its CRC, then the next header.
bool idat_stream::end_chunk() {
  return stored_crc_is(file_, crc_) && read_chunk_header();
}

bool idat_stream::fill_input() {
  size_t have = 0;
  while (have < input_bytes && !idat_over_) {
    if (chunk_left_ == 0) {
      if (!end_chunk())
        return false;
      continue;
    }
    const size_t n = chunk_left_ < input_bytes - have ? chunk_left_ : input_bytes - have;
    if (!read_exactly(file_, input_ + have, n))
      return false;
    crc_ = crc_more(crc_, input_ + have, n);
    chunk_left_ -= static_cast<uint32_t>(n);
    have += n;
  }
  state_->next_in = input_;
  state_->avail_in = static_cast<uint32_t>(have);
  return true;
}

// Inflates until a whole piece is waiting, or fails.
bool idat_stream::inflate_more() {
  if (start_ > 0) {
    memmove(output_, output_ + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  while (end_ < piece_) {
    if (state_->block_state == ISAL_BLOCK_FINISH)
      return false;
    if (state_->avail_in == 0) {
      if (idat_over_ || !fill_input() || state_->avail_in == 0)
        return false;
      if (!header_checked_) {
        if (state_->avail_in < 2 ||
            !plain_zlib_header(input_[0], input_[1], expected_))
          return false;
        header_checked_ = true;
      }
    }
    const size_t room = output_size_ - end_;
    state_->next_out = output_ + end_;
    state_->avail_out = static_cast<uint32_t>(room < UINT32_MAX ? room : UINT32_MAX);
    const size_t offered = state_->avail_out;
    const int status = isal_inflate(state_);
    const size_t made = offered - state_->avail_out;
    end_ += made;
    produced_ += made;
    if (status != ISAL_DECOMP_OK || produced_ > expected_)
      return false;
  }
  return true;
}

const uint8_t* idat_stream::next() {
  if (!state_ || bad_)
    return nullptr;
  if (end_ - start_ < piece_ && !inflate_more()) {
    bad_ = true;
    return nullptr;
  }
  const uint8_t* piece = output_ + start_;
  start_ += piece_;
  return piece;
}

bool idat_stream::finish() {
  if (!state_ || bad_ || start_ != end_ || produced_ != expected_)
    return false;
  // Whatever is left of the stream (its end-of-block code, its Adler-32,
  // perhaps empty blocks) must end it without one more byte of output.
  while (state_->block_state != ISAL_BLOCK_FINISH) {
    if (state_->avail_in == 0 &&
        (idat_over_ || !fill_input() || state_->avail_in == 0))
      return false;
    uint8_t spare[1];
    state_->next_out = spare;
    state_->avail_out = sizeof spare;
    if (isal_inflate(state_) != ISAL_DECOMP_OK || state_->avail_out == 0)
      return false;
  }
  // Nothing behind the stream, in this IDAT or another: neither in the
  // input nor in the bits ISA-L took ahead.
  if (state_->avail_in != 0 || state_->read_in_length >= 8)
    return false;
  if (!idat_over_) {
    if (chunk_left_ != 0 || !end_chunk() || !idat_over_)
      return false;
  }
  while (memcmp(after_type_, "IEND", 4) != 0)
    if (!skip_ancillary_chunk())
      return false;
  return after_length_ == 0 && stored_crc_is(file_, iend_crc);
}

// libpng passes over every chunk between the image data and IEND (the
// reader asks it for none of them), looking only at its name, its length
// and its CRC: text and times are often written there. An ancillary chunk
// that passes those checks is read past the same way; anything else is
// left to libpng.
bool idat_stream::skip_ancillary_chunk() {
  for (const char c : after_type_)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
      return false;
  if ((after_type_[0] & 0x20) == 0 || after_length_ > libpng_chunk_bytes)
    return false;
  uint32_t crc = crc_more(0, after_type_, 4);
  for (uint32_t left = after_length_; left > 0;) {
    const uint32_t n = left < input_bytes ? left : static_cast<uint32_t>(input_bytes);
    if (!read_exactly(file_, input_, n))
      return false;
    crc = crc_more(crc, input_, n);
    left -= n;
  }
  uint8_t header[8];
  if (!stored_crc_is(file_, crc) || !read_exactly(file_, header, 8))
    return false;
  after_length_ = load_be32(header);
  memcpy(after_type_, header + 4, 4);
  return memcmp(after_type_, "IDAT", 4) != 0 && after_length_ <= longest_chunk;
}
