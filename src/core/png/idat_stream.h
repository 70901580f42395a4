// The image data of a PNG file as one inflated stream, for the fast
// decoder: the IDAT chunks read one after another from the file, each
// checked against its CRC, their contents inflated as one zlib stream by
// ISA-L's streaming inflate, fed as they are read, so that no more than a
// few hundred kilobytes are held besides the caller's rows.
//
// ISA-L takes Huffman codes that zlib refuses: a dynamic block's code that
// is incomplete (its lengths leave codes unused) inflates as if it were
// whole. So ISA-L inflates one block at a time, each handed to it as the
// stream's last so that it stops at the block's end, and every block
// header is read here first (block_header.h): a block whose codes zlib
// would not build, or any that is not complete, stops the stream. zlib's
// own exceptions (a code of a single code of one bit, a distance code of
// none) stop it too, and libpng, which is zlib, decides those files.
//
// The inflated bytes come in one of two ways, not to be mixed: as pieces
// of a fixed size in the stream's own buffer (next), or straight into the
// caller's memory, as many as it has room for (read).
//
// It knows only the well-formed case. Anything else (a CRC or Adler-32
// that does not match, a zlib header that zlib could read differently, a
// block header as above, too little or too much data, a chunk after the
// data that is neither IEND nor a sound ancillary chunk, a read that
// fails) makes next(), read() or finish() return false, and the caller
// then gives up on the file; nothing is printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct inflate_state;

class idat_stream {
 public:
  // file stands just behind the length and type of the first IDAT chunk,
  // whose data holds first_length bytes. The stream must inflate to
  // exactly expected bytes, and is taken in pieces of piece bytes, or
  // through read alone when piece is 0. A later IDAT that libpng would
  // warn about is refused: one longer than its chunk limit (8000000 bytes)
  // and than the whole stream. The file stays the caller's.
  idat_stream(FILE* file, uint32_t first_length, uint64_t expected,
              size_t piece);
  ~idat_stream();
  idat_stream(const idat_stream&) = delete;
  idat_stream& operator=(const idat_stream&) = delete;

  // False when the stream's buffers could not be had; nothing else works.
  bool ready() const { return state_ != nullptr; }

  // The next piece bytes of the inflated stream, valid until the next
  // call; null when the stream does not hold them or anything is wrong.
  const uint8_t* next();

  // Inflates the next n bytes of the stream into out, which the caller
  // keeps: for a reader with its own ring of rows. Calls of a few hundred
  // kilobytes go at full speed; the stream keeps the history a block needs
  // itself, so out may be anywhere. True when all n came; false when the
  // stream does not hold them or anything is wrong.
  bool read(uint8_t* out, size_t n);

  // After the last piece: true when the stream ended there, its Adler-32
  // matched, no IDAT data lay behind its end, and what follows the last
  // IDAT is ancillary chunks that libpng passes over without a word (a
  // name of letters, no more than 8000000 bytes, the right CRC), then an
  // empty IEND with the right CRC. Reads up to and including that CRC.
  bool finish();

 private:
  bool fill_input();
  bool end_chunk();
  bool read_chunk_header();
  void make_room();
  bool inflate_more();
  bool check_header();
  bool step(uint8_t* out, size_t room, size_t* made);
  bool open_block(const uint8_t* history_end, size_t history_size);
  bool open_block_at(const uint8_t* out, size_t at);
  void keep_history(const uint8_t* out, size_t n);
  bool read_trailer();
  bool skip_ancillary_chunk();

  FILE* file_;
  uint64_t expected_;
  uint64_t produced_ = 0;
  size_t piece_;
  uint32_t chunk_limit_;

  uint32_t chunk_left_;       // data bytes of the current IDAT not yet read
  uint32_t crc_;              // CRC of the current chunk so far
  bool idat_over_ = false;    // the chunk after the last IDAT has been met
  bool bad_ = false;          // something was not as it must be
  uint32_t after_length_ = 0; // that chunk's length and type
  char after_type_[4] = {};

  inflate_state* state_ = nullptr;
  uint8_t* input_ = nullptr;
  uint8_t* output_ = nullptr;
  size_t output_size_ = 0;
  size_t start_ = 0;  // unread inflated bytes are output_[start_, end_),
  size_t end_ = 0;    // the last 32 KiB before end_ kept as the history
  uint8_t* tail_ = nullptr;  // for read: the last 32 KiB inflated, ending at
  size_t tail_size_ = 0;     // tail_ + 32 KiB, and 32 KiB of room after it
  bool header_checked_ = false;
  bool in_block_ = false;     // ISA-L is inflating a block
  bool last_block_ = false;   // the block opened last is the stream's final
  bool blocks_over_ = false;  // the final block has been inflated
  uint32_t adler_ = 1;        // Adler-32 of the inflated bytes so far
};
