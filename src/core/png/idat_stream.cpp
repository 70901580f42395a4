#include "png/idat_stream.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>


#include "png/block_header.h"
#include "util/vector_state.h"

namespace {

// Reads of the file go this far at a time, across as many chunks as they
// meet; inflating goes into at least this much room, and ISA-L's fast loop
// wants room.
constexpr size_t input_bytes = size_t{64} << 10;
constexpr size_t least_output_bytes = size_t{256} << 10;

// The most a distance reaches back: the inflated bytes kept before the
// unread ones, handed to ISA-L as each block begins.
constexpr size_t history_bytes = size_t{32} << 10;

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
  if (piece > (SIZE_MAX - least_output_bytes - history_bytes) / 2)
    return;
  auto* state = static_cast<inflate_state*>(malloc(sizeof(inflate_state)));
  input_ = static_cast<uint8_t*>(malloc(input_bytes));
  // Pieces are inflated into the stream's own buffer, the history kept
  // before them; reads into the caller's memory keep the history apart.
  if (piece > 0) {
    output_size_ = history_bytes + least_output_bytes + 2 * piece;
    output_ = static_cast<uint8_t*>(malloc(output_size_));
  } else {
    tail_ = static_cast<uint8_t*>(malloc(2 * history_bytes));
  }
  if (!state || !input_ || (!output_ && !tail_)) {
    free(state);
    return;
  }
  // Raw deflate: the zlib header and the Adler-32 are read here, since
  // every block ends ISA-L's stream.
  isal_inflate_init(state);
  state->crc_flag = ISAL_DEFLATE;
  state->avail_in = 0;
  state_ = state;
}

