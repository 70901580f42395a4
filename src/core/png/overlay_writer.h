// Writing the overlay picture of every level of the pyramid, several levels
// at once.
//
// Deflating at level 9 is nearly all the cost of an overlay, and the levels
// do not depend on one another, so each is drawn and deflated into memory
// by a thread of its own (draw_boxes, encode_png). The files, though, are
// stored by the calling thread alone, one after the other in level order
// (store_png), so that the files, the messages and the way a run ends are
// exactly those of one thread writing the levels in order: every file is
// byte for byte the same; when level k fails, the levels below it are
// complete, level k holds what was written of it, no file of a level above
// it is opened, and only level k's lines are printed, in their order.
//
// Memory: each level under way holds its overlay (3 bytes a pixel) and its
// deflated bytes until its file is stored, so no more levels are taken on
// than there are threads, and overlay_threads keeps the threads within a
// quarter of the memory available. Should memory run short anyway while
// several levels are under way, the others are let go and the levels from
// that one on are made one at a time: the thread count changes only the
// time, never the files or the ending.
#pragma once

#include <cstdint>
#include <string>

#include "util/image.h"
#include "util/workers.h"  // usable_processors, the threads a caller may want

// What write_overlays is given, besides the picture and the pyramid.
struct overlay_settings {
  const char* prefix;        // files are output_filename(prefix, level)
  uint8_t box_colour[4];     // as draw_boxes takes them
  uint8_t border_colour[4];
  int32_t threads;           // levels drawn and deflated at once, at least 1
};

// How write_overlays ended.
struct overlay_result {
  bool written = true;  // every level's file was written
  std::string failed;   // otherwise: the name of the file that failed
};

// Writes the overlay of every level of list over in (3 channels; neither
// is changed), level 0 first, each to output_filename(settings.prefix,
// level), and stops at the first file that cannot be written, reporting
// its name. Messages are libpng's own lines, printed by store_png; the
// caller prints its own. All threads it starts have ended when it returns
// or throws. Throws std::bad_alloc when memory for a level cannot be had,
// after every level below it has been written: the same ending as when
// the levels are drawn one at a time. Fewer threads are used when the
// system will not start as many, and one when memory runs short.
overlay_result write_overlays(const image* in, const scale* list,
                              const overlay_settings& settings);

// The memory one overlay thread may hold for a width x height picture: its
// overlay, its deflated bytes (which deflate keeps within about the
// overlay's size even for noise), and room for libpng's and zlib's state
// and the last block of bytes. Saturates instead of overflowing.
uint64_t overlay_thread_bytes(int64_t width, int64_t height);

// The number of threads to write the overlays of a width x height picture
// with: wanted, but never more than there are levels, nor more than fit in
// a quarter of available bytes at overlay_thread_bytes each; always at
// least 1.
int32_t overlay_threads(int32_t wanted, int32_t levels, int64_t width,
                        int64_t height, uint64_t available);

