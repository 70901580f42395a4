/*
 * Both ways of ending a run write to standard error first; fail then exits with status 1, while
 * assertion_failed aborts.
 */
#include "fail.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void fail(const char* name, const char* format, ...) {
  fprintf(stderr, "%s: error: ", name);
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fputc('\n', stderr);
  exit(1);
}

void assertion_failed(const char* text, const char* file, int line) {
  fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, text);
  abort();
}