idat_stream::~idat_stream() {
  free(state_);
  free(input_);
  free(output_);
  free(tail_);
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

// Reads more of the stream behind the bytes ISA-L has not taken yet, which
// move to the front of the input.
bool idat_stream::fill_input() {
  size_t have = state_->avail_in;
  if (have > 0 && state_->next_in != input_)
    memmove(input_, state_->next_in, have);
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

// At a block's start, the stream's next bits being ISA-L's held bits and
// then its input: reads the header (block_header.h), then starts ISA-L
// afresh on the block, with the history of the inflated bytes (the last
// history_size of them, ending at history_end), and the block marked as
// the stream's last, so that ISA-L stops at its end.
bool idat_stream::open_block(const uint8_t* history_end, size_t history_size) {
  if (state_->avail_in < longest_block_header && !idat_over_ && !fill_input())
    return false;
  const uint64_t held = state_->read_in;
  const int held_bits = state_->read_in_length;
  uint8_t* const next = state_->next_in;
  const uint32_t size = state_->avail_in;
  bool final = false;
  if (read_block_header({held, held_bits, next, size}, &final) !=
      block_verdict::sound)
    return false;
  last_block_ = final;
  const size_t history = std::min(history_size, history_bytes);
  isal_inflate_reset(state_);
  if (history > 0 &&
      isal_inflate_set_dict(state_, const_cast<uint8_t*>(history_end - history),
                            static_cast<uint32_t>(history)) != COMP_OK)
    return false;
  state_->next_in = next;
  state_->avail_in = size;
  state_->read_in = held;
  state_->read_in_length = held_bits;
  if (held_bits == 0) {  // the header has a bit, so a byte is there
    state_->read_in = *state_->next_in++;
    state_->avail_in--;
    state_->read_in_length = 8;
  }
  state_->read_in |= 1;  // BFINAL
  in_block_ = true;
  return true;
}

// ISA-L on the current block, into at most room bytes at out, fed more
// input when it has none: *made bytes came. Once the chunks are read to
// their end ISA-L may still hold bits it took ahead, for a caller whose
// room was short: it is called on them until it gives nothing more.
bool idat_stream::step(uint8_t* out, size_t room, size_t* made) {
  *made = 0;
  bool draining = false;
  if (state_->avail_in == 0 && state_->block_state != ISAL_BLOCK_INPUT_DONE) {
    if (!idat_over_ && !fill_input())
      return false;
    draining = state_->avail_in == 0;
  }
  state_->next_out = out;
  state_->avail_out = static_cast<uint32_t>(room < UINT32_MAX ? room : UINT32_MAX);
  const size_t offered = state_->avail_out;
  const int status = isal_inflate(state_);
  *made = offered - state_->avail_out;
  adler_ = isal_adler32(adler_, out, *made);
  // ISA-L's inflate and its adler32 both return with the vector
  // registers' upper halves dirty (vector_state.h): the unfiltering and
  // the stages after the decoding are SSE2.
  clear_upper_vectors();
  produced_ += *made;
  if (status != ISAL_DECOMP_OK || produced_ > expected_)
    return false;
  if (state_->block_state == ISAL_BLOCK_FINISH) {
    in_block_ = false;
    blocks_over_ = last_block_;
    return true;
  }
  return !(draining && *made == 0);
}

// The zlib header, before the first block.
bool idat_stream::check_header() {
  if (header_checked_)
    return true;
  if (!fill_input() || state_->avail_in < 2 ||
      !plain_zlib_header(input_[0], input_[1], expected_))
    return false;
  state_->next_in += 2;
  state_->avail_in -= 2;
  header_checked_ = true;
  return true;
}

// Moves the unread bytes, and the history before them, to the front.
void idat_stream::make_room() {
  const size_t kept = end_ < history_bytes ? 0 : end_ - history_bytes;
  const size_t from = kept < start_ ? kept : start_;
  if (from > 0) {
    memmove(output_, output_ + from, end_ - from);
    start_ -= from;
    end_ -= from;
  }
}

// Inflates until a whole piece is waiting, or fails.
bool idat_stream::inflate_more() {
  make_room();
  while (end_ - start_ < piece_) {
    if (blocks_over_ || !check_header())
      return false;
    if (!in_block_) {
      if (!open_block(output_ + end_, end_))
        return false;
      continue;
    }
    size_t made;
    const bool ok = step(output_ + end_, output_size_ - end_, &made);
    end_ += made;
    if (!ok)
      return false;
  }
  return true;
}

const uint8_t* idat_stream::next() {
  if (!state_ || bad_ || !output_)
    return nullptr;
  if (end_ - start_ < piece_ && !inflate_more()) {
    bad_ = true;
    return nullptr;
  }
  const uint8_t* piece = output_ + start_;
  start_ += piece_;
  return piece;
}

// The history before a block that opens at out + at in read's caller's
// memory: the bytes of earlier reads, kept at the end of tail_'s first
// half, joined by those before it in out where they are too few.
bool idat_stream::open_block_at(const uint8_t* out, size_t at) {
  if (at >= history_bytes)
    return open_block(out + at, at);
  memcpy(tail_ + history_bytes, out, at);
  return open_block(tail_ + history_bytes + at, tail_size_ + at);
}

// Keeps the last history bytes inflated, those of earlier reads and the n
// at out, for the blocks of the next read.
void idat_stream::keep_history(const uint8_t* out, size_t n) {
  if (n >= history_bytes) {
    memcpy(tail_, out + n - history_bytes, history_bytes);
    tail_size_ = history_bytes;
    return;
  }
  const size_t kept = std::min(tail_size_, history_bytes - n);
  memmove(tail_ + history_bytes - n - kept, tail_ + history_bytes - kept, kept);
  memcpy(tail_ + history_bytes - n, out, n);
  tail_size_ = kept + n;
}

bool idat_stream::read(uint8_t* out, size_t n) {
  if (!state_ || bad_ || !tail_)
    return false;
  for (size_t at = 0; at < n;) {
    size_t made = 0;
    bool ok = !blocks_over_ && check_header();
    if (ok && !in_block_)
      ok = open_block_at(out, at);
    else if (ok)
      ok = step(out + at, n - at, &made);
    at += made;
    if (!ok) {
      bad_ = true;
      return false;
    }
  }
  keep_history(out, n);
  return true;
}

// After the final block: the Adler-32 of the inflated bytes, from the
// next whole byte, with nothing behind it in the held bits or the input.
bool idat_stream::read_trailer() {
  const int skip = state_->read_in_length % 8;
  uint64_t held = state_->read_in >> skip;
  int held_bytes = state_->read_in_length / 8;
  if (held_bytes + state_->avail_in < 4 && !idat_over_ && !fill_input())
    return false;
  uint8_t stored[4];
  for (int i = 0; i < 4; ++i) {
    if (held_bytes > 0) {
      stored[i] = static_cast<uint8_t>(held);
      held >>= 8;
      --held_bytes;
    } else if (state_->avail_in > 0) {
      stored[i] = *state_->next_in++;
      state_->avail_in--;
    } else {
      return false;
    }
  }
  return held_bytes == 0 && state_->avail_in == 0 && load_be32(stored) == adler_;
}

bool idat_stream::finish() {
  if (!state_ || bad_ || start_ != end_ || produced_ != expected_)
    return false;
  // Whatever is left of the stream (the end of its last block, perhaps
  // empty blocks) must end it without one more byte of output.
  if (output_)
    make_room();
  uint8_t spare[1];
  while (!blocks_over_) {
    if (!in_block_) {
      if (!(output_ ? open_block(output_ + end_, end_)
                    : open_block(tail_ + history_bytes, tail_size_)))
        return false;
      continue;
    }
    size_t made;
    if ((output_ && end_ + 1 > output_size_) ||
        !step(output_ ? output_ + end_ : spare, 1, &made) || made != 0)
      return false;
  }
  if (!read_trailer())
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
