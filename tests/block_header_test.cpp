// Deflate block headers judged as zlib judges them, one defect a case,
// written bit by bit.
#include "png/block_header.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <queue>
#include <random>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Bits least significant first, as deflate packs them; codes most
// significant bit first.
struct bits {
  std::vector<uint8_t> bytes;
  int count = 0;
  void put(uint32_t value, int n) {
    for (int i = 0; i < n; ++i, ++count) {
      if (count % 8 == 0)
        bytes.push_back(0);
      bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (count % 8));
    }
  }
  void code(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i)
      put((value >> i) & 1, 1);
  }
};

// A dynamic header whose code-length code (unless code_lengths gives
// another) is eight codes of three bits, for symbols 0 to 4 and 16 to 18;
// body writes the code-length symbols.
bits dynamic(int literals, int distances, const std::function<void(bits&)>& body,
             const std::vector<int>& code_lengths = {}) {
  bits b;
  b.put(1, 1);
  b.put(2, 2);
  b.put(static_cast<uint32_t>(literals - 257), 5);
  b.put(static_cast<uint32_t>(distances - 1), 5);
  b.put(18 - 4, 4);
  const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
  std::vector<int> lengths = code_lengths;
  if (lengths.empty()) {
    lengths.assign(19, 0);
    for (int s : {0, 1, 2, 3, 4, 16, 17, 18})
      lengths[s] = 3;
  }
  for (int s : order)
    b.put(lengths[s], 3);
  body(b);
  return b;
}

// The canonical codes of that code-length code.
void send(bits& b, int symbol) {
  const int codes[19] = {0, 1, 2, 3, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 5, 6, 7};
  b.code(static_cast<uint32_t>(codes[symbol]), 3);
}

// Literal 0 and the end of the block of one bit each, a distance code of
// two codes of one bit: a whole header of 257 + 2 lengths.
void whole_lengths(bits& b) {
  send(b, 1);                       // literal 0
  send(b, 18), b.put(138 - 11, 7);  // literals 1 to 138
  send(b, 18), b.put(117 - 11, 7);  // literals 139 to 255
  send(b, 1);                       // the end of the block
  send(b, 1), send(b, 1);           // two distance codes
}

block_verdict judge(const bits& b, bool* final = nullptr) {
  bool f = false;
  const block_verdict v =
      read_block_header({0, 0, b.bytes.data(), b.bytes.size()}, &f);
  if (final)
    *final = f;
  return v;
}

struct header_case {
  const char* name;
  std::function<bits()> make;
  block_verdict verdict;
};

void PrintTo(const header_case& c, std::ostream* os) { *os << c.name; }

