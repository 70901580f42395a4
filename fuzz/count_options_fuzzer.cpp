// Arbitrary command lines through gridmere-count's option scanner. Every
// word is also given alone as the argument of -s, -g and -j, and to the
// core's readers behind them (which the Python module calls too, on text
// of any bytes: so are all the input's bytes at once), and what they make
// of it is checked against the rules written out the long way; the whole
// line must leave a settings record that the counting can take, and the
// sides a run counts at must be what the settings promise.
// The input is a command line as words_input.h reads it.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "count_options.h"
#include "grid/count_words.h"
#include "grid/grid_count.h"
#include "grid/side_series.h"
#include "levels/pyramid.h"
#include "util/arguments.h"
#include "util/workers.h"
#include "words_input.h"

namespace {

constexpr size_t max_words = 32;

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "count_options_fuzzer: check failed: %s\n", what);
    abort();
  }
}

bool all_digits(const std::string& text) {
  if (text.empty())
    return false;
  for (char c : text)
    if (c < '0' || c > '9')
      return false;
  return true;
}

// The value of digits, or -1 past 2^63 - 1.
int64_t digits_value(const std::string& digits) {
  int64_t v = 0;
  for (char c : digits) {
    if (v > (INT64_MAX - (c - '0')) / 10)
      return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// One option and its argument, scanned alone.
struct one_scan {
  count_settings s;
  count_scan_result r;
};

one_scan scan_alone(const char* option, const std::string& argument) {
  std::vector<std::string> words{"gridmere-count", option, argument};
  std::vector<char*> argv = argv_of(words);
  one_scan o;
  o.r = scan_count_words(&o.s, 3, argv.data());
  return o;
}

// What a reader must make of a word: the value, or the refusal.
struct reading {
  std::string message;  // "" when the word is taken
  side_choice sides;
  grid_layout grid;
  int32_t threads = 0;
};

// -s N,N,...: positive whole numbers up to max_grid_side, none twice,
// kept in ascending order; or geometric:F, F a decimal above 1.
reading expected_sides(const std::string& word) {
  reading want;
  const std::string quoted = "bad sides '" + word + "': ";
  if (word.starts_with("geometric:")) {
    const std::string f = word.substr(10);
    size_t digits = 0, points = 0;
    for (char c : f) {
      digits += c >= '0' && c <= '9';
      points += c == '.';
    }
    const bool decimal =
        digits >= 1 && points <= 1 && digits + points == f.size();
    const double factor = decimal ? strtod(f.c_str(), nullptr) : 0;
    if (decimal && factor > 1 && std::isfinite(factor))
      want.sides = {.from = side_source::geometric, .factor = factor};
    else
      want.message = quoted + "the factor must be a number above 1";
    return want;
  }
  std::set<int64_t> seen;
  for (size_t at = 0;;) {
    const size_t comma = word.find(',', at);
    const std::string item = word.substr(
        at, comma == std::string::npos ? std::string::npos : comma - at);
    const int64_t v = all_digits(item) ? digits_value(item) : -2;
    if (v == -1 || v > max_grid_side) {
      want.message = quoted + item + " is larger than 2147483647";
      return want;
    }
    if (v < 1) {
      want.message = quoted + "'" + item + "' is not a positive integer";
      return want;
    }
    if (!seen.insert(v).second) {
      want.message = quoted + item + " is given twice";
      return want;
    }
    if (comma == std::string::npos)
      break;
    at = comma + 1;
  }
  want.sides = {.from = side_source::list,
                .sides = std::vector<int64_t>(seen.begin(), seen.end())};
  return want;
}

bool same_sides(const side_choice& a, const side_choice& b) {
  return a.from == b.from && a.sides == b.sides && a.factor == b.factor;
}

// -g all, corner, shape or lattice:K, K a whole number from 1.
reading expected_grid(const std::string& word) {
  reading want;
  if (word == "all" || word == "corner" || word == "shape") {
    want.grid.kind = word == "all"      ? grid_kind::all
                     : word == "corner" ? grid_kind::corner
                                        : grid_kind::shape;
    return want;
  }
  if (word.starts_with("lattice:")) {
    const std::string k = word.substr(8);
    const int64_t v = all_digits(k) ? digits_value(k) : -1;
    if (v >= 1)
      want.grid = {.kind = grid_kind::lattice, .lattice = v};
    else
      want.message =
          "bad grid '" + word + "': K must be a whole number from 1 up";
    return want;
  }
  want.message = "bad grid '" + word + "': all, corner, shape or lattice:K";
  return want;
}

// -j N, a whole number from 1 to max_threads.
reading expected_threads(const std::string& word) {
  reading want;
  const int64_t v = all_digits(word) ? digits_value(word) : -1;
  if (v >= 1 && v <= max_threads)
    want.threads = static_cast<int32_t>(v);
  else
    want.message =
        "bad thread count '" + word + "': a whole number from 1 to 1024";
  return want;
}

// The core's readers take any bytes, as the Python module passes them: a
// refusal leaves the value as it was.
void check_readers(const std::string& word) {
  const reading sides = expected_sides(word);
  side_choice choice{.from = side_source::geometric, .factor = 7};
  const side_choice before = choice;
  check(read_sides(word, &choice) == sides.message,
        "read_sides takes or refuses as the rules say");
  check(same_sides(choice, sides.message.empty() ? sides.sides : before),
        "read_sides sets the sides, or leaves them");

  const reading grid = expected_grid(word);
  grid_layout layout{.kind = grid_kind::shape, .lattice = 5};
  check(read_grid(word, &layout) == grid.message,
        "read_grid takes or refuses as the rules say");
  const grid_layout want_layout =
      grid.message.empty()
          ? grid.grid
          : grid_layout{.kind = grid_kind::shape, .lattice = 5};
  check(layout.kind == want_layout.kind &&
            (layout.kind != grid_kind::lattice ||
             layout.lattice == want_layout.lattice),
        "read_grid sets the layout, or leaves it");

  const reading threads = expected_threads(word);
  int32_t n = -7;
  check(read_thread_count(word, &n) == threads.message,
        "read_thread_count takes or refuses as the rules say");
  check(n == (threads.message.empty() ? threads.threads : -7),
        "read_thread_count sets the count, or leaves it");
}

// The word given alone to -s, -g and -j: the scan ends as the reader does.
void check_options(const std::string& word) {
  const reading sides = expected_sides(word);
  const one_scan s = scan_alone("-s", word);
  if (sides.message.empty())
    check(s.r.ending == count_scan_ending::done &&
              same_sides(s.s.sides, sides.sides),
          "-s takes the sides");
  else
    check(s.r.ending == count_scan_ending::bad_value &&
              s.r.message == sides.message,
          "-s refuses bad sides");

  const reading grid = expected_grid(word);
  const one_scan g = scan_alone("-g", word);
  if (grid.message.empty())
    check(g.r.ending == count_scan_ending::done &&
              g.s.grid.kind == grid.grid.kind &&
              g.s.grid.lattice == grid.grid.lattice,
          "-g takes the grid");
  else
    check(g.r.ending == count_scan_ending::bad_value &&
              g.r.message == grid.message,
          "-g refuses a bad grid");

  const reading threads = expected_threads(word);
  const one_scan j = scan_alone("-j", word);
  if (threads.message.empty())
    check(
        j.r.ending == count_scan_ending::done && j.s.threads == threads.threads,
        "-j takes the count");
  else
    check(j.r.ending == count_scan_ending::bad_value &&
              j.r.message == threads.message,
          "-j refuses a bad count");
}

// The powers of factor from 1 while they stay within extent, each rounded
// to the nearest integer, the distinct ones: what geometric_sides
// promises, stepped one power at a time. Empty when that takes too long.
std::vector<int64_t> stepped_geometric(double factor, int64_t extent) {
  if (std::log(static_cast<double>(extent)) / std::log(factor) > 200000)
    return {};
  std::vector<int64_t> sides;
  for (double k = 0;; ++k) {
    const double p = std::pow(factor, k);
    if (!(p <= static_cast<double>(extent)))
      break;
    const int64_t side = static_cast<int64_t>(std::floor(p + 0.5));
    if (sides.empty() || side != sides.back())
      sides.push_back(side);
  }
  return sides;
}

void check_sides_of(const side_choice& s) {
  for (int64_t extent : {int64_t{1}, int64_t{2}, int64_t{3}, int64_t{100},
                         int64_t{4097}, int64_t{1} << 20}) {
    const std::vector<int64_t> sides = sides_of(s, extent);
    check(!sides.empty(), "a run counts at one side at least");
    for (size_t k = 0; k < sides.size(); ++k) {
      check(sides[k] >= 1 && sides[k] <= max_grid_side,
            "every side is one the counting takes");
      check(k == 0 || sides[k] > sides[k - 1], "the sides ascend");
    }
    switch (s.from) {
      case side_source::list:
        check(sides == s.sides, "a list gives its own sides");
        break;
      case side_source::powers_of_two:
        check(sides.front() == 1 && sides.back() == roundup2(extent) &&
                  sides.size() ==
                      static_cast<size_t>(
                          std::log2(static_cast<double>(sides.back())) + 1),
              "the powers of two up to the rounded-up extent");
        break;
      case side_source::geometric: {
        check(sides.front() == 1 && sides.back() <= extent,
              "a geometric series runs from 1 within the extent");
        const std::vector<int64_t> stepped =
            stepped_geometric(s.factor, extent);
        check(stepped.empty() || stepped == sides,
              "a geometric series leaves out no rounded power");
        break;
      }
    }
  }
}

void check_scan(std::vector<std::string>& words) {
  std::vector<char*> argv = argv_of(words);
  count_settings s;
  const count_scan_result r =
      scan_count_words(&s, static_cast<int>(words.size()), argv.data());
  for (int32_t flag : {s.help, s.version, s.edge, s.lacunarity, s.alpha,
                       s.stack, s.side_given, s.surface, s.levels_given,
                       s.merge, s.csv, s.long_form, s.objects, s.labels, s.stream,
                       s.fit_named})
    check(flag == 0 || flag == 1, "flags are 0 or 1");
  for (const char* input : s.inputs)
    check(points_into(input, words), "every picture is one of the words");
  for (const char* part : s.parts)
    check(points_into(part, words), "every partial is one of the words");
  check(!s.files_from || points_into(s.files_from, words),
        "the list is one of the words");
  check(!s.partial || points_into(s.partial, words),
        "the partial is one of the words");
  if (r.ending == count_scan_ending::bad_value) {
    check(r.message.starts_with("bad sides '") ||
              r.message.starts_with("bad grid '") ||
              r.message.starts_with("bad thread count '") ||
              r.message.starts_with("bad colour: '") ||
              r.message.starts_with("bad threshold '") ||
              r.message.starts_with("bad foreground '") ||
              r.message.starts_with("bad surface '") ||
              r.message.starts_with("bad levels '") ||
              r.message.starts_with("bad tile '") ||
              r.message.starts_with("bad side '") ||
              r.message.starts_with("bad connectivity '"),
          "a bad value says which argument");
    return;
  }
  check(r.message.empty(), "a clean scan says nothing");
  // Without --merge every word after the options is a picture; with it,
  // a partial.
  check(s.merge || s.parts.empty(), "partials only with --merge");
  check(s.threads >= 0 && s.threads <= max_threads, "threads in range");
  check(s.grid.kind != grid_kind::lattice || s.grid.lattice >= 1,
        "a lattice of one origin a side or more");
  if (s.sides.from == side_source::geometric)
    check(s.sides.factor > 1 && std::isfinite(s.sides.factor),
          "a factor above 1");
  check_sides_of(s.sides);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return -1;
  std::vector<std::string> words =
      command_line("gridmere-count", data, size, max_words);
  for (size_t k = 1; k < words.size(); ++k) {
    check_readers(words[k]);
    check_options(words[k]);
  }
  // The readers again on all the bytes after the flag as one text, NUL
  // bytes and all.
  check_readers(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  check_scan(words);
  return 0;
}
