#include "util/fail.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// The escape of byte c into out (at least 4 bytes): its length, or 0 when
// c is shown as it is.
size_t escape(unsigned char c, char* out) {
  if (c >= 0x20 && c != 0x7f)
    return 0;
  out[0] = '\\';
  switch (c) {
    case '\t': out[1] = 't'; return 2;
    case '\n': out[1] = 'n'; return 2;
    case '\r': out[1] = 'r'; return 2;
    default: break;
  }
  static const char hex[] = "0123456789abcdef";
  out[1] = 'x';
  out[2] = hex[c >> 4];
  out[3] = hex[c & 15];
  return 4;
}

// Gathers a line in a buffer of its own, so that fail() needs no memory
// from the heap (it also reports that there is none), and writes it out
// whole when it ends or the buffer fills.
class error_line {
 public:
  void text(const char* p) {
    for (; *p; ++p)
      put(*p);
  }
  // Shows p as printable() shows it.
  void shown(const char* p) {
    for (; *p; ++p) {
      char out[4];
      const size_t n = escape(static_cast<unsigned char>(*p), out);
      if (n == 0) {
        put(*p);
        continue;
      }
      for (size_t k = 0; k < n; ++k)
        put(out[k]);
    }
  }
  void flush() {
    fwrite(buffer_, 1, used_, stderr);
    used_ = 0;
  }

 private:
  void put(char c) {
    if (used_ == sizeof buffer_)
      flush();
    buffer_[used_++] = c;
  }
  char buffer_[1024];
  size_t used_ = 0;
};

}  // namespace

void fail(const char* name, const char* format, ...) {
  // The message is formatted first, so that what the arguments bring in is
  // escaped with the rest. A message too long for the stack buffer takes a
  // block of its own, or is cut short when even that cannot be had.
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  char* message = small;
  if (length < 0) {
    small[0] = '\0';
  } else if (static_cast<size_t>(length) >= sizeof small) {
    const size_t bytes = static_cast<size_t>(length) + 1;
    if (char* whole = static_cast<char*>(malloc(bytes))) {
      vsnprintf(whole, bytes, format, again);
      message = whole;
    }
  }
  va_end(again);

  error_line line;
  line.shown(name);
  line.text(": error: ");
  line.shown(message);
  line.text("\n");
  line.flush();
  if (message != small)
    free(message);
  exit(1);
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    char shown[4];
    const size_t n = escape(static_cast<unsigned char>(c), shown);
    if (n == 0)
      out += c;
    else
      out.append(shown, n);
  }
  return out;
}

namespace {

void report(const char* name, const char* kind, std::string_view message) {
  const std::string line =
      printable(name) + ": " + kind + ": " + printable(message) + "\n";
  fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void report_error(const char* name, std::string_view message) {
  report(name, "error", message);
}

void report_warning(const char* name, std::string_view message) {
  report(name, "warning", message);
}

void assertion_failed(const char* text, const char* file, int line) {
  fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, text);
  abort();
}

void finish_standard_output(const char* name) {
  if (fflush(stdout) != 0 || ferror(stdout))
    fail(name, "failed writing standard output");
}

void ignore_file_size_signal() { signal(SIGXFSZ, SIG_IGN); }