const header_case header_cases[] = {
    {"Stored", [] { bits b; b.put(0, 1); b.put(0, 2); return b; }, block_verdict::sound},
    {"Fixed", [] { bits b; b.put(1, 1); b.put(1, 2); return b; }, block_verdict::sound},
    {"TypeThree", [] { bits b; b.put(1, 1); b.put(3, 2); return b; }, block_verdict::refused},
    {"Whole", [] { return dynamic(257, 2, whole_lengths); }, block_verdict::sound},
    {"CutShort",
     [] {
       bits b = dynamic(257, 2, whole_lengths);
       b.bytes.resize(b.bytes.size() - 2);
       return b;
     },
     block_verdict::short_input},
    {"TooManyLiteralLengths", [] { return dynamic(287, 2, whole_lengths); },
     block_verdict::refused},
    {"TooManyDistanceLengths", [] { return dynamic(257, 31, whole_lengths); },
     block_verdict::refused},
    {"CodeLengthCodeIncomplete",
     [] {
       std::vector<int> lengths(19, 0);
       for (int s : {0, 1, 2, 16, 17, 18})
         lengths[s] = 3;
       return dynamic(257, 2, whole_lengths, lengths);
     },
     block_verdict::refused},
    {"CodeLengthCodeEmpty",
     [] { return dynamic(257, 2, whole_lengths, std::vector<int>(19, 0)); },
     block_verdict::refused},
    {"RepeatBeforeTheFirstLength",
     [] {
       return dynamic(257, 2, [](bits& b) {
         send(b, 16), b.put(0, 2);
         whole_lengths(b);
       });
     },
     block_verdict::refused},
    {"RepeatPastTheLastLength",
     [] {
       return dynamic(257, 2, [](bits& b) {
         send(b, 1);
         send(b, 18), b.put(138 - 11, 7);
         send(b, 18), b.put(117 - 11, 7);
         send(b, 1);
         send(b, 16), b.put(0, 2);  // three ones where two lengths are left
       });
     },
     block_verdict::refused},
    {"ZerosPastTheLastLength",
     [] {
       return dynamic(257, 2, [](bits& b) {
         send(b, 1);
         send(b, 18), b.put(138 - 11, 7);
         send(b, 18), b.put(117 - 11, 7);
         send(b, 1);
         send(b, 17), b.put(0, 3);  // three zeros where two lengths are left
       });
     },
     block_verdict::refused},
    {"NoEndOfBlock",
     [] {
       return dynamic(257, 2, [](bits& b) {
         send(b, 1), send(b, 1);           // literals 0 and 1
         send(b, 18), b.put(138 - 11, 7);  // 2 to 139
         send(b, 18), b.put(117 - 11, 7);  // 140 to 256
         send(b, 1), send(b, 1);
       });
     },
     block_verdict::refused},
    {"LiteralCodeIncomplete",
     [] {
       return dynamic(257, 2, [](bits& b) {
         send(b, 2);  // literal 0 of two bits
         send(b, 18), b.put(138 - 11, 7);
         send(b, 18), b.put(117 - 11, 7);
         send(b, 1);  // the end of the block of one bit: 3/4 in all
         send(b, 1), send(b, 1);
       });
     },
     block_verdict::refused},
    {"LiteralCodeOversubscribed",
     [] {
       return dynamic(258, 2, [](bits& b) {
         send(b, 1);
         send(b, 18), b.put(138 - 11, 7);
         send(b, 18), b.put(117 - 11, 7);
         send(b, 1), send(b, 1);  // three codes of one bit
         send(b, 1), send(b, 1);
       });
     },
     block_verdict::refused},
    {"DistanceCodeOfOneCodeOfOneBit",
     [] {
       return dynamic(257, 1, [](bits& b) {
         send(b, 1);
         send(b, 18), b.put(138 - 11, 7);
         send(b, 18), b.put(117 - 11, 7);
         send(b, 1);
         send(b, 1);
       });
     },
     block_verdict::refused},
    {"NoDistanceCode",
     [] {
       return dynamic(257, 1, [](bits& b) {
         send(b, 1);
         send(b, 18), b.put(138 - 11, 7);
         send(b, 18), b.put(117 - 11, 7);
         send(b, 1);
         send(b, 0);
       });
     },
     block_verdict::refused},
    // A repeat may run on from the literal/length lengths into the
    // distance lengths, as zlib reads them: one sequence.
    {"RepeatAcrossBothCodes",
     [] {
       return dynamic(257, 3, [](bits& b) {
         send(b, 2);                       // literal 0
         send(b, 18), b.put(138 - 11, 7);  // 1 to 138
         send(b, 18), b.put(115 - 11, 7);  // 139 to 253
         send(b, 2);                       // literal 254
         send(b, 16), b.put(0, 2);         // 255, the end, distance 0
         send(b, 2), send(b, 1);           // distances 1 and 2
       });
     },
     block_verdict::sound},
};

class BlockHeader : public testing::TestWithParam<header_case> {};

TEST_P(BlockHeader, IsJudgedAsZlibJudgesIt) {
  EXPECT_EQ(judge(GetParam().make()), GetParam().verdict);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockHeader, testing::ValuesIn(header_cases),
                         case_name);

// The header may start inside a byte: the bits held before the bytes come
// first, the final flag the lowest of them.
TEST(BlockHeaderBits, HeldBitsComeFirst) {
  bits b = dynamic(257, 2, whole_lengths);
  bool final = false;
  // The first five bits held apart, the rest shifted down into bytes.
  std::vector<uint8_t> rest;
  uint64_t held = 0;
  for (int i = 0; i < 5; ++i)
    held |= uint64_t{(b.bytes[i / 8] >> (i % 8)) & 1u} << i;
  bits shifted;
  for (int i = 5; i < b.count; ++i)
    shifted.put((b.bytes[i / 8] >> (i % 8)) & 1u, 1);
  EXPECT_EQ(read_block_header({held, 5, shifted.bytes.data(), shifted.bytes.size()}, &final),
            block_verdict::sound);
  EXPECT_TRUE(final);
}

