// Arbitrary command lines through gridmere-fit's option scanner. Every
// word is also given alone as the argument of -m, -M, -r and -R, and to
// the core's reader of side limits (which the Python module calls too, on
// text of any bytes: so are all the input's bytes at once), and what they
// make of it is checked against the rules written out the long way; the whole
// line must end as its ending says and leave the table names among the words.
// The input is a command line as words_input.h reads it.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fit_options.h"
#include "levels/dimension.h"
#include "words_input.h"

namespace {

constexpr size_t max_words = 32;

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "fit_options_fuzzer: check failed: %s\n", what);
    abort();
  }
}

// One option and its argument, scanned alone.
struct one_scan {
  std::vector<std::string> words;
  std::vector<char*> argv;
  fit_settings s;
  fit_scan_result r;
};

void scan_alone(one_scan* o, const char* option, const std::string& argument) {
  o->words = {"gridmere-fit", option, argument};
  o->argv = argv_of(o->words);
  o->r = scan_fit_words(&o->s, 3, o->argv.data());
}

// A side: decimal digits only, a value from 1 that fits 64 bits; -1 for
// anything else.
int64_t side_value(const std::string& text) {
  if (text.empty())
    return -1;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || v > (INT64_MAX - (c - '0')) / 10)
      return -1;
    v = v * 10 + (c - '0');
  }
  return v >= 1 ? v : -1;
}

std::string side_refusal(const std::string& word) {
  return "bad side '" + word + "': a positive integer is needed";
}

// The core's reader takes any bytes, as the Python module passes them: a
// refusal leaves the value as it was.
void check_side_reader(const std::string& word) {
  const int64_t want = side_value(word);
  int64_t side = 7;
  check(read_side_limit(word, &side) == (want < 0 ? side_refusal(word) : ""),
        "read_side_limit takes or refuses as the rules say");
  check(side == (want < 0 ? 7 : want),
        "read_side_limit sets the side, or leaves it");
}

void check_side(const std::string& word) {
  check_side_reader(word);
  const int64_t want = side_value(word);
  for (const char* option : {"-m", "-M"}) {
    one_scan o;
    scan_alone(&o, option, word);
    const int64_t got = option[1] == 'm' ? o.s.min_side : o.s.max_side;
    if (want < 0) {
      check(o.r.ending == fit_scan_ending::bad_side &&
                o.r.message == side_refusal(word),
            "a bad side is refused, quoting the word");
    } else {
      check(o.r.ending == fit_scan_ending::done && got == want &&
                o.r.message.empty(),
            "a side from 1 is taken");
    }
  }
}

// A radius as glibc's atoi reads it: strtol's blanks, sign and digits, its
// value held at the limits of a long, then cut to an int.
int32_t atoi_value(const std::string& text) {
  size_t at = 0;
  while (at < text.size() &&
         (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
    ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-'))
    negative = text[at++] == '-';
  // The magnitude, held at 2^63 once past it.
  unsigned long long m = 0;
  const unsigned long long cap = 1ull << 63;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    m = m > (cap - (text[at] - '0')) / 10 ? cap : m * 10 + (text[at] - '0');
  long v;
  if (negative)
    v = m >= cap ? LONG_MIN : -static_cast<long>(m);
  else
    v = m >= cap ? LONG_MAX : static_cast<long>(m);
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

void check_radius(const std::string& word) {
  const int32_t want = atoi_value(word);
  one_scan start;
  scan_alone(&start, "-r", word);
  check(start.s.start_radius == want, "-r reads its argument as atoi does");
  check(
      (start.r.ending == fit_scan_ending::done) == (want < default_end_radius),
      "the radii are in order after -r, or the scan says not");
  one_scan end;
  scan_alone(&end, "-R", word);
  check(end.s.end_radius == want, "-R reads its argument as atoi does");
  check(
      (end.r.ending == fit_scan_ending::done) == (default_start_radius < want),
      "the radii are in order after -R, or the scan says not");
}

void check_scan(std::vector<std::string>& words) {
  std::vector<char*> argv = argv_of(words);
  const int argc = static_cast<int>(words.size());
  fit_settings s;
  const fit_scan_result r = scan_fit_words(&s, argc, argv.data());
  for (int32_t flag : {s.help, s.version, s.auto_range, s.csv, s.no_header})
    check(flag == 0 || flag == 1, "flags are 0 or 1");
  check(!s.label || points_into(s.label, words), "the label is a word");
  check(!s.svg || points_into(s.svg, words), "the plot's file is a word");
  check(s.min_side >= 0 && s.max_side >= 0, "sides are 0 or positive");
  switch (r.ending) {
    case fit_scan_ending::bad_side: {
      // The refusal quotes the argument of -m or -M, a word or the part of
      // one after "=" or after the option's letter.
      bool quoted = false;
      for (size_t k = 1; k < words.size(); ++k) {
        const std::string& w = words[k];
        quoted |= r.message == side_refusal(w);
        const size_t eq = w.find('=');
        if (eq != std::string::npos)
          quoted |= r.message == side_refusal(w.substr(eq + 1));
        for (size_t at = 1; at < w.size(); ++at)
          quoted |= w[0] == '-' && r.message == side_refusal(w.substr(at));
      }
      check(quoted, "a bad side is refused, quoting its argument");
      return;
    }
    case fit_scan_ending::radii_order:
      check(!(s.start_radius < s.end_radius), "radii_order: they are not");
      check(r.message == "start radius must be less than end radius",
            "radii_order in the family's words");
      break;
    case fit_scan_ending::sides_order:
      check(s.start_radius < s.end_radius && s.min_side && s.max_side &&
                !(s.min_side < s.max_side),
            "sides_order: the radii are, the sides are not");
      check(r.message == "minimum side must be less than maximum side",
            "sides_order in its words");
      break;
    case fit_scan_ending::done:
      check(s.start_radius < s.end_radius, "done: the radii are in order");
      check(!s.min_side || !s.max_side || s.min_side < s.max_side,
            "done: the sides are in order");
      check(r.message.empty(), "done has no message");
      break;
  }
  check(r.first_table >= 1 && r.first_table <= argc,
        "the table names are a tail of the words");
  for (int k = r.first_table; k < argc; ++k)
    check(points_into(argv[k], words), "every table name is a word");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return -1;
  std::vector<std::string> words =
      command_line("gridmere-fit", data, size, max_words);
  for (size_t k = 1; k < words.size(); ++k) {
    check_side(words[k]);
    check_radius(words[k]);
  }
  // The reader again on all the bytes after the flag as one text, NUL
  // bytes and all.
  check_side_reader(
      std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  check_scan(words);
  return 0;
}
