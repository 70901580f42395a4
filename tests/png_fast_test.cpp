// The fast decoder held against libpng. On every file of the PNG suite,
// every crasher, the samples of common tools, files damaged every way and
// files made to be almost right, the fast decoder gives libpng's picture
// and libpng's lines on standard error, or stands aside without a word;
// and read_png gives libpng's result and libpng's lines either way.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "levels/mask.h"
#include "png/png_io.h"
#include "test_support.h"

namespace {

// What one read left: its picture and everything it printed.
struct outcome {
  image_ptr im;
  std::string err;
};

outcome capture(const std::function<image_ptr()>& read) {
  testing::internal::CaptureStderr();
  image_ptr im = read();
  return {std::move(im), testing::internal::GetCapturedStderr()};
}

bool same_picture(const image* a, const image* b) {
  if (!a || !b)
    return a == b;
  return a->width == b->width && a->height == b->height &&
         a->channels == b->channels &&
         std::equal(a->pixels, a->pixels + a->width * a->height * a->channels,
                    b->pixels);
}

// Reads the file at path each way and checks that they agree; returns the
// decoder read_png took.
png_decoder expect_decoders_agree(const std::string& path) {
  const outcome libpng =
      capture([&] { return read_png_with(png_decoder::libpng, path.c_str()); });
  const outcome fast =
      capture([&] { return read_png_with(png_decoder::fast, path.c_str()); });
  png_decoder used = png_decoder::fast;
  const outcome either = capture([&] { return read_png(path.c_str(), &used); });
  if (fast.im) {
    EXPECT_NE(libpng.im, nullptr) << "the fast decoder read what libpng refuses";
    EXPECT_TRUE(same_picture(fast.im.get(), libpng.im.get()));
    EXPECT_EQ(fast.err, libpng.err);
    EXPECT_EQ(used, png_decoder::fast);
  } else {
    EXPECT_EQ(fast.err, "") << "the fast decoder spoke before standing aside";
    EXPECT_EQ(used, png_decoder::libpng);
  }
  EXPECT_TRUE(same_picture(either.im.get(), libpng.im.get()));
  EXPECT_EQ(either.err, libpng.err);
  return used;
}

// ---------------------------------------------------------------------------
// The PNG suite and the crashers: each agrees, and the suite's well-formed
// files of the kinds the fast decoder knows take it.

class SuiteFileBothWays : public testing::TestWithParam<std::string> {};

TEST_P(SuiteFileBothWays, Agree) {
  const std::string name = GetParam();
  const std::string path = test_data("pngsuite/" + name);
  const png_decoder used = expect_decoders_agree(path);
  const std::string bytes = read_file(path);
  const bool fast_kind = name.ends_with(".png") && name[0] != 'x' &&
                         bytes.size() > 28 && bytes[24] == 8 && bytes[28] == 0;
  if (fast_kind) {
    EXPECT_EQ(used, png_decoder::fast);
  }
}

INSTANTIATE_TEST_SUITE_P(Pngsuite, SuiteFileBothWays,
                         testing::ValuesIn(data_files("pngsuite")), file_test_name);

class CrasherBothWays : public testing::TestWithParam<std::string> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CrasherBothWays);

