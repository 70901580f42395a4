// Colour arguments and the scan of the command line into a settings record.
#include "options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// ---- parse_colour

struct colour_case {
  // The text ends at its first NUL, so a colour holding a NUL byte cannot be a row here; the
  // read_colour test builds that one by hand.
  const char* text;
  // An empty optional means the option must refuse the text, so one row can expect acceptance by
  // one kind of option and refusal by the other.
  std::optional<std::vector<uint8_t>> rgb;   // stored by an RGB option
  std::optional<std::vector<uint8_t>> rgba;  // stored by an RGBA option
};

using bytes = std::vector<uint8_t>;
// Converts to an empty optional in either column of the table, which lets a refusal be written by
// name beside the byte lists.
const std::nullopt_t rejected = std::nullopt;

// The argument as typed, bytes outside printable ASCII in hex.
void PrintTo(const colour_case& c, std::ostream* os) {
  *os << "'";
  // Read as unsigned, the byte 0xe0 prints as \xe0; from a signed char it would be widened to a
  // negative int and print as ffffffe0.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(c.text);
       *p; ++p) {
    // The int cast makes the stream write a number and not a character, and std::dec is put back
    // because std::hex would otherwise stick to the stream for later output.
    if (*p >= 0x20 && *p < 0x7f)
      *os << *p;
    else
      *os << "\\x" << std::hex << int{*p} << std::dec;
  }
  *os << "'";
}

// No text is accepted by both kinds of option: 3 or 6 digits suit RGB, 4 or 8 suit RGBA, and all
// other lengths are refused. In the short forms each digit is doubled, so #0f08 is 00 ff 00 88,
// the same as #00ff0088. The rows also drive the read_colour test, so a new row is checked against
// both functions.
const colour_case colour_cases[] = {
    {"#0f0", bytes{0x00, 0xff, 0x00}, rejected},
    {"#0F0", bytes{0x00, 0xff, 0x00}, rejected},
    {"#00ff00", bytes{0x00, 0xff, 0x00}, rejected},
    {"#00Ff00", bytes{0x00, 0xff, 0x00}, rejected},
    {"#AbCdEf", bytes{0xab, 0xcd, 0xef}, rejected},
    {"#123", bytes{0x11, 0x22, 0x33}, rejected},
    {"#0f08", rejected, bytes{0x00, 0xff, 0x00, 0x88}},
    {"#00ff0080", rejected, bytes{0x00, 0xff, 0x00, 0x80}},
    {"#fff8", rejected, bytes{0xff, 0xff, 0xff, 0x88}},
    {"#12345678", rejected, bytes{0x12, 0x34, 0x56, 0x78}},
    {"#00ff0", rejected, rejected},
    {"#00ff008", rejected, rejected},
    {"#00ff00800", rejected, rejected},
    {"#0f", rejected, rejected},
    {"#", rejected, rejected},
    {"", rejected, rejected},
    {"00ff00", rejected, rejected},
    {"0x00ff00", rejected, rejected},
    {"#0g0", rejected, rejected},
    {"#00ff00 ", rejected, rejected},
    {" #00ff00", rejected, rejected},
    {"#00ff0\xe0", rejected, rejected},
    {"#\xff\xff\xff", rejected, rejected},
    {"#0f0\xaa", rejected, rejected},
    {"##0f0", rejected, rejected},
    {"#-0f0", rejected, rejected},
};

// Each byte gives two digits and a space, the last one too, so expected strings such as "00 ff 00
// 88 " need their trailing space.
std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  // Room for two digits, the space and the NUL that snprintf adds.
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02x ", p[i]);
    s += b;
  }
  return s;
}

// The target sits in a larger buffer of a sentinel byte: a rejection must
// leave all of it, an acceptance must write exactly the colour's bytes.
void check_parse(const char* text, int32_t alpha,
                 const std::optional<bytes>& expected) {
  // Twice the size of the longest colour, so a write of up to four bytes past an RGBA colour still
  // lands inside the buffer and shows up as a changed sentinel.
  uint8_t buffer[8];
  memset(buffer, 0x5a, sizeof buffer);
  const bool accepted = parse_colour(buffer, text, alpha);
  // A failed ASSERT leaves only this function, so the caller still goes on to check the other
  // alpha flag.
  ASSERT_EQ(accepted, expected.has_value()) << "alpha " << alpha;
  // Starts as all sentinel and is overlaid with the colour, if there is one: #0f0 without alpha
  // expects 00 ff 00 and then five bytes of 5a, a refusal eight bytes of 5a.
  bytes want(sizeof buffer, 0x5a);
  if (expected)
    std::copy(expected->begin(), expected->end(), want.begin());
  EXPECT_EQ(hex(buffer, sizeof buffer), hex(want.data(), want.size()))
      << "alpha " << alpha;
}

