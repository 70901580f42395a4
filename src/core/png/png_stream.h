// A measuring run's decoding: the image data of a PNG file that the fast
// decoder takes (png_fast.h), streamed straight into the counts of every
// level, without the picture, its mask or any level ever being held; and
// the same decoding into the foreground's bits, for the stages that count
// a whole picture's bits (grid/), or into its bytes of 1 and 0, for the
// stages that weigh its pixels (mass/), without the picture or its mask.
//
// One thread inflates the IDAT chunks (idat_stream) into a small ring of
// stored rows; a second takes each row from the ring, undoes its filter
// (unfilter), masks it into a bit row (bit_rows), outlines it when asked
// (from a window of three bit rows, since a pixel's outline needs the rows
// above and below), and adds it to the pyramid, which holds one pending
// bit row a level (row_pyramid). The ring is a few megabytes whatever the
// picture's size, and the threads wait on a condition variable, never
// spinning, so that two threads put on one processor only take turns.
// With one thread the same steps alternate on the calling thread; the
// counts are the same for any number of threads.
//
// The counts are those of make_mask, detect_edges, build_scales and
// count_boxes on the same file, byte for byte. The decoder stops at the
// same doubts as decode_image_data, and the caller then reads the file as
// it reads any other.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "grid/foreground_bits.h"
#include "png/png_fast.h"
#include "util/image.h"

// What a measuring run asks of the stream.
struct stream_plan {
  const uint8_t* mask_colour = nullptr;  // 3 bytes: the background
  bool edge = false;                     // count the outline (detect_edges)
  int32_t threads = 1;  // 1: all on the calling thread; 2 or more: the
                        // inflating on a thread of its own, for image
                        // data of at least two inflate calls
  // The bytes an inflate call aims at: ISA-L starts each call by
  // inflating through a buffer of its own, which costs little against half
  // a megabyte, and the rows of one call still sit in the processor's
  // cache when they are taken. With two threads the ring holds four
  // calls' rows, and at least 8. Tests make it small, so that small
  // pictures turn the ring many times.
  size_t call_bytes = size_t{512} << 10;
};

// Decodes the image data of file, which stands just behind the length and
// type of the first IDAT chunk, whose data is first_length bytes long, into
// the count of every level, level 0 first (level_counts, pyramid.h). Reads
// the file through the CRC of IEND. Returns true with *counts set; false,
// *counts untouched, when anything is not as it must be, when the file is
// not of a kind the decoder takes, or when memory cannot be had. Prints
// nothing and throws nothing; every thread it starts has ended when it
// returns. The file stays the caller's, open, wherever the decoder
// stopped.
bool stream_counts(FILE* file, const png_layout& layout, uint32_t first_length,
                   const stream_plan& plan, std::vector<int64_t>* counts);

// The same decoding into the foreground's bits, or with plan.edge its
// outline's: what read_png_masked, then detect_edges when plan.edge is
// set, and pack_foreground give, byte for byte, laid out as
// pack_foreground lays them out. The bits are the only picture-sized
// memory. Returns true with *bits set; false, *bits untouched, as
// stream_counts does.
bool stream_bits(FILE* file, const png_layout& layout, uint32_t first_length,
                 const stream_plan& plan, foreground_bits* bits);

// The same decoding into the foreground as one byte a pixel, or with
// plan.edge its outline's: 1 where the mask of read_png_masked (then
// detect_edges) is foreground (0) and 0 elsewhere, with no mask held
// before them. Returns true with *ones set; false, *ones untouched, as
// stream_counts does.
bool stream_ones(FILE* file, const png_layout& layout, uint32_t first_length,
                 const stream_plan& plan, image_ptr* ones);
