// Arbitrary command lines through the option scanner, and arbitrary words
// through the colour parser and the escape that messages show them with,
// all checked against what they promise. The input is a command line as
// words_input.h reads it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/arguments.h"
#include "levels/dimension.h"
#include "util/fail.h"
#include "options.h"
#include "words_input.h"

namespace {

constexpr size_t max_words = 32;

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "options_fuzzer: check failed: %s\n", what);
    abort();
  }
}

int digit_value(char c) {
  const char* digits = "0123456789abcdef";
  const char* upper = "0123456789ABCDEF";
  for (int v = 0; v < 16; ++v)
    if (c == digits[v] || c == upper[v])
      return v;
  return -1;
}

// The colour syntax written out the long way: '#', then 1 or 2 hex digits
// for each of 3 (or, with alpha, 4) channels, and nothing after them.
bool expected_colour(const std::string& text, bool alpha, uint8_t out[4]) {
  const size_t channels = alpha ? 4 : 3;
  if (text.empty() || text[0] != '#')
    return false;
  const std::string digits = text.substr(1);
  for (char c : digits)
    if (digit_value(c) < 0)
      return false;
  if (digits.size() != channels && digits.size() != 2 * channels)
    return false;
  const size_t width = digits.size() / channels;
  for (size_t k = 0; k < channels; ++k) {
    const int high = digit_value(digits[width * k]);
    const int low = digit_value(digits[width * k + width - 1]);
    out[k] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

void check_colour(const std::string& word) {
  for (int alpha = 0; alpha <= 1; ++alpha) {
    uint8_t got[5] = {0xa5, 0xa5, 0xa5, 0xa5, 0xa5};
    uint8_t want[5] = {0xa5, 0xa5, 0xa5, 0xa5, 0xa5};
    const bool ok = parse_colour(got, word.c_str(), alpha);
    check(ok == expected_colour(word, alpha, want), "parse_colour accepts");
    check(memcmp(got, want, sizeof got) == 0,
          "parse_colour writes exactly the colour's bytes, or none");
  }
}

// Reads an escape of printable() back: the byte it stands for, or -1.
int unescape(const std::string& shown, size_t* at) {
  if (shown[*at] != '\\' || *at + 1 >= shown.size())
    return -1;
  const char kind = shown[*at + 1];
  *at += 2;
  if (kind == 't' || kind == 'n' || kind == 'r')
    return kind == 't' ? '\t' : kind == 'n' ? '\n' : '\r';
  if (kind != 'x' || *at + 2 > shown.size())
    return -1;
  const std::string digits = shown.substr(*at, 2);
  const int value = static_cast<int>(strtol(digits.c_str(), nullptr, 16));
  *at += 2;
  return value;
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// What a message shows of a word has no control character, and every
// byte of the word is in it: as it is, or as an escape of that very byte.
void check_printable(const std::string& word) {
  const std::string shown = printable(word);
  size_t at = 0;
  for (const char c : word) {
    const unsigned char u = static_cast<unsigned char>(c);
    check(at < shown.size(), "printable keeps every byte");
    if (!is_control(u)) {
      check(shown[at] == c, "printable keeps an ordinary byte as it is");
      ++at;
      continue;
    }
    check(unescape(shown, &at) == u, "printable escapes a control byte");
  }
  check(at == shown.size(), "printable adds nothing else");
  for (const char c : shown)
    check(!is_control(static_cast<unsigned char>(c)),
          "printable leaves no control character");
}

void check_scan(std::vector<std::string>& words) {
  std::vector<char*> argv = argv_of(words);
  settings_record s;
  const scan_result r =
      scan_words(&s, static_cast<int>(words.size()), argv.data());
  switch (r.ending) {
    case scan_ending::done:
      check(s.start_radius < s.end_radius, "done means the radii are in order");
      break;
    case scan_ending::radii_order:
      check(!(s.start_radius < s.end_radius), "radii_order means they are not");
      break;
    case scan_ending::bad_colour: {
      check(r.bad_text && points_into(r.bad_text, words),
            "a bad colour is one of the words");
      uint8_t unused[4];
      check(!expected_colour(r.bad_text, false, unused) ||
                !expected_colour(r.bad_text, true, unused),
            "a bad colour fails one of the two syntaxes");
      break;
    }
    case scan_ending::extra_arguments:
      break;
  }
  check(r.ending == scan_ending::bad_colour || r.bad_text == nullptr,
        "only a bad colour names a word");
  check(!s.input || points_into(s.input, words), "input is one of the words");
  check(!s.output || points_into(s.output, words), "output is one of the words");
  for (int32_t flag : {s.verbose, s.version, s.help, s.bad_option, s.edge})
    check(flag == 0 || flag == 1, "flags are 0 or 1");
  check(!s.bad_option || s.help, "a refused word asks for the usage text");
  // The fit check must hold for any radii the scanner can produce.
  for (int32_t number = 0; number <= 64; ++number) {
    const int64_t start = s.start_radius, end = s.end_radius;
    check(radii_fit(s.start_radius, s.end_radius, number) ==
              (start >= 0 && start < end && end <= number - 1),
          "radii_fit never overflows");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return -1;
  std::vector<std::string> words =
      command_line("gridmere", data, size, max_words);
  for (const std::string& w : words) {
    check_colour(w);
    check_printable(w);
  }
  check_scan(words);
  return 0;
}
