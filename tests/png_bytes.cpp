/*
 * Builds PNG files out of chunks and walks the chunks of existing ones. A file is made by
 * deflating the raw rows and wrapping each part in its length, type and CRC; reading starts at
 * byte 8, behind the signature, and steps from one length field to the next. Resealing relies on
 * the same layout and rewrites the CRCs in place, so the length fields must already be as wanted.
 * The signature itself is not checked.
 */
#include "png_bytes.h"

#include <zlib.h>

const std::string png_signature("\x89PNG\r\n\x1a\n", 8);

std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
          static_cast<char>(v >> 8), static_cast<char>(v)};
}

uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
         uint32_t{p[3]};
}

uint32_t be32(const std::string& bytes, size_t at) {
  return be32(reinterpret_cast<const uint8_t*>(bytes.data() + at));
}

// The length counts the data alone, while the CRC covers type and data. type must be four
// characters, or readers lose their place.
std::string png_chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                          static_cast<uInt>(body.size()));
  return be32(static_cast<uint32_t>(data.size())) + body +
         be32(static_cast<uint32_t>(crc));
}

std::string deflated(const std::string& raw) {
  uLongf size = compressBound(raw.size());
  std::string out(size, '\0');
  // size goes in as the room in out and comes back as the bytes used, to which out is then cut.
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9);
  out.resize(size);
  return out;
}

std::string png_file(const header& h, const std::string& raw) {
  // 4 + 4 + 5 = 13 bytes. The zeros are added as characters, since a "\0" literal would append
  // nothing.
  const std::string ihdr = be32(h.width) + be32(h.height) +
                           static_cast<char>(h.bit_depth) +
                           static_cast<char>(h.colour_type) + '\0' + '\0' +
                           static_cast<char>(h.interlace);
  return png_signature + png_chunk("IHDR", ihdr) +
         png_chunk("IDAT", deflated(raw)) + png_chunk("IEND", "");
}

std::vector<chunk> chunks_of(const std::string& bytes) {
  std::vector<chunk> list;
  size_t at = 8;
  while (at + 12 <= bytes.size()) {
    uint32_t length = be32(bytes, at);
    // The loop's condition keeps this subtraction from wrapping, and a huge length cannot overflow
    // a sum.
    if (length > bytes.size() - at - 12)
      break;
    list.push_back({bytes.substr(at + 4, 4), at, bytes.substr(at + 8, length)});
    at += 12 + size_t{length};
  }
  return list;
}

chunk find_chunk(const std::string& bytes, const std::string& type) {
  for (const chunk& c : chunks_of(bytes))
    if (c.type == type)
      return c;
  return {};
}

// Checks no bounds: the whole chunk, its CRC included, must lie inside bytes.
void reseal_chunk(std::string* bytes, size_t start) {
  const uint32_t length = be32(*bytes, start);
  const auto* typed = reinterpret_cast<const Bytef*>(bytes->data() + start + 4);
  const uint32_t crc = static_cast<uint32_t>(crc32(0, typed, length + 4));
  bytes->replace(start + 8 + length, 4, be32(crc));
}

void reseal(uint8_t* bytes, size_t size) {
  size_t at = 8;
  while (at + 12 <= size) {
    const uint32_t length = be32(bytes + at);
    if (length > size - at - 12)
      return;
    uint8_t* type = bytes + at + 4;
    const uint32_t crc = static_cast<uint32_t>(crc32(0, type, length + 4));
    uint8_t* stored = type + 4 + length;
    stored[0] = static_cast<uint8_t>(crc >> 24);
    stored[1] = static_cast<uint8_t>(crc >> 16);
    stored[2] = static_cast<uint8_t>(crc >> 8);
    stored[3] = static_cast<uint8_t>(crc);
    at += 12 + size_t{length};
  }
}

void reseal(std::string* bytes) {
  reseal(reinterpret_cast<uint8_t*>(bytes->data()), bytes->size());
}