class ParseColourCase : public testing::TestWithParam<colour_case> {};

TEST_P(ParseColourCase, RgbAndRgbaOptions) {
  const colour_case& c = GetParam();
  check_parse(c.text, 0, c.rgb);
  check_parse(c.text, 1, c.rgba);
}

INSTANTIATE_TEST_SUITE_P(Arguments, ParseColourCase,
                         testing::ValuesIn(colour_cases));

TEST(ParseColour, AnyNonzeroAlphaFlagMeansRgba) {
  uint8_t target[4] = {};
  // The flag is tested for being nonzero, not for being 1: -1 takes the four-digit form, and 7
  // below refuses a three-digit colour that a flag of 0 would accept.
  EXPECT_TRUE(parse_colour(target, "#0f08", -1));
  EXPECT_EQ(hex(target, 4), "00 ff 00 88 ");
  EXPECT_FALSE(parse_colour(target, "#0f0", 7));
}

// A colour given twice keeps nothing of the first.
TEST(ParseColour, EveryByteOfTheTargetIsReplaced) {
  uint8_t rgba[4] = {0xff, 0xff, 0xff, 0xff};
  ASSERT_TRUE(parse_colour(rgba, "#0000", 1));
  EXPECT_EQ(hex(rgba, 4), "00 00 00 00 ");
  // One byte longer than an RGB colour, so the last ff must survive and show that no fourth byte
  // is written.
  uint8_t rgb[4] = {0xff, 0xff, 0xff, 0xff};
  ASSERT_TRUE(parse_colour(rgb, "#000000", 0));
  EXPECT_EQ(hex(rgb, 4), "00 00 00 ff ");
}

// read_colour takes any bytes: a NUL is no hex digit and no end, and the
// refusal quotes the text whole.
TEST(ReadColour, AcceptsWhatParseColourAcceptsAndQuotesTheRest) {
  for (const colour_case& c : colour_cases) {
    for (int32_t alpha : {0, 1}) {
      // Both targets start with the same bytes, so comparing them afterwards covers refusals as
      // well as acceptances: the two functions must leave identical contents either way.
      uint8_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 4};
      const bool parsed = parse_colour(a, c.text, alpha);
      const std::string refusal = read_colour(b, c.text, alpha);
      // An empty string is the sign of success, so the returned text serves as both status and
      // message.
      EXPECT_EQ(refusal, parsed ? "" : "bad colour: '" + std::string(c.text) + "'")
          << c.text;
      EXPECT_EQ(hex(a, 4), hex(b, 4)) << c.text;
    }
  }
  uint8_t rgb[3] = {7, 7, 7};
  // The length is given because the constructor would otherwise stop at the NUL and leave #fff, a
  // valid colour. With it the NUL is a fifth character, which makes the text bad.
  const std::string nul("#fff\0", 5);
  EXPECT_EQ(read_colour(rgb, nul, 0), "bad colour: '" + nul + "'");
  EXPECT_EQ(hex(rgb, 3), "07 07 07 ");
  // Gives the same wording as read_colour from the text alone, with no target or alpha flag.
  EXPECT_EQ(colour_refusal("#12"), "bad colour: '#12'");
}

TEST(ReadThreadCount, OneToTheMostOrItsRefusal) {
  const struct {
    std::string text;
    int32_t threads;  // 0: refused
  } cases[] = {
      {"1", 1}, {"16", 16}, {"0016", 16}, {"1024", 1024}, {"0", 0},
      {"1025", 0}, {"-1", 0}, {"+2", 0}, {"", 0}, {"2x", 0}, {" 2", 0},
      {"99999999999999999999", 0}, {std::string("2\0", 2), 0},
  };
  for (const auto& c : cases) {
    // A value that no accepted text can give, so a refusal that wrote to the output would be
    // noticed.
    int32_t threads = -7;
    const std::string refusal = read_thread_count(c.text, &threads);
    if (c.threads) {
      EXPECT_EQ(refusal, "") << c.text;
      EXPECT_EQ(threads, c.threads) << c.text;
    } else {
      // The text is joined as a std::string, so for the row with a NUL the comparison covers the
      // bytes after it too.
      EXPECT_EQ(refusal, "bad thread count '" + c.text +
                             "': a whole number from 1 to 1024")
          << c.text;
      EXPECT_EQ(threads, -7) << c.text;
    }
  }
}

