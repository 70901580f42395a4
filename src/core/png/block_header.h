// The header of one deflate block, judged as zlib judges it, for the fast
// decoder: its inflater (ISA-L) builds codes that zlib refuses to build, so
// each block's header is read here before the block is inflated.
#pragma once

#include <cstddef>
#include <cstdint>

// Where a block begins: count bits in the low bits of held (the stream's
// next bit the lowest), then the size bytes at next, each read from its
// least significant bit, as deflate packs them. count is at most 64.
struct bit_source {
  uint64_t held;
  int count;
  const uint8_t* next;
  size_t size;
};

enum class block_verdict {
  sound,        // zlib reads the header, and every code in it is complete
  refused,      // zlib refuses it, or one of its codes is incomplete
  short_input,  // the bits end before the header does
};

// Reads the header of the block at in and tells whether zlib would read it
// and every code it defines is complete (its lengths use every code: a
// Kraft sum of exactly 1); *final gets the block's BFINAL bit. Refused:
// block type 3; for a dynamic block, more than 286 literal/length or 30
// distance lengths, a code-length code or literal/length or distance code
// whose lengths over-subscribe or leave codes unused, a repeat of a length
// before the first or past the last, no code for the end of the block.
// zlib builds two incomplete codes, a distance code of no code and a
// literal/length or distance code of a single code of one bit; those are
// refused here too, so that the inflater never meets an unused code and
// such a file goes to zlib itself. Stored and fixed blocks: their type
// alone is read. Reads nothing beyond the header; needs no more than
// longest_block_header bytes after the held bits.
block_verdict read_block_header(const bit_source& in, bool* final);

// The most bytes a header takes: 3 + 14 bits, 19 code-length lengths of 3
// bits, 316 lengths of at most 7 + 7 bits each; 563 bytes, rounded up.
constexpr size_t longest_block_header = 576;
