/*
 * Parses a PNM header with a cursor, checks the promised size against the bytes present, and
 * converts the raster to samples. Binary rasters are indexed directly from the byte after the
 * header, while text rasters go on through the same cursor. The leading P is not tested here,
 * since read_image has already matched it. Samples go into a local record, so a failure part way
 * leaves *out untouched.
 */
#include "read/pnm_read.h"

#include <cstdint>

namespace {

// A cursor over the file's bytes.
struct cursor {
  const std::string& bytes;
  size_t at = 0;

  bool done() const { return at >= bytes.size(); }
  static bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
           c == '\f';
  }
  // Skips white space and comments (from # to the end of the line).
  void skip() {
    while (!done()) {
      if (space(bytes[at])) {
        ++at;
      } else if (bytes[at] == '#') {
        while (!done() && bytes[at] != '\n' && bytes[at] != '\r')
          ++at;
      } else {
        return;
      }
    }
  }
  // A decimal number after white space, at most limit. With one_digit
  // (P1's raster) a single digit.
  bool number(uint64_t limit, uint64_t* value, bool one_digit = false) {
    skip();
    if (done() || bytes[at] < '0' || bytes[at] > '9')
      return false;
    uint64_t v = 0;
    do {
      // v is at most limit before each step, and the limits passed here are below 2^31, so the
      // product cannot overflow 64 bits before the check.
      v = v * 10 + static_cast<uint64_t>(bytes[at++] - '0');
      if (v > limit)
        return false;
    } while (!one_digit && !done() && bytes[at] >= '0' && bytes[at] <= '9');
    *value = v;
    return true;
  }
};

// The least number of bits that holds maxval: 255 gives 8, 256 gives 9 and 100 gives 7.
int bits_for(uint64_t maxval) {
  int bits = 0;
  while ((uint64_t{1} << bits) <= maxval)
    ++bits;
  return bits;
}

}  // namespace

bool read_pnm(const std::string& bytes, const char* path, size_t limit,
              samples* out, std::string* error) {
  auto fail = [&](const std::string& why) {
    *error = std::string(path) + ": " + why;
    return false;
  };
  // A buffer too short for a type digit becomes type 0, and then fails at the width because the
  // cursor starts at or past its end.
  const char type = bytes.size() >= 2 ? bytes[1] : '0';
  const bool bilevel = type == '1' || type == '4';
  const bool binary = type >= '4';
  cursor c{bytes, 2};
  uint64_t width, height, maxval = 1;
  if (!c.number(INT32_MAX, &width) || !c.number(INT32_MAX, &height) ||
      width == 0 || height == 0)
    return fail("a PNM header without a width and height");
  if (!bilevel && (!c.number(65535, &maxval) || maxval == 0))
    return fail("a PNM header without a maxval of 1 to 65535");
  samples s;
  s.width = static_cast<int64_t>(width);
  s.height = static_cast<int64_t>(height);
  s.colours = type == '3' || type == '6' ? 3 : 1;
  s.channels = s.colours;
  s.kind = maxval > 255 ? sample_kind::u16 : sample_kind::u8;
  s.bits = bits_for(maxval);
  // White is maxval itself, not the top of the bit range: maxval 100 has 7 bits but white at 100,
  // not 127.
  s.white_level = static_cast<double>(maxval);
  const uint64_t count = width * height * static_cast<uint64_t>(s.channels);
  // The raster's bytes the header promises, at the least: what a file too
  // short to hold them is refused by, before anything is allocated.
  uint64_t need;
  // Text samples need a digit each and a separator between neighbours, so 3 take at least 5 bytes;
  // P1 digits may touch, so 3 take 3.
  if (type == '4')
    need = (width + 7) / 8 * height;
  else if (binary)
    need = count * (maxval > 255 ? 2 : 1);
  else
    need = type == '1' ? count : 2 * count - 1;
  // One byte is left out for the white space after the header; the min keeps the subtraction from
  // wrapping when the file ends right at the header.
  const uint64_t left = bytes.size() - std::min(bytes.size(), c.at + 1);
  if (need > left)
    return fail("the file is too short for the " + std::to_string(width) +
                " x " + std::to_string(height) + " pixels its header claims");
  if (!samples_allocate(&s, limit))
    return fail("its header claims " + std::to_string(width) + " x " +
                std::to_string(height) + " pixels, more than can be held");

  if (binary) {
    // One white-space byte ends the header.
    if (c.done() || !cursor::space(bytes[c.at]))
      return fail("a PNM header that does not end in white space");
    const auto* raster = reinterpret_cast<const uint8_t*>(bytes.data()) + c.at + 1;
    if (type == '4') {
      uint8_t* dst = s.data.get();
      const uint64_t row = (width + 7) / 8;
      // Rows start on a byte boundary with the leftmost pixel in the top bit: x = 10 is bit 5 of
      // the row's second byte.
      for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x)
          *dst++ = ((raster[y * row + (x >> 3)] >> (7 - (x & 7))) & 1) ? 0 : 1;
    } else if (s.kind == sample_kind::u8) {
      uint8_t* dst = s.data.get();
      for (uint64_t i = 0; i < count; ++i) {
        if (raster[i] > maxval)
          return fail("a sample above the maxval " + std::to_string(maxval));
        dst[i] = raster[i];
      }
    } else {
      uint16_t* dst = s.as<uint16_t>();
      for (uint64_t i = 0; i < count; ++i) {
        // High byte first: 1 then 44 gives 300.
        const uint16_t v = static_cast<uint16_t>(raster[2 * i] << 8 | raster[2 * i + 1]);
        if (v > maxval)
          return fail("a sample above the maxval " + std::to_string(maxval));
        dst[i] = v;
      }
    }
  } else {
    // P1 passes one_digit, so 0110 is four samples rather than one number.
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t v;
      if (!c.number(bilevel ? 1 : maxval, &v, bilevel))
        return fail("sample " + std::to_string(i + 1) +
                    " is missing or above the maxval " + std::to_string(maxval));
      if (bilevel)
        s.data[i] = static_cast<uint8_t>(1 - v);
      else if (s.kind == sample_kind::u8)
        s.data[i] = static_cast<uint8_t>(v);
      else
        s.as<uint16_t>()[i] = static_cast<uint16_t>(v);
    }
  }
  *out = std::move(s);
  return true;
}