// ---- read_whole

TEST(ReadWhole, DigitsOnlyAndWithin64Bits) {
  // The last row is too large as well as malformed: the trailing x decides, so a reader that
  // stopped at the overflow and reported too_large would fail it.
  const struct {
    const char* text;
    whole_reading reading;
    // Compared for the ok rows alone; the 0 in the others is a filler.
    int64_t value;
  } cases[] = {
      {"0", whole_reading::ok, 0},
      {"16", whole_reading::ok, 16},
      {"007", whole_reading::ok, 7},
      {"9223372036854775807", whole_reading::ok, INT64_MAX},
      {"9223372036854775808", whole_reading::too_large, 0},
      {"99999999999999999999", whole_reading::too_large, 0},
      {"", whole_reading::not_whole, 0},
      {"-1", whole_reading::not_whole, 0},
      {"+1", whole_reading::not_whole, 0},
      {" 1", whole_reading::not_whole, 0},
      {"1 ", whole_reading::not_whole, 0},
      {"1.5", whole_reading::not_whole, 0},
      {"12x", whole_reading::not_whole, 0},
      {"99999999999999999999x", whole_reading::not_whole, 0},
  };
  for (const auto& c : cases) {
    int64_t value = 0;
    // Each text is read twice, here as a C string and below as a string_view, and both ways must
    // agree on the outcome.
    EXPECT_EQ(read_whole(c.text, &value), c.reading) << c.text;
    if (c.reading == whole_reading::ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
    EXPECT_EQ(read_whole(std::string_view(c.text), &value), c.reading)
        << c.text;
  }
  // Text of any bytes: a NUL byte is not a digit, nor the end.
  int64_t value = 0;
  // The view has three bytes, so the NUL is part of the text and spoils the number.
  EXPECT_EQ(read_whole(std::string_view("12\0", 3), &value),
            whole_reading::not_whole);
  // The view covers just the two digits, and the reader must stop there without looking at the
  // bytes behind it. The literal is split in two because \0 followed directly by 5 would be read
  // as a single octal escape.
  EXPECT_EQ(read_whole(std::string_view("12\0" "5", 2), &value),
            whole_reading::ok);
  EXPECT_EQ(value, 12);
}

// ---- scan_words

// Sends standard error to a temporary file for as long as it lives, so the
// scanner's own diagnostics neither clutter the test output nor go unseen.
class stderr_capture {
 public:
  stderr_capture() {
    // Anything still buffered belongs to the real standard error and must go out before the
    // descriptor is switched.
    fflush(stderr);
    saved_ = dup(2);
    file_ = tmpfile();
    // Without both the saved descriptor and the file, standard error could not be captured and put
    // back, so the process ends here.
    if (saved_ < 0 || !file_)
      abort();
    // Replaces descriptor 2 itself and not just the stream, so output from C library code that
    // writes there is caught as well.
    dup2(fileno(file_), 2);
  }
  // Restores standard error even if the owner never called finish; after an explicit call this
  // does nothing more.
  ~stderr_capture() { finish(); }
  // A copy would restore and close the same descriptor and file a second time.
  stderr_capture(const stderr_capture&) = delete;
  stderr_capture& operator=(const stderr_capture&) = delete;

  // Restores standard error and returns what was written to it.
  std::string finish() {
    // A null file marks a capture that has already ended, so repeated calls return the same text
    // and touch no descriptor.
    if (!file_)
      return text_;
    // Must come before the switch back: buffered text flushed after it would go to the real
    // standard error and be lost from the capture.
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    // Descriptor 2 shared its file position with this stream, so after the writes the position is
    // at the end and reading would find nothing.
    rewind(file_);
    char b[512];
    size_t n;
    while ((n = fread(b, 1, sizeof b, file_)) > 0)
      text_.append(b, n);
    // Closing a file from tmpfile also deletes it.
    fclose(file_);
    file_ = nullptr;
    return text_;
  }

 private:
  // A duplicate of the original standard error, open until finish puts it back.
  int saved_ = -1;
  // Owned by this object, and null once finish has run.
  FILE* file_ = nullptr;
  std::string text_;
};

// Sets or removes one environment variable, and puts back what was there.
class scoped_env {
 public:
  // Keeps the name as a pointer, so the name must outlive the object, as a string literal does.
  // The old value is copied instead, since the pointer from getenv may not survive the setenv
  // below.
  scoped_env(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name))
      old_ = old;
    // A null value asks for the variable to be removed, which is different from setting it to an
    // empty string.
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~scoped_env() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  scoped_env(const scoped_env&) = delete;
  scoped_env& operator=(const scoped_env&) = delete;

 private:
  const char* name_;
  // Empty if the variable was not set at all; a variable set to "" is kept as an empty string and
  // restored as such.
  std::optional<std::string> old_;
};

