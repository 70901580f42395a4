// A decoded picture through every stage of a run: the mask, its outline,
// the pyramid and its counts, the dimension for every range of radii, and
// one overlay per level written and read back. Each stage's result is
// checked against what the stage promises, the pyramid, built on the mask
// as the program builds it, against the pyramid of the padded square
// whose grids it counts, and the counts streamed from the file as a run
// without overlays makes them, on one thread and on two, against those
// of the pyramid; and the foreground read straight into bits and into
// bytes of 1 and 0 against the mask.
//
// The colours and the edge flag come from bytes after the IEND chunk,
// which the reader never looks at (all optional; missing ones keep the
// defaults named below):
//   [0]      bit 0: detect edges
//            bit 1: background from [1..3] instead of the first pixel
//   [1..3]   background colour
//   [4..7]   box colour
//   [8..11]  border colour
// Every range of radii is tried, so the radii need no bytes.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "grid/foreground_bits.h"
#include "levels/dimension.h"
#include "levels/mask.h"
#include "levels/pyramid.h"
#include "util/image.h"
#include "levels/overlay.h"
#include "png_input.h"
#include "png/png_io.h"

namespace {

// The largest padded side tried; a larger picture is skipped before it is
// decoded. Every stage is a pass over the pixels, so the time of a run
// grows with the area and nothing new is reached beyond a few hundred
// pixels a side: at 1024 a run took ten times as long as at 256.
constexpr uint32_t max_side = 256;

// Beyond libpng's chunk limit a length only leads to its warning and a
// large cleared buffer before the read fails: read_png_fuzzer covers that,
// here it would only cost a second a run.
constexpr uint32_t max_chunk = 8000000;

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "pipeline_fuzzer: check failed: %s\n", what);
    abort();
  }
}

// The bytes behind the last "IEND" and its CRC, or none.
const uint8_t* find_trailer(const uint8_t* data, size_t size, size_t* length) {
  *length = 0;
  for (size_t at = size; at >= 4; --at) {
    if (memcmp(data + at - 4, "IEND", 4) == 0) {
      const size_t start = std::min(size, at + 4);
      *length = size - start;
      return data + start;
    }
  }
  return nullptr;
}

// The colours of one run, gridmere's defaults unless the trailer sets them.
struct run_colours {
  uint8_t mask[3] = {0xff, 0xff, 0xff};
  uint8_t box[4] = {0xff, 0x00, 0x00, 0x80};
  uint8_t border[4] = {0x80, 0x00, 0x00, 0xff};
};

// Fills colours from the trailer; returns whether edges are detected.
bool apply_trailer(const uint8_t* t, size_t n, const image* rgb,
                   run_colours* colours) {
  const uint8_t flags = n > 0 ? t[0] : 0;
  if ((flags & 2) && n >= 4)
    memcpy(colours->mask, t + 1, 3);
  else if (rgb->width > 0 && rgb->height > 0)
    memcpy(colours->mask, rgb->pixels, 3);
  if (n >= 8)
    memcpy(colours->box, t + 4, 4);
  if (n >= 12)
    memcpy(colours->border, t + 8, 4);
  return flags & 1;
}

bool is_mask(const image* m) {
  for (int64_t i = 0; i < m->width * m->height; ++i)
    if (m->pixels[i] != 0 && m->pixels[i] != 255)
      return false;
  return true;
}

void check_mask(const image* rgb, const image* mask,
                const uint8_t mask_colour[3]) {
  check(mask->width == rgb->width && mask->height == rgb->height &&
            mask->channels == 1,
        "make_mask keeps the size");
  for (int64_t i = 0; i < rgb->width * rgb->height; ++i) {
    const bool background = memcmp(rgb->pixels + 3 * i, mask_colour, 3) == 0;
    check(mask->pixels[i] == (background ? 255 : 0), "make_mask marks by colour");
  }
}

