/*
 * Builds the words a scan reads, lends them out as argv, and tells whether a pointer the scan
 * yields lies within them.
 */
#include "words_input.h"

#include <cstdlib>
#include <cstring>

std::vector<std::string> command_line(const char* name, const uint8_t* data,
                                      size_t size, size_t max_words) {
  if (data[0] & 1)
    setenv("POSIXLY_CORRECT", "1", 1);
  else
    unsetenv("POSIXLY_CORRECT");
  std::vector<std::string> words{name};
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;
  // The name is already in words, so <= admits max_words more. The bytes a 0 0 b give a, an empty
  // word and b; a final 0 adds none.
  for (size_t at = 0; at < length && words.size() <= max_words;) {
    const void* nul = memchr(text + at, '\0', length - at);
    const size_t end = nul ? static_cast<const char*>(nul) - text : length;
    words.emplace_back(text + at, end - at);
    at = end + 1;
  }
  return words;
}

std::vector<char*> argv_of(std::vector<std::string>& words) {
  std::vector<char*> argv;
  // By reference, since a copy's bytes would die with each turn.
  for (std::string& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

bool points_into(const char* p, const std::vector<std::string>& words) {
  for (const std::string& w : words)
    if (p >= w.data() && p <= w.data() + w.size())
      return true;
  return false;
}