// One scan of "gridmere" followed by the given words, into a fresh record.
// The words are writable copies that live as long as the object, since the
// scanner permutes them and the record points into them.
struct scan_run {
  // The whole scan happens in the constructor, so a test builds one and then reads its members.
  // The order matters: all words are copied first, then argv is filled with pointers to the
  // copies, then the scan runs under a controlled environment.
  explicit scan_run(const std::vector<const char*>& words,
                    bool posixly_correct = false) {
    storage.reserve(words.size() + 1);
    storage.push_back(copy("gridmere"));
    for (const char* w : words)
      storage.push_back(copy(w));
    for (auto& w : storage)
      argv.push_back(w.get());
    // The closing null that argv must have by convention; the count passed to the scanner leaves
    // it out.
    argv.push_back(nullptr);
    // Unsets the variable when the flag is false, so a setting in the tester's own environment
    // cannot change the result. It lasts to the end of this constructor.
    scoped_env env("POSIXLY_CORRECT", posixly_correct ? "1" : nullptr);
    stderr_capture capture;
    result = scan_words(&s, static_cast<int>(argv.size() - 1), argv.data());
    // Taken before the checks of any test run, so their failure messages go to the real standard
    // error.
    diagnostics = capture.finish();
  }
  // The record and argv point into this object's own words, so a copied object would refer to
  // memory owned by the first.
  scan_run(const scan_run&) = delete;
  scan_run& operator=(const scan_run&) = delete;

  static std::unique_ptr<char[]> copy(const char* w) {
    auto p = std::make_unique<char[]>(strlen(w) + 1);
    strcpy(p.get(), w);
    return p;
  }

  // Owns the characters that argv, the record's texts and the result's bad text point to.
  std::vector<std::unique_ptr<char[]>> storage;
  std::vector<char*> argv;
  settings_record s;
  scan_result result{};
  std::string diagnostics;
};

// Turns an ending into text so that a failed comparison prints its name and not a bare number.
const char* ending_name(scan_ending e) {
  switch (e) {
    case scan_ending::done: return "done";
    case scan_ending::bad_colour: return "bad_colour";
    case scan_ending::extra_arguments: return "extra_arguments";
    case scan_ending::radii_order: return "radii_order";
  }
  return "?";
}

// Every field of a record on one line, so that a mismatch shows all of them.
std::string describe(const settings_record& s) {
  std::ostringstream o;
  // Null texts are replaced by a marker because streaming a null char pointer is undefined. No
  // space stands before the last two colour labels, since hex already ends in one. Texts are shown
  // by content, so where they point is left to a test of its own.
  o << "verbose=" << s.verbose << " version=" << s.version
    << " help=" << s.help << " bad_option=" << s.bad_option
    << " edge=" << s.edge
    << " start_radius=" << s.start_radius << " end_radius=" << s.end_radius
    << " input=" << (s.input ? s.input : "(none)")
    << " output=" << (s.output ? s.output : "(none)")
    << " mask_colour=" << hex(s.mask_colour, 3)
    << "box_colour=" << hex(s.box_colour, 4)
    << "border_colour=" << hex(s.border_colour, 4);
  return o.str();
}

