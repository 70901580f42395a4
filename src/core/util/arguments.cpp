#include "util/arguments.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "util/fail.h"

namespace {

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

whole_reading read_whole(const char* text, int64_t* value) {
  if (*text < '0' || *text > '9')
    return whole_reading::not_whole;
  const char* end = text + strlen(text);
  const std::from_chars_result r = std::from_chars(text, end, *value);
  if (r.ptr != end)
    return whole_reading::not_whole;
  return r.ec == std::errc() ? whole_reading::ok : whole_reading::too_large;
}

bool parse_colour(uint8_t* target, const char* text, int32_t alpha) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  if (p[0] != '#')
    return false;
  const unsigned char* digits = p + 1;
  int count = 0;
  while (isxdigit(digits[count]))
    ++count;
  if (digits[count] != '\0')
    return false;
  int channels = alpha ? 4 : 3;
  if (count == channels) {
    for (int k = 0; k < channels; ++k)
      target[k] = static_cast<uint8_t>(hex_value(digits[k]) * 17);
    return true;
  }
  if (count == 2 * channels) {
    for (int k = 0; k < channels; ++k)
      target[k] = static_cast<uint8_t>(hex_value(digits[2 * k]) * 16 +
                                       hex_value(digits[2 * k + 1]));
    return true;
  }
  return false;
}

int next_option(int argc, char* const* argv, const char* short_options,
                const struct option* long_options, int* index) {
  // getopt_long prints its diagnostic on stderr and offers no other way to
  // have it, so the call writes into a memory stream, and the diagnostic
  // (one line for each call that prints one) is shown from there.
  char* text = nullptr;
  size_t size = 0;
  FILE* capture = open_memstream(&text, &size);
  if (!capture)
    return getopt_long(argc, argv, short_options, long_options, index);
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
  return c;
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