void check_edges(const image* mask, const image* edges) {
  check(edges->width == mask->width && edges->height == mask->height &&
            edges->channels == 1 && is_mask(edges),
        "detect_edges gives a mask of the same size");
  for (int64_t i = 0; i < mask->width * mask->height; ++i)
    check(edges->pixels[i] == 255 || mask->pixels[i] == 0,
          "an edge pixel is a foreground pixel");
}

void check_padding(const image* mask, const image* padded) {
  const int64_t side = padded->width;
  check(padded->height == side && side == roundup2(side) &&
            side == std::max(roundup2(mask->width), roundup2(mask->height)),
        "pad_square gives the smallest power-of-two square");
  for (int64_t y = 0; y < side; ++y)
    for (int64_t x = 0; x < side; ++x) {
      const uint8_t want = x < mask->width && y < mask->height
                               ? mask->pixels[y * mask->width + x]
                               : 255;
      check(padded->pixels[y * side + x] == want, "pad_square copies, pads 255");
    }
}

// The pyramid of the mask against that of its padded square: level for
// level the same count, and the boxes that meet the picture are the top
// left corner of the square's level, which stops at one box.
void check_pyramid(const scale* head, const scale* padded, int64_t width,
                   int64_t height) {
  int32_t level = 0;
  const scale* previous = nullptr;
  const scale* p = padded;
  for (const scale* s = head; s; s = s->next.get(), p = p->next.get(), ++level) {
    check(p != nullptr, "as many levels as the padded square");
    check(s->level == level && p->level == level, "levels count up from 0");
    const int64_t side = int64_t{1} << level;
    check(s->mask->width == (width + side - 1) / side &&
              s->mask->height == (height + side - 1) / side,
          "each level holds the boxes that meet the picture");
    check(is_mask(s->mask.get()), "every level is a mask");
    check(s->count == p->count, "the padded square's count");
    for (int64_t y = 0; y < s->mask->height; ++y)
      check(memcmp(s->mask->pixels + y * s->mask->width,
                   p->mask->pixels + y * p->mask->width, s->mask->width) == 0,
            "the padded square's boxes");
    if (previous) {
      check(s->count <= previous->count, "a coarser level has no more boxes");
      check(4 * s->count >= previous->count, "a box holds at most four");
    }
    previous = s;
  }
  check(p == nullptr, "as many levels as the padded square");
  check(previous->mask->width == 1 && previous->mask->height == 1,
        "the coarsest level is one box");
}

// The counts a run without overlays streams from the file at path, with
// inflate calls of the default size and of a few bytes, on one thread and
// on two: those of the pyramid.
void check_streamed(const char* path, const run_colours& colours, bool edge,
                    const std::vector<int64_t>& counts) {
  for (int32_t threads : {1, 2}) {
    for (size_t call_bytes : {stream_plan{}.call_bytes, size_t{16}}) {
      std::vector<int64_t> streamed;
      check(read_png_counts(path,
                            {.mask_colour = colours.mask, .edge = edge,
                             .threads = threads, .call_bytes = call_bytes},
                            &streamed),
            "the stream reads what read_png reads");
      check(streamed == counts, "the streamed counts are the pyramid's");
    }
  }
}

// The foreground read from the file at path straight into bits and into
// bytes of 1 and 0, on one thread and on two: the mask's (outlined when
// edge is set), packed as gridmere-count packs it.
void check_straight_reads(const char* path, const run_colours& colours,
                          bool edge, const image* mask) {
  const foreground_bits packed =
      pack_foreground(mask->pixels, mask->width, mask->height);
  const int64_t pixels = mask->width * mask->height;
  for (int32_t threads : {1, 2}) {
    const stream_plan plan{.mask_colour = colours.mask, .edge = edge,
                           .threads = threads, .call_bytes = 16};
    foreground_bits bits;
    check(read_png_bits(path, plan, &bits), "the bits read what read_png reads");
    check(bits.turned == packed.turned && bits.width == packed.width &&
              bits.height == packed.height &&
              std::equal(bits.bits.data(), bits.bits.data() + bits.bits.size(),
                         packed.bits.data(), packed.bits.data() + packed.bits.size()),
          "the bits are the packed mask's");
    const image_ptr ones = read_png_ones(path, plan);
    check(ones && ones->width == mask->width && ones->height == mask->height,
          "the ones read what read_png reads");
    for (int64_t k = 0; k < pixels; ++k)
      check(ones->pixels[k] == (mask->pixels[k] == 0), "the ones are the mask's");
  }
}