struct scan_case {
  const char* name;
  std::vector<const char*> words;
  // Applied to a freshly built record, so a case states just what differs from the defaults,
  // whatever those are. Lambdas without captures convert to this type and serve for one-off
  // changes.
  void (*expect)(settings_record*);  // changes from the defaults
  bool diagnostic;                   // the scanner complains on stderr
};

void nothing(settings_record*) {}
void verbose(settings_record* s) { s->verbose = 1; }
void version(settings_record* s) { s->version = 1; }
void help(settings_record* s) { s->help = 1; }
// A refused option sets help along with bad_option, so both are expected even when no help was
// asked for.
void refused(settings_record* s) { s->help = s->bad_option = 1; }
void edge(settings_record* s) { s->edge = 1; }
void verbose_and_edge(settings_record* s) {
  verbose(s);
  edge(s);
}
void input_in(settings_record* s) { s->input = "in.png"; }
void output_out(settings_record* s) { s->output = "out"; }
void start_0(settings_record* s) { s->start_radius = 0; }
void start_minus_1(settings_record* s) { s->start_radius = -1; }
void start_2(settings_record* s) { s->start_radius = 2; }
void end_7(settings_record* s) { s->end_radius = 7; }
void mask_123456(settings_record* s) {
  const uint8_t c[3] = {0x12, 0x34, 0x56};
  memcpy(s->mask_colour, c, 3);
}
void mask_black(settings_record* s) { memset(s->mask_colour, 0, 3); }
void box_0f08(settings_record* s) {
  const uint8_t c[4] = {0x00, 0xff, 0x00, 0x88};
  memcpy(s->box_colour, c, 4);
}
void border_12345678(settings_record* s) {
  const uint8_t c[4] = {0x12, 0x34, 0x56, 0x78};
  memcpy(s->border_colour, c, 4);
}
// Built from the single-option functions, so the combined case expects exactly what the separate
// cases do; bad_option stays at its default.
void everything(settings_record* s) {
  verbose(s);
  version(s);
  help(s);
  edge(s);
  input_in(s);
  output_out(s);
  start_0(s);
  end_7(s);
  mask_123456(s);
  box_0f08(s);
  border_12345678(s);
}
// The second value of each pair in the overriding case: input a then b, output c then d, start 0
// then 2, end 9 then 5.
void input_b_output_d(settings_record* s) {
  s->input = "b";
  s->output = "d";
  s->start_radius = 2;
  s->end_radius = 5;
}

void PrintTo(const scan_case& c, std::ostream* os) { *os << c.name; }

