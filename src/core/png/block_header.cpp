#include "png/block_header.h"

namespace {

// The stream's bits from a bit_source, least significant first; a read
// past the end gives zeros and marks the reader short.
class bit_reader {
 public:
  explicit bit_reader(const bit_source& in)
      : bits_(in.held), count_(in.count), next_(in.next), left_(in.size) {}

  uint32_t peek(int n) {
    while (count_ < n && left_ > 0) {
      bits_ |= uint64_t{*next_++} << count_;
      count_ += 8;
      --left_;
    }
    return static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1));
  }

  void drop(int n) {
    if (count_ < n) {
      short_ = true;
      count_ = n;
    }
    bits_ >>= n;
    count_ -= n;
  }

  uint32_t take(int n) {
    const uint32_t v = peek(n);
    drop(n);
    return v;
  }

  bool is_short() const { return short_; }

 private:
  uint64_t bits_;
  int count_;
  const uint8_t* next_;
  size_t left_;
  bool short_ = false;
};

// True when the n lengths (0 for no code, else 1 to 15) make a complete
// prefix code: none over-subscribed, none left unused, and at least one.
bool complete(const uint8_t* lengths, int n) {
  int count[16] = {};
  for (int i = 0; i < n; ++i)
    ++count[lengths[i]];
  int32_t left = 1;
  for (int len = 1; len <= 15; ++len) {
    left = 2 * left - count[len];
    if (left < 0)
      return false;
  }
  return left == 0;
}

// The code-length code as a table on its next 7 bits: symbol and length
// of every code, canonical as deflate assigns them. Complete, so every
// entry is filled.
struct length_code {
  uint8_t symbol[128];
  uint8_t length[128];
};

void build(const uint8_t* lengths, length_code* table) {
  int count[8] = {}, next_code[8] = {};
  for (int s = 0; s < 19; ++s)
    ++count[lengths[s]];
  count[0] = 0;
  for (int len = 1, code = 0; len <= 7; ++len) {
    code = (code + count[len - 1]) << 1;
    next_code[len] = code;
  }
  for (int s = 0; s < 19; ++s) {
    const int len = lengths[s];
    if (len == 0)
      continue;
    const int code = next_code[len]++;
    int reversed = 0;
    for (int b = 0; b < len; ++b)
      reversed |= ((code >> b) & 1) << (len - 1 - b);
    for (int k = reversed; k < 128; k += 1 << len) {
      table->symbol[k] = static_cast<uint8_t>(s);
      table->length[k] = static_cast<uint8_t>(len);
    }
  }
}

// The order in which deflate sends the code-length code's lengths.
constexpr uint8_t length_order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

}  // namespace

block_verdict read_block_header(const bit_source& in, bool* final) {
  bit_reader r(in);
  *final = r.take(1) != 0;
  const uint32_t type = r.take(2);
  if (r.is_short())
    return block_verdict::short_input;
  if (type == 3)
    return block_verdict::refused;
  if (type != 2)
    return block_verdict::sound;
  const int literals = static_cast<int>(r.take(5)) + 257;
  const int distances = static_cast<int>(r.take(5)) + 1;
  const int sent = static_cast<int>(r.take(4)) + 4;
  uint8_t code_lengths[19] = {};
  for (int i = 0; i < sent; ++i)
    code_lengths[length_order[i]] = static_cast<uint8_t>(r.take(3));
  if (r.is_short())
    return block_verdict::short_input;
  if (literals > 286 || distances > 30 || !complete(code_lengths, 19))
    return block_verdict::refused;
  length_code table;
  build(code_lengths, &table);
  uint8_t lengths[286 + 30] = {};
  const int total = literals + distances;
  for (int i = 0; i < total;) {
    const uint32_t k = r.peek(7);
    const int symbol = table.symbol[k];
    r.drop(table.length[k]);
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    int repeat = 0;
    uint8_t value = 0;
    if (symbol == 16) {
      if (i == 0)
        return r.is_short() ? block_verdict::short_input : block_verdict::refused;
      value = lengths[i - 1];
      repeat = 3 + static_cast<int>(r.take(2));
    } else if (symbol == 17) {
      repeat = 3 + static_cast<int>(r.take(3));
    } else {
      repeat = 11 + static_cast<int>(r.take(7));
    }
    if (r.is_short())
      return block_verdict::short_input;
    if (repeat > total - i)
      return block_verdict::refused;
    for (; repeat > 0; --repeat)
      lengths[i++] = value;
  }
  if (r.is_short())
    return block_verdict::short_input;
  if (lengths[256] == 0 || !complete(lengths, literals) ||
      !complete(lengths + literals, distances))
    return block_verdict::refused;
  return block_verdict::sound;
}