TEST_P(CrasherBothWays, Agree) {
  expect_decoders_agree(test_data("crashers/png/" + GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Crashers, CrasherBothWays,
                         testing::ValuesIn(data_files("crashers/png")), file_test_name);

// read_png_masked is read_png and make_mask in one, by either decoder, with
// or without the picture kept: against the background colours white and
// the first pixel's, on every well-formed suite file and tool sample.

std::vector<std::string> readable_files() {
  std::vector<std::string> paths;
  for (const std::string& name : data_files("pngsuite"))
    if (name.ends_with(".png") && name[0] != 'x')
      paths.push_back("pngsuite/" + name);
  for (const std::string& name : data_files("tools"))
    paths.push_back("tools/" + name);
  return paths;
}

class MaskedRead : public testing::TestWithParam<std::string> {};

TEST_P(MaskedRead, IsReadPngThenMakeMask) {
  const std::string path = test_data(GetParam());
  png_decoder plain_used;
  image_ptr rgb = read_png(path.c_str(), &plain_used);
  ASSERT_NE(rgb, nullptr);
  const uint8_t white[3] = {255, 255, 255};
  for (const uint8_t* colour : {white, static_cast<const uint8_t*>(rgb->pixels)}) {
    image_ptr expected = make_mask(rgb.get(), colour);
    image_ptr kept;
    png_decoder used;
    testing::internal::CaptureStderr();
    image_ptr with_picture = read_png_masked(path.c_str(), colour, &kept, &used);
    image_ptr alone = read_png_masked(path.c_str(), colour, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(used, plain_used);
    EXPECT_TRUE(same_picture(with_picture.get(), expected.get()));
    EXPECT_TRUE(same_picture(kept.get(), rgb.get()));
    EXPECT_TRUE(same_picture(alone.get(), expected.get()));
  }
}

INSTANTIATE_TEST_SUITE_P(Readable, MaskedRead, testing::ValuesIn(readable_files()),
                         file_test_name);

TEST(MaskedReadRefuses, WhatReadPngRefuses) {
  const uint8_t white[3] = {255, 255, 255};
  image_ptr rgb;
  for (const char* name : {"pngsuite/xcsn0g01.png", "pngsuite/xs1n0g01.png",
                           "pngsuite/PngSuite.README", "no-such-file.png"}) {
    SCOPED_TRACE(name);
    const std::string path = test_data(name);
    const outcome plain = capture([&] { return read_png(path.c_str()); });
    const outcome masked =
        capture([&] { return read_png_masked(path.c_str(), white, &rgb); });
    EXPECT_EQ(masked.im, nullptr);
    EXPECT_EQ(rgb, nullptr);
    EXPECT_EQ(masked.err, plain.err);
  }
}

// ---------------------------------------------------------------------------
// What common tools write (tests/data/tools/README.md tells how each sample
// was made) and what gridmere's own writer writes take the fast decoder.

class ToolSample : public testing::TestWithParam<std::string> {};

TEST_P(ToolSample, TakesTheFastDecoder) {
  EXPECT_EQ(expect_decoders_agree(test_data("tools/" + GetParam())),
            png_decoder::fast);
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolSample, testing::ValuesIn(data_files("tools")),
                         file_test_name);

TEST(OwnWriter, FilesTakeTheFastDecoder) {
  scratch_dir dir;
  for (const auto& [w, h] : std::vector<std::pair<int64_t, int64_t>>{
           {1, 1}, {3, 2}, {64, 64}, {301, 7}}) {
    image_ptr im = solid_rgb(w, h, 10, 200, 30);
    for (int64_t i = 0; i < w * h * 3; i += 7)
      im->pixels[i] = static_cast<uint8_t>(i);
    const std::string path = dir.file("own.png");
    ASSERT_EQ(write_png(im.get(), path.c_str()), 0);
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    EXPECT_EQ(expect_decoders_agree(path), png_decoder::fast);
    image_ptr back = read_png(path.c_str());
    EXPECT_TRUE(same_picture(back.get(), im.get()));
  }
}

// ---------------------------------------------------------------------------
// Files made to be almost right, and files right in unusual ways.

// Rows of a small RGB drawing, each behind its filter type byte, the filter
// types taking turns, as a writer stores them before deflating.
std::string drawing_rows(uint32_t width, uint32_t height) {
  std::string raw;
  for (uint32_t y = 0; y < height; ++y) {
    raw += static_cast<char>(y % 5);
    for (uint32_t x = 0; x < width * 3; ++x)
      raw += static_cast<char>((x * 7 + y * 13) % 5 == 0 ? 200 : x / 3 == y ? 0 : 255);
  }
  return raw;
}

constexpr uint32_t kWidth = 23, kHeight = 9;

// An RGB file of kWidth x height holding stream as its one IDAT.
std::string idat_file(const std::string& stream, uint32_t height = kHeight) {
  return png_signature +
         png_chunk("IHDR", be32(kWidth) + be32(height) + std::string("\x08\x02\0\0\0", 5)) +
         png_chunk("IDAT", stream) + png_chunk("IEND", "");
}

// raw deflated by zlib with the window and flushing given.
std::string zlib_stream(const std::string& raw, int level, int window_bits,
                        bool flush_before_end = false) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  std::string out(compressBound(raw.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (flush_before_end)
    deflate(&z, Z_SYNC_FLUSH);
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A zlib stream written bit by bit, to hold what no encoder writes.
class bit_writer {
 public:
  void bits(uint32_t value, int n) {
    for (int i = 0; i < n; ++i)
      put((value >> i) & 1);
  }
  // Huffman codes go most significant bit first.
  void code(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i)
      put((value >> i) & 1);
  }
  // A symbol of the fixed literal/length code.
  void fixed(int symbol) {
    if (symbol < 144) code(0x30 + symbol, 8);
    else if (symbol < 256) code(0x190 + symbol - 144, 9);
    else if (symbol < 280) code(symbol - 256, 7);
    else code(0xc0 + symbol - 280, 8);
  }
  // The stream: zlib header, the blocks, the Adler-32 of inflated.
  std::string zlib(const std::string& inflated) const {
    const uLong adler = adler32(0, reinterpret_cast<const Bytef*>(inflated.data()),
                                static_cast<uInt>(inflated.size()));
    return std::string("\x78\xda", 2) + bytes_ + (count_ % 8 ? std::string(1, char(last_)) : "") +
           be32(static_cast<uint32_t>(adler));
  }

 private:
  void put(uint32_t bit) {
    last_ |= bit << (count_ % 8);
    if (++count_ % 8 == 0) {
      bytes_ += static_cast<char>(last_);
      last_ = 0;
    }
  }
  std::string bytes_;
  uint32_t last_ = 0;
  uint64_t count_ = 0;
};

// The rows as literals of one fixed block, then what tail adds, then the
// end of the block.
std::string fixed_block_stream(const std::string& raw,
                               const std::function<void(bit_writer&)>& tail) {
  bit_writer w;
  w.bits(1, 1);  // the final block
  w.bits(1, 2);  // fixed codes
  for (char c : raw)
    w.fixed(static_cast<uint8_t>(c));
  tail(w);
  w.fixed(256);
  return w.zlib(raw);
}

std::string with_chunk_after_data(const std::string& file, const std::string& chunk) {
  std::string bytes = file;
  bytes.insert(find_chunk(bytes, "IEND").start, chunk);
  return bytes;
}

struct made_case {
  const char* name;
  std::function<std::string()> bytes;
  bool fast;  // whether the fast decoder takes it
};

const std::string rows = drawing_rows(kWidth, kHeight);
const std::string rows_stream = zlib_stream(rows, 9, 15);

const made_case made_cases[] = {
    // Right in unusual ways.
    {"OneByteIdatsAndEmptyOnes",
     [] {
       std::string bytes = idat_file(rows_stream);
       const chunk idat = find_chunk(bytes, "IDAT");
       std::string chunks = png_chunk("IDAT", "");
       for (char c : rows_stream)
         chunks += png_chunk("IDAT", std::string(1, c)) + (c & 1 ? png_chunk("IDAT", "") : "");
       return bytes.replace(idat.start, 12 + idat.data.size(), chunks);
     },
     true},
    {"TextAndTimeBehindTheData",
     [] {
       return with_chunk_after_data(
           with_chunk_after_data(idat_file(rows_stream),
                                 png_chunk("tEXt", std::string("Comment\0after", 13))),
           png_chunk("tIME", std::string("\x07\xe8\x02\x1d\x17\x3b\x3b", 7)));
     },
     true},
    {"EmptyIdatBehindTheStream",
     [] { return with_chunk_after_data(idat_file(rows_stream), png_chunk("IDAT", "")); },
     true},
    {"StoredBlocks", [] { return idat_file(zlib_stream(rows, 0, 15)); }, true},
    {"EmptyBlocksBeforeTheEnd",
     [] { return idat_file(zlib_stream(rows, 6, 15, true)); }, true},
    {"SmallWindowOverShortData",
     [] { return idat_file(zlib_stream(rows.substr(0, 7 * (3 * kWidth + 1)), 9, 9), 7); },
     true},
    {"SmallWindowCoveringTheData",
     [] { return idat_file(zlib_stream(rows, 9, 10)); }, true},
    {"AncillaryCrcBrokenBeforeTheData",
     [] {
       std::string bytes = idat_file(rows_stream);
       bytes.insert(33, png_chunk("gAMA", be32(45455)));
       flip_crc(&bytes, "gAMA");
       return bytes;
     },
     true},
    // Almost right: libpng decides.
    {"IdatCrcBroken",
     [] {
       std::string bytes = idat_file(rows_stream);
       flip_crc(&bytes, "IDAT");
       return bytes;
     },
     false},
    {"Adler32Broken",
     [] {
       std::string stream = rows_stream;
       stream.back() ^= 1;
       return idat_file(stream);
     },
     false},
    {"HeaderCheckBroken",
     [] {
       std::string stream = rows_stream;
       stream[1] ^= 1;
       return idat_file(stream);
     },
     false},
    {"PresetDictionary",
     [] { return idat_file(std::string("\x78\xbb", 2) + rows_stream.substr(2)); }, false},
    {"SmallWindowUnderLongData", [] { return idat_file(zlib_stream(rows, 9, 9)); }, false},
    {"RowMissing",
     [] { return idat_file(zlib_stream(rows.substr(0, rows.size() - 3 * kWidth - 1), 9, 15)); },
     false},
    {"RowTooMany",
     [] { return idat_file(zlib_stream(rows + rows.substr(0, 3 * kWidth + 1), 9, 15)); },
     false},
    {"ByteBehindTheStream", [] { return idat_file(rows_stream + '\0'); }, false},
    {"IdatBehindTheStream",
     [] { return with_chunk_after_data(idat_file(rows_stream), png_chunk("IDAT", "x")); },
     false},
    {"CriticalChunkBehindTheData",
     [] { return with_chunk_after_data(idat_file(rows_stream), png_chunk("ABCD", "x")); },
     false},
    {"ChunkNameNotLettersBehindTheData",
     [] { return with_chunk_after_data(idat_file(rows_stream), png_chunk("ab1d", "x")); },
     false},
    {"AncillaryCrcBrokenBehindTheData",
     [] {
       std::string bytes = with_chunk_after_data(idat_file(rows_stream),
                                                 png_chunk("tEXt", std::string("A\0b", 3)));
       flip_crc(&bytes, "tEXt");
       return bytes;
     },
     false},
    {"IendWithData",
     [] {
       std::string bytes = idat_file(rows_stream);
       return bytes.replace(find_chunk(bytes, "IEND").start, 12, png_chunk("IEND", "x"));
     },
     false},
    {"IendCrcBroken",
     [] {
       std::string bytes = idat_file(rows_stream);
       bytes.back() ^= 1;
       return bytes;
     },
     false},
    {"FilterTypeFive",
     [] {
       std::string raw = rows;
       raw[3 * kWidth + 1] = 5;
       return idat_file(zlib_stream(raw, 9, 15));
     },
     false},
    {"PaletteIndexWithoutEntry",
     [] {
       std::string raw;
       for (uint32_t y = 0; y < 3; ++y)
         raw += std::string(1, '\0') + "\x01\x00\x02\x07";
       std::string bytes = png_file({4, 3, 8, 3}, raw);
       bytes.insert(33, png_chunk("PLTE", std::string(9, 'p')));
       return bytes;
     },
     false},
    // Streams that zlib refuses.
    {"BlockTypeThree",
     [] {
       bit_writer w;
       w.bits(1, 1);
       w.bits(3, 2);
       w.bits(0, 16);
       return idat_file(w.zlib(rows));
     },
     false},
    {"StoredLengthsDisagree",
     [] {
       bit_writer w;
       w.bits(1, 1);
       w.bits(0, 7);
       w.bits(static_cast<uint32_t>(rows.size()), 16);
       w.bits(0x1234, 16);
       for (char c : rows)
         w.bits(static_cast<uint8_t>(c), 8);
       return idat_file(w.zlib(rows));
     },
     false},
    {"LengthSymbol286",
     [] { return idat_file(fixed_block_stream(rows, [](bit_writer& w) { w.fixed(286); })); },
     false},
    {"DistanceCode30",
     [] {
       return idat_file(fixed_block_stream(rows, [](bit_writer& w) {
         w.fixed(257);
         w.code(30, 5);
       }));
     },
     false},
    {"DistanceBeforeTheStart",
     [] {
       bit_writer w;
       w.bits(1, 1);
       w.bits(1, 2);
       w.fixed(0);
       w.fixed(257);  // length 3
       w.code(1, 5);  // distance 2, one byte before the first
       for (size_t i = 4; i < rows.size(); ++i)
         w.fixed(static_cast<uint8_t>(rows[i]));
       w.fixed(256);
       return idat_file(w.zlib(std::string(4, '\0') + rows.substr(4)));
     },
     false},
};

void PrintTo(const made_case& c, std::ostream* os) { *os << c.name; }

class MadeFile : public testing::TestWithParam<made_case> {};

TEST_P(MadeFile, DecodersAgree) {
  scratch_dir dir;
  const std::string path = dir.file("made.png");
  write_file(path, GetParam().bytes());
  EXPECT_EQ(expect_decoders_agree(path),
            GetParam().fast ? png_decoder::fast : png_decoder::libpng);
}

INSTANTIATE_TEST_SUITE_P(Edges, MadeFile, testing::ValuesIn(made_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Damaged files: every cut, every byte changed (with the CRCs made right
// again, so that the change reaches the image data, and left wrong), and
// every chunk moved, doubled or dropped.

std::vector<std::string> damage_bases() {
  return {"tools/pil-rgb.png", "tools/pil-grey-alpha.png", "tools/magick-palette.png",
          "pngsuite/basn6a08.png", "pngsuite/oi4n0g16.png", "pngsuite/z03n2c08.png"};
}

class DamagedFile : public testing::TestWithParam<std::string> {
 protected:
  void agree(const std::string& bytes, const std::string& what) {
    SCOPED_TRACE(what);
    write_file(path, bytes);
    expect_decoders_agree(path);
  }
  scratch_dir dir;
  const std::string path = dir.file("damaged.png");
  const std::string whole = read_file(test_data(GetParam()));
};

TEST_P(DamagedFile, EveryCut) {
  ASSERT_FALSE(whole.empty());
  for (size_t length = 0; length < whole.size(); ++length)
    agree(whole.substr(0, length), "first " + std::to_string(length) + " bytes");
}

TEST_P(DamagedFile, EveryByteChanged) {
  ASSERT_FALSE(whole.empty());
  for (size_t at = 8; at < whole.size(); ++at) {
    // The size fields are left alone: a changed size mostly asks for a
    // large but honest picture, which the sweep would then decode at length.
    if (at >= 16 && at < 24)
      continue;
    std::string bytes = whole;
    bytes[at] = static_cast<char>(bytes[at] ^ 0xa5);
    agree(bytes, "byte " + std::to_string(at) + " changed");
    reseal(&bytes);
    agree(bytes, "byte " + std::to_string(at) + " changed, CRCs made right");
  }
}

TEST_P(DamagedFile, EveryChunkMovedDoubledOrDropped) {
  const std::vector<chunk> list = chunks_of(whole);
  ASSERT_GE(list.size(), 3u);
  std::vector<std::string> pieces;
  for (const chunk& c : list)
    pieces.push_back(whole.substr(c.start, 12 + c.data.size()));
  auto join = [&](const std::vector<std::string>& p) {
    std::string bytes = png_signature;
    for (const std::string& s : p)
      bytes += s;
    return bytes;
  };
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string n = std::to_string(i);
    std::vector<std::string> p = pieces;
    p.erase(p.begin() + i);
    agree(join(p), "chunk " + n + " dropped");
    p = pieces;
    p.insert(p.begin() + i, pieces[i]);
    agree(join(p), "chunk " + n + " doubled");
    for (size_t j = 0; j < pieces.size(); ++j) {
      if (j == i)
        continue;
      p = pieces;
      const std::string moved = p[i];
      p.erase(p.begin() + i);
      p.insert(p.begin() + j, moved);
      agree(join(p), "chunk " + n + " moved to " + std::to_string(j));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sweeps, DamagedFile, testing::ValuesIn(damage_bases()),
                         file_test_name);

}  // namespace
