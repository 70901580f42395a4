// The one way every program of the family ends a run on an error, the way
// its messages show words they did not write, and the check for invariants
// that no input can break.
#pragma once

#include <string>
#include <string_view>

// Prints "<name>: error: " and the printf-style message on standard error,
// then a newline, and ends the process with status 1. name is the
// invocation name, the first word of the command line.
//
// The name and the message are shown as printable() shows them: a word of
// the command line or a file name that holds a newline, an escape sequence
// or another control character cannot break the line or forge a second
// one, so that every failure is exactly one line. The line goes out in one
// write while it is short, so that the lines of programs that share
// standard error (a batch under xargs -P) do not interleave.
[[noreturn]] void fail(const char* name, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Prints the line fail() prints, "<name>: error: MESSAGE", shown the same
// way and in one write, and returns: for a batch that goes on past an item
// it cannot measure and ends with status 1 when it is done.
void report_error(const char* name, std::string_view message);

// The same line with "warning" for "error": a result that stands, but that
// rests on less than its statistics suggest.
void report_warning(const char* name, std::string_view message);

// Flushes standard output and ends the run as fail() does, with "failed
// writing standard output", when what the run printed did not all reach
// its reader (a full disk, a closed pipe, a file-size limit): a result that
// was lost must not end with status 0.
void finish_standard_output(const char* name);

// Ignores SIGXFSZ, so that a write past a file-size limit (ulimit -f)
// fails with EFBIG and is reported as any failed write is, instead of
// killing the process. SIGPIPE keeps its default: a reader that has gone
// ends the run quietly. Called first thing in main.
void ignore_file_size_signal();

// text with every control character (bytes 0x00 to 0x1f, and 0x7f) written
// out as an escape: \t, \n and \r by those names, every other one as \x
// and two lower-case hex digits ("\x1b"). Every other byte is kept as it
// is, backslashes and the bytes of UTF-8 included, so ordinary text,
// whatever its language, is shown unchanged.
std::string printable(std::string_view text);

// Prints "<file>:<line>: assertion failed: <text>" and aborts. The checks
// that use it guard invariants no input can break, so they stay in every
// build type, unlike assert under NDEBUG.
[[noreturn]] void assertion_failed(const char* text, const char* file, int line);

#define GRIDMERE_ASSERT(cond) \
  ((cond) ? static_cast<void>(0) : assertion_failed(#cond, __FILE__, __LINE__))
