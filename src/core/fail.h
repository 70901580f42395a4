// The one way every program of the family ends a run on an error, and the
// check for invariants that no input can break.
#pragma once

// Prints "<name>: error: " and the printf-style message on standard error,
// then a newline, and ends the process with status 1. name is the
// invocation name, the first word of the command line.
[[noreturn]] void fail(const char* name, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Prints "<file>:<line>: assertion failed: <text>" and aborts. The checks
// that use it guard invariants no input can break, so they stay in every
// build type, unlike assert under NDEBUG.
[[noreturn]] void assertion_failed(const char* text, const char* file, int line);

#define GRIDMERE_ASSERT(cond) \
  ((cond) ? static_cast<void>(0) : assertion_failed(#cond, __FILE__, __LINE__))