// Each of these scans must run to the end of its words. An option that needs an argument takes the
// next word even with a leading dash, so -r -1 gives -1. A shortened long option must fit one
// name: --verb is verbose, but --ver could also be version and is refused. Radius texts are read
// leniently: abc gives 0, and "  +2xyz" gives 2. A refused word does not stop the scan, so -x -v
// -e still sets verbose and edge.
const scan_case scan_cases[] = {
    {"no_words_keeps_defaults", {}, nothing, false},
    {"short_verbose", {"-v"}, verbose, false},
    {"long_verbose", {"--verbose"}, verbose, false},
    {"abbreviated_verbose", {"--verb"}, verbose, false},
    {"short_version", {"-V"}, version, false},
    {"long_version", {"--version"}, version, false},
    {"short_help", {"-?"}, help, false},
    {"long_help", {"--help"}, help, false},
    {"short_edge", {"-e"}, edge, false},
    {"long_edge", {"--edge"}, edge, false},
    {"no_edge_after_edge_turns_it_off", {"-e", "-E"}, nothing, false},
    {"edge_after_no_edge_turns_it_on", {"-E", "-e"}, edge, false},
    {"long_no_edge_after_edge", {"--edge", "--no-edge"}, nothing, false},
    {"grouped_flags", {"-ve"}, verbose_and_edge, false},
    {"input_separate", {"-i", "in.png"}, input_in, false},
    {"input_attached", {"-iin.png"}, input_in, false},
    {"input_long", {"--input", "in.png"}, input_in, false},
    {"input_long_equals", {"--input=in.png"}, input_in, false},
    {"input_abbreviated", {"--in", "in.png"}, input_in, false},
    {"output_separate", {"-o", "out"}, output_out, false},
    {"output_attached", {"-oout"}, output_out, false},
    {"output_long", {"--output", "out"}, output_out, false},
    {"output_long_equals", {"--output=out"}, output_out, false},
    {"output_keeps_png_ending", {"-o", "out.png"},
     [](settings_record* s) { s->output = "out.png"; }, false},
    {"start_radius_separate", {"-r", "0"}, start_0, false},
    {"start_radius_attached", {"-r0"}, start_0, false},
    {"start_radius_long", {"--start-radius", "0"}, start_0, false},
    {"start_radius_long_equals", {"--start-radius=0"}, start_0, false},
    {"start_radius_dash_argument", {"-r", "-1"}, start_minus_1, false},
    {"start_radius_dash_argument_with_end", {"-r", "-1", "-R", "3"},
     start_minus_1, false},
    {"start_radius_without_digits_is_zero", {"-r", "abc"}, start_0, false},
    {"start_radius_blanks_sign_and_tail", {"-r", "  +2xyz"}, start_2, false},
    {"end_radius_separate", {"-R", "7"}, end_7, false},
    {"end_radius_attached", {"-R7"}, end_7, false},
    {"end_radius_long", {"--end-radius", "7"}, end_7, false},
    {"end_radius_long_equals", {"--end-radius=7"}, end_7, false},
    {"mask_colour_separate", {"-m", "#123456"}, mask_123456, false},
    {"mask_colour_attached", {"-m#123456"}, mask_123456, false},
    {"mask_colour_long", {"--mask-colour", "#123456"}, mask_123456, false},
    {"mask_colour_long_equals", {"--mask-colour=#123456"}, mask_123456, false},
    {"box_colour_separate", {"-b", "#0f08"}, box_0f08, false},
    {"box_colour_attached", {"-b#0f08"}, box_0f08, false},
    {"box_colour_long", {"--box-colour", "#0f08"}, box_0f08, false},
    {"box_colour_long_equals", {"--box-colour=#00ff0088"}, box_0f08, false},
    {"border_colour_separate", {"-B", "#12345678"}, border_12345678, false},
    {"border_colour_attached", {"-B#12345678"}, border_12345678, false},
    {"border_colour_long", {"--border-colour", "#12345678"}, border_12345678,
     false},
    {"border_colour_long_equals", {"--border-colour=#12345678"},
     border_12345678, false},
    {"every_option_at_once",
     {"-v", "-V", "-?", "-e", "-i", "in.png", "-o", "out", "-r", "0", "-R",
      "7", "-m", "#123456", "-b", "#0f08", "-B", "#12345678"},
     everything, false},
    {"later_options_override_earlier_ones",
     {"-i", "a", "-o", "c", "-r", "0", "-R", "9", "--input", "b", "-od",
      "--start-radius=2", "-R5"},
     input_b_output_d, false},
    {"later_mask_colour_wins", {"-m", "#fff", "-m", "#000"}, mask_black,
     false},
    {"later_box_colour_replaces_every_byte", {"-b", "#ffff", "-b", "#0f08"},
     box_0f08, false},
    {"unknown_option_is_refused", {"-x"}, refused, true},
    {"unknown_long_option_is_refused", {"--colour=#000"}, refused, true},
    {"ambiguous_abbreviation_is_refused", {"--ver"}, refused, true},
    {"missing_argument_is_refused", {"-i"}, refused, true},
    {"argument_to_flag_is_refused", {"--edge=1"}, refused, true},
    {"argument_to_help_is_refused", {"--help=1"}, refused, true},
    {"help_and_a_refused_word", {"-?", "-x"}, refused, true},
    {"scanning_goes_on_after_an_error", {"-x", "-v", "-e"},
     [](settings_record* s) { refused(s); verbose(s); edge(s); }, true},
};

class ScanWordsCase : public testing::TestWithParam<scan_case> {};

TEST_P(ScanWordsCase, FillsTheRecord) {
  const scan_case& c = GetParam();
  const scan_run run(c.words);
  settings_record expected;
  c.expect(&expected);
  EXPECT_STREQ(ending_name(run.result.ending), "done");
  // Just a bad colour supplies this text, so it stays null here even when an option was refused.
  EXPECT_EQ(run.result.bad_text, nullptr);
  EXPECT_EQ(describe(run.s), describe(expected));
  // Checks whether something was written, not what, so the wording of the diagnostics can differ
  // between C libraries.
  if (c.diagnostic)
    EXPECT_NE(run.diagnostics, "");
  else
    EXPECT_EQ(run.diagnostics, "");
}

