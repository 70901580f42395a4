// What the command-line fuzz targets share: the words of a command line
// from the fuzzer's bytes, and the argv that the scanners take.
//
// The input is a flag byte (bit 0: POSIXLY_CORRECT is set for the scan)
// and then the words after the invocation name, each ended by a 0 byte;
// the last one may run to the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The invocation name, then up to max_words words from data (size at
// least 1). Sets or clears POSIXLY_CORRECT as the flag byte says.
std::vector<std::string> command_line(const char* name, const uint8_t* data,
                                      size_t size, size_t max_words);

// Pointers at the words' own bytes, then a null: the argv of a scan, valid
// while words is neither changed nor gone.
std::vector<char*> argv_of(std::vector<std::string>& words);

// True when p points into one of the words, its closing 0 included.
bool points_into(const char* p, const std::vector<std::string>& words);
