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
    const uLong adler = adler32(1, reinterpret_cast<const Bytef*>(inflated.data()),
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

// A dynamic block holding raw as literals, its code lengths as given (the
// literal/length lengths first, at least 257, then the distance lengths),
// sent with a complete code-length code; extra, when set, writes the code
// lengths instead of the block's own (for headers no encoder writes).
void dynamic_block(bit_writer& w, const std::string& raw, bool final,
                   const std::vector<int>& literals,
                   const std::vector<int>& distances,
                   const std::function<void(bit_writer&)>& extra = nullptr) {
  const auto canonical = [](const std::vector<int>& lengths) {
    std::vector<std::pair<uint32_t, int>> codes(lengths.size(), {0, 0});
    uint32_t code = 0;
    for (int n = 1; n <= 15; ++n, code <<= 1)
      for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] == n)
          codes[s] = {code++, n};
    return codes;
  };
  w.bits(final ? 1 : 0, 1);
  w.bits(2, 2);
  w.bits(static_cast<uint32_t>(literals.size() - 257), 5);
  w.bits(static_cast<uint32_t>(distances.size() - 1), 5);
  // Code-length symbols 0 to 2, 17 and 18: a complete code of them.
  std::vector<int> code_lengths(19, 0);
  code_lengths[0] = 2, code_lengths[1] = 3, code_lengths[2] = 2;
  code_lengths[17] = 3, code_lengths[18] = 2;
  const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  w.bits(14, 4);  // 18 lengths, up to symbol 1
  for (int i = 0; i < 18; ++i)
    w.bits(code_lengths[order[i]], 3);
  const auto length_codes = canonical(code_lengths);
  const auto send = [&](int symbol) {
    w.code(length_codes[symbol].first, length_codes[symbol].second);
  };
  if (extra) {
    extra(w);
  } else {
    std::vector<int> all = literals;
    all.insert(all.end(), distances.begin(), distances.end());
    for (size_t i = 0; i < all.size();) {
      size_t run = 0;
      while (i + run < all.size() && all[i + run] == 0)
        ++run;
      if (run >= 11) {
        run = std::min<size_t>(run, 138);
        send(18);
        w.bits(static_cast<uint32_t>(run - 11), 7);
      } else if (run >= 3) {
        send(17);
        w.bits(static_cast<uint32_t>(run - 3), 3);
      } else {
        run = 1;
        send(all[i]);
      }
      i += run;
    }
  }
  const auto literal_codes = canonical(literals);
  for (char c : raw) {
    const auto code = literal_codes[static_cast<uint8_t>(c)];
    w.code(code.first, code.second);
  }
  w.code(literal_codes[256].first, literal_codes[256].second);
}

// Rows of black and white bytes only, so that three literal/length codes
// (0, 255 and the end of the block) hold them.
std::string two_byte_rows() {
  std::string raw;
  for (uint32_t y = 0; y < kHeight; ++y) {
    raw += '\0';
    for (uint32_t x = 0; x < kWidth * 3; ++x)
      raw += static_cast<char>((x / 3 + y) % 3 == 0 ? 0 : 255);
  }
  return raw;
}

// Code lengths for literals 0 and 255 and the end of the block.
std::vector<int> literal_lengths(int zero, int ff, int end) {
  std::vector<int> lengths(257, 0);
  lengths[0] = zero, lengths[255] = ff, lengths[256] = end;
  return lengths;
}

// The stream of raw in one dynamic block of those codes.
std::string dynamic_stream(const std::string& raw, const std::vector<int>& literals,
                           const std::vector<int>& distances) {
  bit_writer w;
  dynamic_block(w, raw, true, literals, distances);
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
    // Dynamic blocks of whole codes, one after another: the fast decoder
    // takes them.
    {"DynamicBlocksOfWholeCodes",
     [] {
       const std::string raw = two_byte_rows();
       const size_t half = raw.size() / 2;
       bit_writer w;
       dynamic_block(w, raw.substr(0, half), false, literal_lengths(1, 2, 2), {1, 1});
       dynamic_block(w, raw.substr(half), true, literal_lengths(2, 1, 2), {1, 2, 2});
       return idat_file(w.zlib(raw));
     },
     true},
    // Codes that leave codes unused, which the stream never meets: zlib
    // refuses the block, so libpng decides (before, the fast decoder took
    // them, and a file read another way than through a pipe).
    {"LiteralCodeIncomplete",
     [] { return idat_file(dynamic_stream(two_byte_rows(), literal_lengths(2, 2, 2), {1, 1})); },
     false},
    {"DistanceCodeIncomplete",
     [] { return idat_file(dynamic_stream(two_byte_rows(), literal_lengths(1, 2, 2), {1, 2})); },
     false},
    {"IncompleteCodeInALaterBlock",
     [] {
       const std::string raw = two_byte_rows();
       const size_t half = raw.size() / 2;
       bit_writer w;
       dynamic_block(w, raw.substr(0, half), false, literal_lengths(1, 2, 2), {1, 1});
       dynamic_block(w, raw.substr(half), true, literal_lengths(1, 2, 3), {1, 1});
       return idat_file(w.zlib(raw));
     },
     false},
    {"EmptyBlockOfAnIncompleteCodeAtTheEnd",
     [] {
       const std::string raw = two_byte_rows();
       bit_writer w;
       dynamic_block(w, raw, false, literal_lengths(1, 2, 2), {1, 1});
       dynamic_block(w, "", true, literal_lengths(2, 2, 2), {1, 1});
       return idat_file(w.zlib(raw));
     },
     false},
    // The incomplete codes zlib does build: one distance code of one bit,
    // no distance code at all, one literal/length code of one bit (an
    // empty block). libpng reads them; the fast decoder leaves them to it.
    {"OneDistanceCodeOfOneBit",
     [] { return idat_file(dynamic_stream(two_byte_rows(), literal_lengths(1, 2, 2), {1})); },
     false},
    {"NoDistanceCode",
     [] { return idat_file(dynamic_stream(two_byte_rows(), literal_lengths(1, 2, 2), {0})); },
     false},
    {"EmptyBlockOfOneCodeOfOneBit",
     [] {
       const std::string raw = two_byte_rows();
       bit_writer w;
       dynamic_block(w, raw, false, literal_lengths(1, 2, 2), {1, 1});
       dynamic_block(w, "", true, literal_lengths(0, 0, 1), {1, 1});
       return idat_file(w.zlib(raw));
     },
     false},
    // Headers zlib refuses outright.
    {"LiteralCodeOversubscribed",
     [] { return idat_file(dynamic_stream(two_byte_rows(), literal_lengths(1, 1, 1), {1, 1})); },
     false},
    {"TooManyLiteralLengths",
     [] {
       std::vector<int> lengths(287, 0);
       lengths[0] = 1, lengths[255] = 2, lengths[256] = 2;
       return idat_file(dynamic_stream(two_byte_rows(), lengths, {1, 1}));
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
                         case_name);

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