INSTANTIATE_TEST_SUITE_P(Words, ScanWordsCase, testing::ValuesIn(scan_cases),
                         case_name);

TEST(ScanWords, TextsPointAtTheWordsThemselves) {
  const scan_run run({"-i", "in.png", "-oout"});
  // Comparing char pointers with EXPECT_EQ compares addresses. Word 0 is the program name, so
  // in.png is word 2, and the attached output text begins two characters into word 3, after -o.
  EXPECT_EQ(run.s.input, run.argv[2]);
  EXPECT_EQ(run.s.output, run.argv[3] + 2);
}

// ---- the endings other than done

struct ending_case {
  const char* name;
  std::vector<const char*> words;
  scan_ending ending;
  // Null for the other endings, which must then leave the result's text null too.
  const char* bad_text;               // for bad_colour
  void (*expect)(settings_record*);  // what was scanned before the ending
  bool posixly_correct;
};

void PrintTo(const ending_case& c, std::ostream* os) { *os << c.name; }

// Together the rows fix which ending wins: a bad colour, then stray words, then the order of the
// radii, each of them ahead of a request for help. A bad colour ends the scan at once, so in -v -B
// #12 -e the edge flag stays unset. A stray word is reported after the remaining options are
// scanned, unless POSIXLY_CORRECT is set, which stops the scan at that word.
const ending_case ending_cases[] = {
    {"bad_mask_colour", {"-m", "#00ff0080"}, scan_ending::bad_colour,
     "#00ff0080", nothing, false},
    {"bad_colour_is_given_as_typed", {"--box-colour= #0f08"},
     scan_ending::bad_colour, " #0f08", nothing, false},
    {"bad_colour_stops_before_later_help", {"-b", "bad", "-?"},
     scan_ending::bad_colour, "bad", nothing, false},
    {"bad_colour_stops_before_later_options", {"-v", "-B", "#12", "-e", "-i", "x"},
     scan_ending::bad_colour, "#12", verbose, false},
    {"bad_colour_after_a_good_one_keeps_the_good_one",
     {"-m", "#000", "-m", "#0000"}, scan_ending::bad_colour, "#0000",
     mask_black, false},
    {"first_of_two_bad_colours_is_named", {"-m", "one", "-b", "two"},
     scan_ending::bad_colour, "one", nothing, false},
    {"bad_colour_beats_extra_words", {"stray", "-m", "x"},
     scan_ending::bad_colour, "x", nothing, false},
    {"bad_colour_beats_radii_order", {"-r", "5", "-m", "x"},
     scan_ending::bad_colour, "x",
     [](settings_record* s) { s->start_radius = 5; }, false},
    {"stray_word", {"in.png"}, scan_ending::extra_arguments, nullptr, nothing,
     false},
    {"stray_word_after_options", {"-v", "in.png"},
     scan_ending::extra_arguments, nullptr, verbose, false},
    {"options_after_a_stray_word_are_scanned", {"-v", "in.png", "-e"},
     scan_ending::extra_arguments, nullptr, verbose_and_edge, false},
    {"posixly_correct_stops_at_the_stray_word", {"-v", "in.png", "-e"},
     scan_ending::extra_arguments, nullptr, verbose, true},
    {"word_after_double_dash", {"--", "-v"}, scan_ending::extra_arguments,
     nullptr, nothing, false},
    {"stray_word_beats_help", {"-?", "stray"}, scan_ending::extra_arguments,
     nullptr, help, false},
    {"stray_word_beats_radii_order", {"-r", "5", "x"},
     scan_ending::extra_arguments, nullptr,
     [](settings_record* s) { s->start_radius = 5; }, false},
    {"start_equal_to_default_end", {"-r", "3"}, scan_ending::radii_order,
     nullptr, [](settings_record* s) { s->start_radius = 3; }, false},
    {"start_equal_to_end", {"-r", "2", "-R", "2"}, scan_ending::radii_order,
     nullptr,
     [](settings_record* s) {
       // The end must be greater than the start; 2 and 2 are refused as equal, just as a start of
       // 3 is against the default end.
       s->start_radius = 2;
       s->end_radius = 2;
     },
     false},
    {"end_below_default_start", {"-R", "0"}, scan_ending::radii_order, nullptr,
     [](settings_record* s) { s->end_radius = 0; }, false},
    {"radii_compare_signed", {"-r", "-2147483648", "-R", "-2147483648"},
     scan_ending::radii_order, nullptr,
     [](settings_record* s) {
       // The lowest 32-bit value must arrive unchanged in both fields; being equal, the two end
       // the scan like any other equal pair.
       s->start_radius = INT32_MIN;
       s->end_radius = INT32_MIN;
     },
     false},
    {"radii_order_beats_help", {"-?", "-R", "1"}, scan_ending::radii_order,
     nullptr,
     [](settings_record* s) {
       // Help is recorded in the record all the same, though the ending reports the radii: an end
       // of 1 is not above the default start.
       help(s);
       s->end_radius = 1;
     },
     false},
};