// Every range of radii that fits gives a slope between 0 and 2, or NaN
// exactly when the picture has no foreground; every other range is refused.
void check_dimensions(const scale* head, int32_t number) {
  for (int32_t start = -1; start <= number; ++start)
    for (int32_t end = start + 1; end <= number + 1; ++end) {
      const bool fits = radii_fit(start, end, number);
      check(fits == (start >= 0 && end <= number - 1), "radii_fit bounds");
      if (!fits)
        continue;
      const double d = estimate_dimension(head, start, end);
      check(!std::signbit(d), "the dimension is never negative");
      check(std::isnan(d) == (head->count == 0), "NaN only without foreground");
      check(std::isnan(d) || d <= 2 + 1e-9, "the dimension is at most 2");
    }
}

// An overlay leaves the pixels of empty boxes as they were.
void check_overlay(const image* rgb, const image* overlay, const scale* s) {
  check(overlay->width == rgb->width && overlay->height == rgb->height &&
            overlay->channels == 3,
        "draw_boxes keeps the size");
  for (int64_t y = 0; y < rgb->height; ++y)
    for (int64_t x = 0; x < rgb->width; ++x) {
      const int64_t box = (y >> s->level) * s->mask->width + (x >> s->level);
      const int64_t i = 3 * (y * rgb->width + x);
      if (s->mask->pixels[box] != 0)
        check(memcmp(overlay->pixels + i, rgb->pixels + i, 3) == 0,
              "an empty box shows the input");
    }
}

void check_round_trip(const image* overlay, const char* path) {
  check(write_png(overlay, path) == 0, "write_png succeeds on a scratch file");
  image_ptr back = read_png(path);
  check(back != nullptr, "a written overlay reads back");
  const size_t bytes = static_cast<size_t>(overlay->width * overlay->height * 3);
  check(back->width == overlay->width && back->height == overlay->height &&
            memcmp(back->pixels, overlay->pixels, bytes) == 0,
        "a written overlay reads back byte for byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const scratch_file input("pipeline-in");
  static const scratch_file output("pipeline-out");
  uint32_t width, height;
  if (!header_size(data, size, &width, &height) || width > max_side ||
      height > max_side || largest_chunk_length(data, size) > max_chunk)
    return -1;
  image_ptr rgb = input.decode(data, size);
  if (!rgb)
    return 0;

  size_t trailer_size;
  const uint8_t* trailer = find_trailer(data, size, &trailer_size);
  run_colours colours;
  const bool edge = apply_trailer(trailer, trailer_size, rgb.get(), &colours);

  image_ptr mask = make_mask(rgb.get(), colours.mask);
  check_mask(rgb.get(), mask.get(), colours.mask);
  if (edge) {
    image_ptr edges = detect_edges(mask.get());
    check_edges(mask.get(), edges.get());
    mask = std::move(edges);
  }
  image_ptr padded = pad_square(mask.get());
  check_padding(mask.get(), padded.get());
  check_straight_reads(input.path(), colours, edge, mask.get());
  scale_ptr square = build_scales(std::move(padded));
  count_boxes(square.get());
  scale_ptr head = build_scales(std::move(mask));
  count_boxes(head.get());
  check_pyramid(head.get(), square.get(), rgb->width, rgb->height);
  square.reset();
  check_streamed(input.path(), colours, edge, level_counts(head.get()));

  const int32_t number = count_levels(head.get());
  check_dimensions(head.get(), number);

  for (const scale* s = head.get(); s; s = s->next.get()) {
    image_ptr overlay = draw_boxes(rgb.get(), s->mask.get(), s->level,
                                   colours.box, colours.border);
    check_overlay(rgb.get(), overlay.get(), s);
    check_round_trip(overlay.get(), output.path());
  }
  return 0;
}
