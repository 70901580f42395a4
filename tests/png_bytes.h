// PNG files byte by byte, so that tests and fuzz targets can make them and
// make them lie: chunks written and read by their length fields, CRCs
// recomputed after an edit, and whole small files made in memory. Plain
// bytes and zlib only, so that the fuzz build can compile it once more
// with its instrumentation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The PNG signature, 137 80 78 71 13 10 26 10.
extern const std::string png_signature;

// v as four bytes, most significant first, as PNG stores lengths and CRCs.
std::string be32(uint32_t v);

// The four bytes at p, read most significant first.
uint32_t be32(const uint8_t* p);

// The four bytes of bytes at at, read most significant first.
uint32_t be32(const std::string& bytes, size_t at);

// One chunk: its length, type, data and the CRC of type and data.
std::string png_chunk(const std::string& type, const std::string& data);

// raw as a zlib stream, deflated at level 9.
std::string deflated(const std::string& raw);

// The header fields of a PNG.
struct header {
  uint32_t width;
  uint32_t height;
  uint8_t bit_depth = 8;
  uint8_t colour_type = 2;
  uint8_t interlace = 0;
};

// Signature, IHDR as given, one IDAT holding raw (the filtered rows, or
// whatever is passed), IEND; every CRC right.
std::string png_file(const header& h, const std::string& raw);

// One chunk of a PNG file as it stands in the bytes.
struct chunk {
  std::string type;
  size_t start;  // offset of its length field
  std::string data;
};

// The chunks after the signature, read by their length fields alone; a
// length that runs past the end stops the list.
std::vector<chunk> chunks_of(const std::string& bytes);

// The first chunk of that type in the file, or one with an empty type.
chunk find_chunk(const std::string& bytes, const std::string& type);

// Recomputes the CRC of the chunk whose length field is at start, so that
// a changed value reaches libpng's checks of the content.
void reseal_chunk(std::string* bytes, size_t start);

// Recomputes the CRC of every whole chunk after the signature, as after an
// edit inside a chunk. Stops at the first chunk that runs past the end.
void reseal(uint8_t* bytes, size_t size);

// The same on a file held in a string.
void reseal(std::string* bytes);