class ScanEndingCase : public testing::TestWithParam<ending_case> {};

TEST_P(ScanEndingCase, EndsTheScan) {
  const ending_case& c = GetParam();
  const scan_run run(c.words, c.posixly_correct);
  settings_record expected;
  c.expect(&expected);
  EXPECT_STREQ(ending_name(run.result.ending), ending_name(c.ending));
  if (c.bad_text) {
    ASSERT_NE(run.result.bad_text, nullptr);
    EXPECT_STREQ(run.result.bad_text, c.bad_text);
  } else {
    EXPECT_EQ(run.result.bad_text, nullptr);
  }
  // The record keeps what was scanned before the ending, including an earlier good colour for the
  // same option.
  EXPECT_EQ(describe(run.s), describe(expected));
  // For these endings the scanner prints nothing itself; the result is the sole report.
  EXPECT_EQ(run.diagnostics, "");
}

INSTANTIATE_TEST_SUITE_P(Words, ScanEndingCase, testing::ValuesIn(ending_cases),
                         case_name);

TEST(ScanWords, BadTextIsTheWordItself) {
  const scan_run run({"-v", "-b", "nope"});
  // An address comparison: the result points at word 3, nope, and not at a copy of it.
  EXPECT_EQ(run.result.bad_text, run.argv[3]);
}

// Each scan starts afresh: nothing of the previous scan's position is
// kept, and whether POSIXLY_CORRECT is set is read again every time.
TEST(ScanWords, RestartsForEveryScan) {
  // Alternating makes each setting follow the other one, so a mode or position left over from the
  // previous scan would give the wrong edge flag.
  const bool posixly_correct[] = {false, true, false, true};
  for (bool posix : posixly_correct) {
    const scan_run run({"stray", "-e"}, posix);
    EXPECT_STREQ(ending_name(run.result.ending), "extra_arguments");
    // The stray word comes first: with the variable set the scan stops there and -e is not seen,
    // without it -e is still found behind the word.
    EXPECT_EQ(run.s.edge, posix ? 0 : 1) << "POSIXLY_CORRECT " << posix;
  }
}

// ---- thread_limit

struct thread_case {
  const char* text;  // null: the variable is not set
  // 0 stands for a text that does not count, including an unset variable.
  int32_t expected;
};

TEST(ThreadLimit, OnlyAWholeNumberFromOneUpCounts) {
  // A number that is too large is cut down to INT32_MAX and not ignored: 2147483648, one past the
  // top, gives 2147483647, while a sign, blank or trailing letter gives 0.
  const thread_case cases[] = {
      {nullptr, 0},       {"", 0},           {"1", 1},          {"6", 6},
      {"0006", 6},        {"0", 0},          {"00", 0},         {"-2", 0},
      {"+2", 0},          {" 2", 0},         {"2 ", 0},         {"2x", 0},
      {"two", 0},         {"1.5", 0},        {"0x10", 0},       {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},             {"99999999999999999999999", INT32_MAX},
  };
  for (const thread_case& c : cases)
    EXPECT_EQ(thread_limit(c.text), c.expected)
        << (c.text ? "'" + std::string(c.text) + "'" : std::string("unset"));
}

TEST(ThreadLimit, ReadsGridmereThreads) {
  // Pins the spelling of the variable's name; the environment plays no part in this check.
  EXPECT_STREQ(thread_variable, "GRIDMERE_THREADS");
}

}  // namespace
