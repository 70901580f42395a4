// Reading any PNG into an 8-bit RGB image, and storing one as a PNG, both
// through libpng. libpng's default handlers print its own "libpng error:"
// and "libpng warning:" lines on standard error; these functions print
// nothing of their own.
//
// libpng judges every file it reads, but for the common kinds (8 bits a
// sample, not interlaced) the image data of a well-formed file is decoded
// by the program's own fast decoder (png_fast.h): the same pixels, the
// same lines on standard error, in a fraction of the time.
//
// Storing comes in two steps, so that several pictures can be deflated at
// once, one thread each, and their files still be written one after the
// other: encode_png makes the file's bytes in memory, and store_png writes
// them to the file. Together they are write_png: the same file, the same
// writes to it, and the same libpng lines at the same moments.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "png/png_stream.h"
#include "util/image.h"

// Which of the two decoders made a picture. The program never asks; the
// tests that hold the two against each other and the benchmarks do.
enum class png_decoder { fast, libpng };

// Decodes the PNG file at path into a new 3-channel image that the caller
// owns: every colour type and bit depth, interlaced or not, as the stored
// colour values (16-bit samples keep their high byte; transparency and
// gamma are ignored). Returns null when the file cannot be opened, does not
// begin with the PNG signature, libpng refuses it, or the decoding buffers
// cannot be had. Everything acquired is released on every exit. When used
// is not null, *used tells which decoder made the result, or would have
// made it (a file that is refused was last in libpng's hands).
image_ptr read_png(const char* path, png_decoder* used = nullptr);

// read_png and make_mask (mask.h) against mask_colour in one: the fast
// decoder masks each row as it decodes it, and without a picture to keep
// it keeps none. When rgb is not null, *rgb receives the picture too.
// Returns the mask, which the caller owns, or null where read_png returns
// null; then, when out_of_memory is not null, *out_of_memory tells whether
// it was because the memory of the picture or of its decoding could not
// be had (the fast decoder stood aside, and libpng's buffers were
// refused). Throws std::bad_alloc, as make_mask does, when a file libpng
// decoded cannot be given its mask.
image_ptr read_png_masked(const char* path, const uint8_t mask_colour[3],
                          image_ptr* rgb, png_decoder* used = nullptr,
                          bool* out_of_memory = nullptr);

// The counts of every level of the picture at path, level 0 first, as a
// measuring run without overlays needs them: what read_png_masked, then
// detect_edges when plan.edge is set, build_scales, count_boxes and
// level_counts (mask.h, pyramid.h) give, byte for byte. Where the fast
// decoder takes the file they are made as it streams (png_stream.h), on
// plan.threads threads, holding neither the picture nor any mask; where it
// stands aside, libpng's picture goes through exactly those stages.
// Returns false where read_png returns null, *counts then untouched.
// Throws std::bad_alloc when a file libpng decoded cannot be counted.
bool read_png_counts(const char* path, const stream_plan& plan,
                     std::vector<int64_t>* counts, png_decoder* used = nullptr);

// The foreground of the picture at path as bits, or with plan.edge its
// outline's, for the stages that count a whole picture's bits: what
// read_png_masked, then detect_edges when plan.edge is set, and
// pack_foreground (grid/foreground_bits.h) give, byte for byte. Where the
// fast decoder takes the file each row is masked into bits as it streams
// (png_stream.h), on plan.threads threads, and the bits are the only
// picture-sized memory; where it stands aside, libpng's picture goes
// through exactly those stages. Returns false where read_png_masked
// returns null, *bits then untouched, with *out_of_memory as it sets it.
// Throws std::bad_alloc when a file libpng decoded cannot be given its
// bits.
bool read_png_bits(const char* path, const stream_plan& plan,
                   foreground_bits* bits, png_decoder* used = nullptr,
                   bool* out_of_memory = nullptr);

// The foreground of the picture at path as one byte a pixel, or with
// plan.edge its outline's: 1 where the mask of read_png_masked (then
// detect_edges) is foreground and 0 elsewhere, the masses of 1 a
// foreground pixel and the bytes of a numpy boolean array. Where the fast
// decoder takes the file each row is masked into bits and then into its
// bytes as it streams (png_stream.h), on plan.threads threads, with no
// mask held before them; where it stands aside, libpng's mask is turned
// into them in its own bytes. Returns null where read_png_masked does,
// with *out_of_memory as it sets it. Throws std::bad_alloc when a file
// libpng decoded cannot be given its mask.
image_ptr read_png_ones(const char* path, const stream_plan& plan,
                        png_decoder* used = nullptr,
                        bool* out_of_memory = nullptr);

// One decoder alone. libpng decodes as read_png does when the fast decoder
// stands aside. fast returns the picture when the fast decoder takes the
// file, with libpng's warnings on its header printed, and null otherwise,
// having printed nothing: the reader would then hand the file to libpng.
image_ptr read_png_with(png_decoder decoder, const char* path);

// A PNG file made in memory by encode_png: its bytes as libpng handed them
// over, one write at a time, and what libpng said on the way, each line
// kept for the moment in the writing at which libpng printed it.
struct encoded_png {
  // A line of libpng's: "libpng error: <text>" or "libpng warning: <text>".
  struct message {
    size_t after_writes;  // the number of writes libpng had made before it
    bool error;
    std::string text;
  };

  bool opens_file = false;  // libpng was ready: the writer opens its file
  bool complete = false;    // libpng wrote the whole file
  bool out_of_memory = false;  // bytes or a line could not be kept
  // An allocation failed on the way, libpng's and zlib's included, however
  // the encoding went on: the picture might be made with more memory.
  bool memory_short = false;
  bool cancelled = false;      // stopped on request; never to be stored
  // The bytes in blocks, each write whole inside one block, in order.
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<size_t> writes;  // the length of every write, in order
  std::vector<message> messages;
  size_t messages_before_file = 0;  // how many came before the file opened
};

// Makes the PNG that write_png stores for im (3 channels, not changed):
// 8-bit RGB, not interlaced, deflated at level 9, holding only IHDR, IDAT
// and IEND. Prints nothing: libpng's lines are kept in the result. Throws
// nothing: a block or line that cannot be had sets out_of_memory and ends
// the encoding. When cancel is given and becomes true, the encoding stops
// at libpng's next write with cancelled set. Safe to call from several
// threads at once, each on its own image.
encoded_png encode_png(const image* im,
                       const std::atomic<bool>* cancel = nullptr);

// Writes png to the file at path as write_png would have written it while
// encoding: the file is opened when libpng was ready, by open_output
// (output_file.h: a symbolic link, anything but a regular file, or a file
// another writer holds is refused, 1 and nothing printed; the file is
// created, or emptied under an exclusive lock when it exists), unbuffered, the bytes go out in libpng's writes,
// and libpng's lines are printed in their places; a short write prints
// "libpng error: Write Error" and ends the writing there. Returns 0 when
// the whole file was written and closed, 1 otherwise. A file that was
// opened stays on disk, as far as it was written. An encoding that ran out
// of memory or was cancelled is not stored: 1, nothing printed, no file
// touched.
int store_png(const encoded_png& png, const char* path);

// Stores im (3 channels, not changed) at path as an 8-bit RGB PNG, not
// interlaced, deflated at level 9, holding only IHDR, IDAT and IEND:
// store_png of encode_png. Returns 0 when the whole file was written and
// closed, 1 otherwise. A file that was opened stays on disk, as far as it
// was written.
int write_png(const image* im, const char* path);