// Code lengths of a Huffman code for the weights (0 for no code), no
// longer than limit: the weights are halved until it fits.
std::vector<int> huffman_lengths(std::vector<uint32_t> weights, int limit) {
  for (;;) {
    using node = std::pair<uint64_t, int>;
    std::priority_queue<node, std::vector<node>, std::greater<node>> heap;
    std::vector<int> parent(2 * weights.size(), -1);
    int nodes = static_cast<int>(weights.size());
    for (size_t s = 0; s < weights.size(); ++s)
      if (weights[s] > 0)
        heap.push({weights[s], static_cast<int>(s)});
    if (heap.size() < 2)
      return {};
    while (heap.size() > 1) {
      const node a = heap.top();
      heap.pop();
      const node b = heap.top();
      heap.pop();
      parent[a.second] = parent[b.second] = nodes;
      heap.push({a.first + b.first, nodes++});
    }
    std::vector<int> lengths(weights.size(), 0);
    int longest = 0;
    for (size_t s = 0; s < weights.size(); ++s) {
      if (weights[s] == 0)
        continue;
      for (int p = parent[s]; p >= 0; p = parent[p])
        ++lengths[s];
      longest = std::max(longest, lengths[s]);
    }
    if (longest <= limit)
      return lengths;
    for (uint32_t& w : weights)
      w = w ? (w + 1) / 2 : 0;
  }
}

// zlib's word on a header: true when inflate reads it to the end without
// an error (Z_TREES stops it there).
bool zlib_reads(const std::vector<uint8_t>& header) {
  std::vector<uint8_t> in = header;
  in.resize(in.size() + 64, 0);
  z_stream z{};
  inflateInit2(&z, -15);
  std::vector<uint8_t> out(1 << 16);
  z.next_in = in.data();
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&z, Z_TREES);
  inflateEnd(&z);
  return status == Z_OK || status == Z_STREAM_END;
}

// Random dynamic headers, whole or with one length changed, against zlib:
// a header judged sound is one zlib reads, and every header zlib refuses
// is refused; a whole header of complete codes is sound.
TEST(BlockHeaderAgainstZlib, RandomHeaders) {
  std::mt19937 rng(24);
  int sound = 0, refused = 0;
  for (int round = 0; round < 3000; ++round) {
    const int literals = 257 + static_cast<int>(rng() % 30);
    const int distances = 1 + static_cast<int>(rng() % 30);
    std::vector<uint32_t> weights(literals + distances, 0);
    for (int s = 0; s < literals + distances; ++s)
      weights[s] = rng() % 3 ? 0 : 1 + rng() % 1000;
    weights[256] = std::max<uint32_t>(weights[256], 1);
    std::vector<int> lit = huffman_lengths(
        std::vector<uint32_t>(weights.begin(), weights.begin() + literals), 15);
    std::vector<int> dist = huffman_lengths(
        std::vector<uint32_t>(weights.begin() + literals, weights.end()), 15);
    if (lit.empty() || dist.empty())
      continue;
    std::vector<int> all = lit;
    all.insert(all.end(), dist.begin(), dist.end());
    const bool changed = round % 2 == 1;
    if (changed)
      all[rng() % all.size()] = static_cast<int>(rng() % 16);
    // The code-length code: plain lengths only, from their counts.
    std::vector<uint32_t> counts(19, 0);
    for (int l : all)
      ++counts[l];
    std::vector<int> code = huffman_lengths(counts, 7);
    if (code.empty())
      continue;
    bits b;
    b.put(1, 1);
    b.put(2, 2);
    b.put(static_cast<uint32_t>(literals - 257), 5);
    b.put(static_cast<uint32_t>(distances - 1), 5);
    b.put(19 - 4, 4);
    const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int s : order)
      b.put(code[s], 3);
    // Canonical codes of the code-length code.
    std::vector<uint32_t> codes(19, 0);
    uint32_t c = 0;
    for (int n = 1; n <= 7; ++n, c <<= 1)
      for (int s = 0; s < 19; ++s)
        if (code[s] == n)
          codes[s] = c++;
    for (int l : all)
      b.code(codes[l], code[l]);
    const block_verdict v = judge(b);
    const bool zlib_ok = zlib_reads(b.bytes);
    ASSERT_NE(v, block_verdict::short_input) << "round " << round;
    if (v == block_verdict::sound) {
      EXPECT_TRUE(zlib_ok) << "round " << round;
      ++sound;
    } else {
      ++refused;
    }
    if (!zlib_ok) {
      EXPECT_EQ(v, block_verdict::refused) << "round " << round;
    }
    if (!changed) {
      EXPECT_EQ(v, block_verdict::sound) << "round " << round;
    }
  }
  EXPECT_GT(sound, 1000);
  EXPECT_GT(refused, 500);
}

}  // namespace
