// The command-line conventions every program of the family shares: colour,
// radius and thread-count arguments read the same way, the option scanner's
// diagnostics shown alike, and one version line. The readers that refuse
// words give the refusal's message, which the programs print after
// "<name>: error: " and the Python module raises as ValueError, so that
// both say the same.
#pragma once

#include <getopt.h>

#include <cstdint>
#include <string>
#include <string_view>

// Reads a colour argument: when text is "#" followed by 3 or 6 hex digits
// (alpha 0) or 4 or 8 (alpha nonzero) and nothing else, writes every byte
// of target (3 or 4) and returns true; otherwise returns false and leaves
// target as it was. Callers turn false into their "bad colour" error.
bool parse_colour(uint8_t* target, const char* text, int32_t alpha);

// parse_colour for text of any bytes (a NUL byte is no hex digit): "" when
// it is a colour, or colour_refusal(text).
std::string read_colour(uint8_t* target, std::string_view text, int32_t alpha);

// The refusal of a colour argument: "bad colour: 'TEXT'".
std::string colour_refusal(std::string_view text);

// What the programs that read a picture say of a command line with words
// left over after the options, and of one that names no picture.
constexpr char extra_arguments_refusal[] = "extra arguments supplied";
constexpr char no_input_refusal[] = "no input file given";

// Reads a radius argument as atoi does: leading blanks, a sign, digits,
// the rest ignored; digits past 32 bits wrap as glibc's atoi wraps them.
int32_t radius_value(const char* text);

// What next_option returns for an option word the scanner refused, in
// place of getopt_long's '?', which also stands for -? and --help: a
// refused word must end its run with status 1, a request for help with 0.
constexpr int refused_option = 0x100;

// getopt_long itself, with the same arguments and result, except that a
// bad option word ("invalid option", "option requires an argument", ...)
// returns refused_option, and the diagnostic printed for it, in the C
// library's own wording, shows the invocation name and the word as
// printable() (fail.h) shows them, so that it stays one line whatever the
// word holds. It swaps the process's stderr stream for the call, so it
// must not run while other threads write to standard error; the programs
// scan their options before anything else. No memory for the diagnostic
// throws std::bad_alloc.
int next_option(int argc, char* const* argv, const char* short_options,
                const struct option* long_options, int* index);

// How a whole-number argument (a box side, a count of threads) reads.
enum class whole_reading {
  ok,         // *value holds it
  not_whole,  // empty, or anything but decimal digits, a sign included
  too_large,  // digits only, but past 64 bits
};

// Reads text, which must be decimal digits and nothing else, into *value.
whole_reading read_whole(std::string_view text, int64_t* value);
whole_reading read_whole(const char* text, int64_t* value);

// Reads a number of threads to work on (gridmere-count's -j, the Python
// module's threads): a whole number from 1 to max_threads (workers.h).
// Returns "" with *threads set, or the refusal "bad thread count 'TEXT':
// a whole number from 1 to 1024" with *threads as it was.
std::string read_thread_count(std::string_view text, int32_t* threads);

// Writes the version line "<name> 0.2 by the gridmere developers" on
// standard error, the name shown as printable() shows it, and ends the
// process, status 0.
[[noreturn]] void print_version(const char* name);
