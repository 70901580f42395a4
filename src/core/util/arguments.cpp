#include "util/arguments.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "util/fail.h"
#include "util/workers.h"

namespace {

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return c - 'A' + 10;
}

bool colour_of(uint8_t* target, std::string_view text, int32_t alpha) {
  if (text.empty() || text[0] != '#')
    return false;
  const std::string_view digits = text.substr(1);
  const size_t count = digits.size();
  for (const char c : digits)
    if (!isxdigit(static_cast<unsigned char>(c)))
      return false;
  const size_t channels = alpha ? 4 : 3;
  if (count == channels) {
    for (size_t k = 0; k < channels; ++k)
      target[k] = static_cast<uint8_t>(hex_value(digits[k]) * 17);
    return true;
  }
  if (count == 2 * channels) {
    for (size_t k = 0; k < channels; ++k)
      target[k] = static_cast<uint8_t>(hex_value(digits[2 * k]) * 16 +
                                       hex_value(digits[2 * k + 1]));
    return true;
  }
  return false;
}

}  // namespace

whole_reading read_whole(std::string_view text, int64_t* value) {
  if (text.empty() || text[0] < '0' || text[0] > '9')
    return whole_reading::not_whole;
  const char* end = text.data() + text.size();
  const std::from_chars_result r = std::from_chars(text.data(), end, *value);
  if (r.ptr != end)
    return whole_reading::not_whole;
  return r.ec == std::errc() ? whole_reading::ok : whole_reading::too_large;
}

whole_reading read_whole(const char* text, int64_t* value) {
  return read_whole(std::string_view(text), value);
}

std::string read_thread_count(std::string_view text, int32_t* threads) {
  int64_t n = 0;
  if (read_whole(text, &n) != whole_reading::ok || n < 1 || n > max_threads)
    return "bad thread count '" + std::string(text) +
           "': a whole number from 1 to " + std::to_string(max_threads);
  *threads = static_cast<int32_t>(n);
  return "";
}

bool parse_colour(uint8_t* target, const char* text, int32_t alpha) {
  return colour_of(target, text, alpha);
}

std::string read_colour(uint8_t* target, std::string_view text,
                        int32_t alpha) {
  return colour_of(target, text, alpha) ? "" : colour_refusal(text);
}

std::string colour_refusal(std::string_view text) {
  return "bad colour: '" + std::string(text) + "'";
}

int next_option(int argc, char* const* argv, const char* short_options,
                const struct option* long_options, int* index) {
  // getopt_long prints its diagnostic on stderr and offers no other way to
  // have it, so the call writes into a memory stream, and the diagnostic
  // (one line for each call that prints one) is shown from there. That it
  // printed one is also the only sure sign of a refused word: optopt is
  // set alike for "--help=x" and left as it was for "-?".
  char* text = nullptr;
  size_t size = 0;
  FILE* capture = open_memstream(&text, &size);
  if (!capture)
    throw std::bad_alloc();
  FILE* const real = stderr;
  stderr = capture;
  const int c = getopt_long(argc, argv, short_options, long_options, index);
  stderr = real;
  fclose(capture);
  if (size) {
    const bool line = text[size - 1] == '\n';
    const std::string shown =
        printable(std::string_view(text, line ? size - 1 : size));
    fprintf(stderr, "%s%s", shown.c_str(), line ? "\n" : "");
  }
  free(text);
  return size ? refused_option : c;
}

// glibc's atoi is this very cast of strtol, without the undefined
// behaviour of atoi itself when the digits overflow.
int32_t radius_value(const char* text) {
  return static_cast<int32_t>(strtol(text, nullptr, 10));
}

void print_version(const char* name) {
  fprintf(stderr, "%s 0.2 by the gridmere developers\n",
          printable(name).c_str());
  exit(0);
}
