// inflate_only: the floor under a streamed measuring run. Walks a PNG's
// chunks to its image data and inflates it with the reader's own
// idat_stream, every CRC checked, in calls of the size the measuring
// stream makes, into one buffer whose rows are dropped: the work no
// decoding of the file can do without. Exits with status 1 when the file
// is not one the fast decoder takes whole.
//
//   inflate_only in.png

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "png/idat_stream.h"
#include "png/png_stream.h"

namespace {

uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The bytes of an 8-bit pixel of the colour type; 0 for another kind.
int pixel_bytes(uint8_t depth, uint8_t colour_type, uint8_t interlace) {
  const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
  return depth == 8 && interlace == 0 && colour_type <= 6 ? channels[colour_type] : 0;
}

bool inflate_file(FILE* file) {
  uint8_t head[33];
  if (fread(head, 1, sizeof head, file) != sizeof head || memcmp(head + 12, "IHDR", 4) != 0)
    return false;
  const uint64_t width = be32(head + 16), height = be32(head + 20);
  const int bpp = pixel_bytes(head[24], head[25], head[28]);
  if (bpp == 0)
    return false;
  // Past the chunks before the image data, to the first IDAT's data.
  uint8_t chunk[8];
  for (;;) {
    if (fread(chunk, 1, 8, file) != 8)
      return false;
    if (memcmp(chunk + 4, "IDAT", 4) == 0)
      break;
    if (fseek(file, static_cast<long>(be32(chunk)) + 4, SEEK_CUR) != 0)
      return false;
  }
  const uint64_t expected = height * (width * bpp + 1);
  idat_stream stream(file, be32(chunk), expected, 0);
  std::vector<uint8_t> rows(stream_plan{}.call_bytes);
  for (uint64_t left = expected; left > 0;) {
    const size_t n = left < rows.size() ? static_cast<size_t>(left) : rows.size();
    if (!stream.read(rows.data(), n))
      return false;
    left -= n;
  }
  return stream.finish();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: inflate_only in.png\n");
    return 2;
  }
  FILE* file = fopen(argv[1], "rb");
  if (!file)
    return 1;
  const bool whole = inflate_file(file);
  fclose(file);
  return whole ? 0 : 1;
}
