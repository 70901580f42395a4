// The foreground of a picture's samples (read/samples.h) by a rule: every
// pixel not exactly the background colour, as gridmere decides, or a
// threshold on the grey of each pixel, a number, Otsu's or a percentile's.
//
// The grey of a pixel of one colour channel is its sample. Of three, it is
// the luma that PIL and libjpeg use: for integer samples
// (19595 R + 38470 G + 7471 B + 32768) >> 16 in 64-bit integers (the shift
// rounding down), for float32 samples 0.299 R + 0.587 G + 0.114 B in
// float32 arithmetic, left to right, and for float64 the same in float64
// (as numpy computes 0.299 * r + 0.587 * g + 0.114 * b on arrays of those
// kinds). The rules on the grey:
// - a number T, in the samples' units;
// - otsu: T maximises the between-class variance of the grey histogram as
//   scikit-image's threshold_otsu does, bit for bit: integer greys with
//   every value its own bin, float greys in 256 equal bins from the least
//   to the greatest (numpy's histogram, edges and centres of the grey's
//   kind), T the bin's value or centre; a picture of one grey gives it;
// - percentile:P: T is the smallest grey v with at least P % of the greys
//   at or below v.
// With dark (the default) the foreground is grey <= T; with light, grey > T
// (a white shape on black). NaN greys are never foreground and are left out
// of every statistic.
//
// Alpha: with alpha set, a pixel whose opacity sample is 0 (fully
// transparent) is background under every rule.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "read/samples.h"

enum class threshold_kind { exact_colour, value, otsu, percentile };

struct threshold_rule {
  threshold_kind kind = threshold_kind::exact_colour;
  double value = 0;  // T for value, P (0 to 100) for percentile
};

// Reads a rule as the command line and the Python module spell it:
// "otsu", "percentile:P" with 0 <= P <= 100, or a finite number. False
// when text is none of those.
bool parse_threshold_rule(std::string_view text, threshold_rule* rule);

enum class foreground_side { dark, light };

// The two words as gridmere-count's -t and --foreground and the Python
// module take them: "" with the value set, or the refusal's message,
// which gridmere-count prints after "<name>: error: " and the module
// raises as ValueError ("bad threshold 'TEXT': a number, otsu or
// percentile:P (P from 0 to 100)", "bad foreground 'TEXT': dark or
// light"); the value is then untouched.
std::string read_threshold_rule(std::string_view text, threshold_rule* rule);
std::string read_foreground_side(std::string_view text, foreground_side* side);

// Whether a program's options ask for a rule on a picture's samples (a
// threshold, the side given, alpha, or a stack's pages) rather than
// gridmere's own reading of a PNG: the rule gridmere-count and
// gridmere-mass share for choosing the reader.
bool asks_for_samples(const threshold_rule& rule, bool side_given, bool alpha,
                      bool stack);

struct foreground_options {
  threshold_rule rule = {};
  foreground_side side = foreground_side::dark;
  bool alpha = false;               // fully transparent is background
  uint8_t background[3] = {255, 255, 255};  // for exact_colour
};

// What deciding the foreground found: the values the programs' warnings
// are made of.
struct foreground_report {
  double threshold = 0;        // T, for the threshold rules
  int64_t pixels = 0;          // every pixel of every page
  int64_t foreground = 0;
  // Fully transparent pixels counted as foreground (alpha not set, and
  // the picture has an opacity channel).
  int64_t transparent_foreground = 0;
  // Distinct colours with exact_colour, by the samples as stored (a
  // 16-bit grey has up to 65536), counted up to 257.
  int32_t colours = 0;

  // More colours than a drawing has: a photo, a micrograph, a JPEG's
  // ringing or a smoothed outline, where the exact-colour rule takes
  // nearly everything for foreground.
  bool many_colours() const { return colours > 64; }
  // The foreground covers 99 % of the pixels or more.
  bool nearly_all() const { return pixels > 0 && foreground * 100 >= pixels * 99; }
};

// The colour a pixel has for exact_colour, as 8 bits a channel: 8-bit
// samples as they are; wider integers their high 8 bits (as gridmere reads
// a 16-bit PNG); narrower ones widened as libpng widens them, v * 255 /
// (2^bits - 1), rounded; signed samples offset to unsigned first; floats
// clamped to 0..1, times 255, rounded. A grey pixel is that grey in all
// three channels.
//
// Decides the foreground of every pixel of s (pages one after another) and
// writes fg_byte for foreground, bg_byte for background, one byte a pixel
// to out, which holds width * height * pages bytes; out may be the
// samples' own array when they are one channel of uint8 (a stack then
// costs its samples alone). Returns the report.
// Throws std::bad_alloc when the working tables cannot be had.
foreground_report decide_foreground(const samples& s,
                                    const foreground_options& options,
                                    uint8_t fg_byte, uint8_t bg_byte,
                                    uint8_t* out);

// Whether the greys of samples of kind can be tallied a band at a time
// for otsu and a percentile: integers of at most 16 bits, whose greys a
// table of 65536 bins holds.
bool tallied_kind(sample_kind kind);

// The greys of a picture of a tallied kind that arrives a band of rows at
// a time, binned one value a bin as decide_foreground bins them, so that
// the threshold of otsu or a percentile is the one decide_foreground
// takes on the whole picture.
class grey_tally {
 public:
  grey_tally();
  // Adds the greys of band, of a tallied kind.
  void add(const samples& band);
  // T under rule (otsu or percentile:P) of the greys added.
  double threshold(const threshold_rule& rule) const;

 private:
  std::vector<int64_t> bins_;  // the greys + 32768
};

// The foreground of a picture that arrives a band of whole rows at a
// time, top to bottom: each band decided as decide_foreground decides it,
// under the rule's threshold T (a number's value, or otsu's or a
// percentile's from a grey_tally of the whole picture), and the report of
// the bands so far the one decide_foreground gives for the whole picture,
// the distinct colours counted across the bands.
class foreground_bands {
 public:
  foreground_bands(const foreground_options& options, double threshold);
  ~foreground_bands();
  foreground_bands(const foreground_bands&) = delete;
  foreground_bands& operator=(const foreground_bands&) = delete;

  // Decides every pixel of band, the picture's next rows, into out as
  // decide_foreground does.
  void decide(const samples& band, uint8_t fg_byte, uint8_t bg_byte,
              uint8_t* out);

  // The report of the bands decided so far.
  const foreground_report& report() const { return report_; }

 private:
  struct seen_colours;
  foreground_options options_;
  double threshold_;
  std::unique_ptr<seen_colours> seen_;
  foreground_report report_;
};
