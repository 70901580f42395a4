/*
 * Turns samples into a mask of foreground and background bytes, and reads the text forms of the
 * rule and the side that steer it. decide_foreground takes a picture held whole: it finds the
 * threshold if the rule needs one, then decides the pixels. For a picture that comes in bands,
 * grey_tally sums the greys of the bands, gives the threshold once all are added, and
 * foreground_bands then decides each band with that number. Both routes share the same histogram
 * rules and decide_under, so the two give 8-bit and 16-bit samples the same mask.
 */
#include "foreground/threshold.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/fail.h"

// Every rule is two passes over the samples: one for the statistic the
// rule needs (a histogram, or the greys sorted), one writing the mask. The
// grey of a colour pixel is computed in each pass rather than kept.

bool parse_threshold_rule(std::string_view text, threshold_rule* rule) {
  // The whole text must be one finite number: the end check refuses "12px", and isfinite refuses
  // the "inf" and "nan" that from_chars accepts.
  auto number = [](std::string_view t, double* v) {
    if (t.empty() || t.front() == '+')
      return false;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), *v);
    return ec == std::errc() && end == t.data() + t.size() && std::isfinite(*v);
  };
  if (text == "otsu") {
    *rule = {threshold_kind::otsu, 0};
    return true;
  }
  if (text.starts_with("percentile:")) {
    double p;
    // The prefix is 11 characters long. A refused text returns before *rule is written, so the
    // caller's rule stays as it was.
    if (!number(text.substr(11), &p) || p < 0 || p > 100)
      return false;
    *rule = {threshold_kind::percentile, p};
    return true;
  }
  double v;
  if (!number(text, &v))
    return false;
  *rule = {threshold_kind::value, v};
  return true;
}

std::string read_threshold_rule(std::string_view text, threshold_rule* rule) {
  if (parse_threshold_rule(text, rule))
    return "";
  return "bad threshold '" + std::string(text) +
         "': a number, otsu or percentile:P (P from 0 to 100)";
}

std::string read_foreground_side(std::string_view text, foreground_side* side) {
  if (text == "dark")
    *side = foreground_side::dark;
  else if (text == "light")
    *side = foreground_side::light;
  else
    return "bad foreground '" + std::string(text) + "': dark or light";
  return "";
}

bool asks_for_samples(const threshold_rule& rule, bool side_given, bool alpha,
                      bool stack) {
  return rule.kind != threshold_kind::exact_colour || side_given || alpha ||
         stack;
}

namespace {

template <class T>
using grey_type =
    std::conditional_t<std::is_same_v<T, float>, float,
                       std::conditional_t<std::is_same_v<T, double>, double,
                                          int64_t>>;

template <class T>
grey_type<T> grey_of(const T* p, int32_t colours) {
  if (colours == 1)
    return static_cast<grey_type<T>>(p[0]);
  if constexpr (std::is_integral_v<T>) {
    // The weights add up to 65536, so white stays white and a grey never leaves the range of its
    // samples; 32768 is the half that rounds. Pure red of 255 gives (4996725 + 32768) >> 16 = 76.
    // The sums are 64-bit because 32-bit samples would overflow anything smaller.
    return (19595 * int64_t{p[0]} + 38470 * int64_t{p[1]} +
            7471 * int64_t{p[2]} + 32768) >> 16;
  } else {
    const T r = static_cast<T>(0.299), g = static_cast<T>(0.587),
            b = static_cast<T>(0.114);
    return r * p[0] + g * p[1] + b * p[2];
  }
}

// A histogram of nonempty bins: their values (or centres), ascending, and
// counts.
struct histogram {
  std::vector<double> value;
  std::vector<double> count;
};

// scikit-image's threshold_otsu over the bins, in its order of operations:
// the class weights and means from cumulative sums from each end, the
// variance between the classes split after bin i, the first largest.
double otsu_of(const histogram& h) {
  const size_t n = h.value.size();
  // One bin has no split to weigh; its own value is the threshold. The histogram must not be
  // empty.
  if (n == 1)
    return h.value[0];
  std::vector<double> w1(n), w2(n), m1(n), m2(n);
  double sum = 0, weighted = 0;
  for (size_t i = 0; i < n; ++i) {
    sum += h.count[i];
    weighted += h.count[i] * h.value[i];
    w1[i] = sum;
    m1[i] = weighted / sum;
  }
  sum = 0;
  weighted = 0;
  for (size_t i = n; i-- > 0;) {
    sum += h.count[i];
    weighted += h.count[i] * h.value[i];
    w2[i] = sum;
    m2[i] = weighted / sum;
  }
  size_t best = 0;
  double best_variance = -1;
  // Bins 10, 20 and 200 with counts 3, 1 and 4: the split after 10 gives 3 * 5 * 154^2 = 355740,
  // the split after 20 gives 4 * 4 * 187.5^2 = 562500, so the threshold is 20, the last value of
  // the lower class. The last bin is left out, since nothing would lie above it.
  for (size_t i = 0; i + 1 < n; ++i) {
    const double d = m1[i] - m2[i + 1];
    const double v = w1[i] * w2[i + 1] * (d * d);
    // The strict comparison keeps the first of equal variances. A NaN, from a mean over bins that
    // are all empty, never wins.
    if (v > best_variance) {
      best_variance = v;
      best = i;
    }
  }
  return h.value[best];
}

// The smallest value with at least p % of the count at or below it.
double percentile_of(const histogram& h, double p) {
  double total = 0;
  for (double c : h.count)
    total += c;
  // At least one grey is needed, so 0 % gives the smallest value. With counts 3, 1 and 4, 50 %
  // needs 4 of 8 and stops at the second bin.
  const double need = std::max(1.0, std::ceil(p / 100 * total));
  double seen = 0;
  for (size_t i = 0; i < h.value.size(); ++i) {
    seen += h.count[i];
    if (seen >= need)
      return h.value[i];
  }
  return h.value.back();
}

// A view of interleaved samples that owns nothing. Pixels lie channels samples apart, and the
// first colours of them make the grey; the rest, such as alpha, are stepped over.
template <class T>
struct picture {
  const T* data;
  size_t pixels;
  size_t channels;
  int32_t colours;
};

// The greys of integer samples binned one value a bin: counted in a table
// when their range is small, sorted otherwise.
template <class T>
histogram integer_histogram(const picture<T>& p) {
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  for (size_t i = 0; i < p.pixels; ++i) {
    const int64_t g = grey_of(p.data + i * p.channels, p.colours);
    lo = std::min(lo, g);
    hi = std::max(hi, g);
  }
  histogram h;
  // The table has one 8-byte counter for each value of the range, so this limit holds it to 128
  // MiB. The sorted path below costs 8 bytes a pixel instead and yields the same ascending bins.
  if (hi - lo < (int64_t{1} << 24)) {
    std::vector<int64_t> table(static_cast<size_t>(hi - lo + 1));
    for (size_t i = 0; i < p.pixels; ++i)
      ++table[static_cast<size_t>(grey_of(p.data + i * p.channels, p.colours) - lo)];
    for (size_t k = 0; k < table.size(); ++k)
      if (table[k]) {
        h.value.push_back(static_cast<double>(lo + static_cast<int64_t>(k)));
        h.count.push_back(static_cast<double>(table[k]));
      }
    return h;
  }
  std::vector<int64_t> greys(p.pixels);
  for (size_t i = 0; i < p.pixels; ++i)
    greys[i] = grey_of(p.data + i * p.channels, p.colours);
  std::sort(greys.begin(), greys.end());
  for (size_t i = 0; i < greys.size();) {
    size_t j = i;
    while (j < greys.size() && greys[j] == greys[i])
      ++j;
    h.value.push_back(static_cast<double>(greys[i]));
    h.count.push_back(static_cast<double>(j - i));
    i = j;
  }
  return h;
}

// The greys of float samples in numpy's 256 equal bins from the least to
// the greatest: edges from linspace computed in double and stored as G,
// each grey in the bin whose edges hold it (the last bin closed), centres
// the mean of two edges in G. One grey alone is one bin of its value.
template <class T>
histogram float_histogram(const picture<T>& p) {
  using G = grey_type<T>;
  // The first grey that is not NaN sets both ends; any tells whether there was one, as 0 is itself
  // a possible grey.
  G lo = 0, hi = 0;
  bool any = false;
  for (size_t i = 0; i < p.pixels; ++i) {
    const G g = grey_of(p.data + i * p.channels, p.colours);
    if (std::isnan(g))
      continue;
    if (!any || g < lo)
      lo = g;
    if (!any || g > hi)
      hi = g;
    any = true;
  }
  histogram h;
  if (!any)
    return h;
  // A range of zero would make norm a division by zero below.
  if (lo == hi) {
    h.value.push_back(lo);
    h.count.push_back(static_cast<double>(p.pixels));
    return h;
  }
  constexpr int bins = 256;
  const double start = lo, stop = hi;
  const double step = (stop - start) / bins;
  G edge[bins + 1];
  for (int k = 0; k < bins; ++k)
    edge[k] = static_cast<G>(k * step + start);
  edge[bins] = static_cast<G>(stop);
  std::vector<double> count(bins);
  const double norm = bins / (stop - start);
  for (size_t i = 0; i < p.pixels; ++i) {
    const G g = grey_of(p.data + i * p.channels, p.colours);
    if (std::isnan(g))
      continue;
    // This is only a first guess: rounding can put it a bin away from the stored edges, so the two
    // loops move it until the edges hold the grey. From 0 to 1, a grey of 0.5 gives 128, and edge
    // 128 is 0.5, so it stays. The clamp brings the greatest grey, which computes to 256, into the
    // last bin.
    int k = static_cast<int>((g - start) * norm);
    k = std::clamp(k, 0, bins - 1);
    while (k > 0 && g < edge[k])
      --k;
    while (k < bins - 1 && g >= edge[k + 1])
      ++k;
    count[static_cast<size_t>(k)] += 1;
  }
  for (int k = 0; k < bins; ++k) {
    // Empty bins are kept here with a count of 0. The bin from 0.5 to 0.50390625 gets the centre
    // 0.501953125, which may be the threshold though no pixel has that grey.
    h.value.push_back(static_cast<G>((edge[k] + edge[k + 1]) / static_cast<G>(2)));
    h.count.push_back(count[static_cast<size_t>(k)]);
  }
  return h;
}

// The float greys' percentile: the k-th smallest non-NaN grey.
template <class T>
double float_percentile(const picture<T>& p, double percent) {
  std::vector<grey_type<T>> greys;
  greys.reserve(p.pixels);
  for (size_t i = 0; i < p.pixels; ++i) {
    const auto g = grey_of(p.data + i * p.channels, p.colours);
    if (!std::isnan(g))
      greys.push_back(g);
  }
  // A NaN threshold fails both comparisons in decide_under, so a picture of NaN alone has no
  // foreground on either side.
  if (greys.empty())
    return NAN;
  const double need =
      std::max(1.0, std::ceil(percent / 100 * static_cast<double>(greys.size())));
  // From a count to an index: 50 % of 5 greys needs 3, so k is 2, the median. NaNs were dropped
  // first because nth_element needs a strict order.
  const size_t k = std::min(greys.size(), static_cast<size_t>(need)) - 1;
  std::nth_element(greys.begin(), greys.begin() + static_cast<ptrdiff_t>(k),
                   greys.end());
  return greys[k];
}

template <class T>
double threshold_of(const picture<T>& p, const threshold_rule& rule) {
  if (rule.kind == threshold_kind::value)
    return rule.value;
  if constexpr (std::is_integral_v<T>) {
    const histogram h = integer_histogram(p);
    return rule.kind == threshold_kind::otsu ? otsu_of(h)
                                             : percentile_of(h, rule.value);
  } else {
    // The percentile is taken from the greys themselves, since the histogram of floats knows only
    // bin centres.
    if (rule.kind == threshold_kind::percentile)
      return float_percentile(p, rule.value);
    const histogram h = float_histogram(p);
    return h.value.empty() ? NAN : otsu_of(h);
  }
}

// The 8-bit value of a sample for the exact-colour rule.
template <class T>
uint8_t eight_bit(T v, int32_t bits) {
  if constexpr (std::is_floating_point_v<T>) {
    // Written as a negation so that NaN also becomes 0, along with negative values.
    if (!(v > 0))
      return 0;
    if (v >= 1)
      return 255;
    return static_cast<uint8_t>(std::lround(static_cast<double>(v) * 255));
  } else {
    // Signed samples are shifted up by half their range, so the lowest becomes 0: an 8-bit -128
    // maps to 0 and 127 to 255.
    uint64_t u = static_cast<uint64_t>(static_cast<int64_t>(v));
    if constexpr (std::is_signed_v<T>)
      u = static_cast<uint64_t>(static_cast<int64_t>(v) + (int64_t{1} << (bits - 1)));
    if (bits == 8)
      return static_cast<uint8_t>(u);
    // Deeper samples keep their top eight bits, so 16-bit colours that differ only in the low byte
    // match the same background.
    if (bits > 8)
      return static_cast<uint8_t>(u >> (bits - 8));
    const uint64_t top = (uint64_t{1} << bits) - 1;
    // Shallow samples are stretched to the full range with rounding: a 4-bit 7 gives (1785 + 7) /
    // 15 = 119, and the top value gives 255.
    return static_cast<uint8_t>((u * 255 + top / 2) / top);
  }
}

// The distinct colours of the samples as stored, counted up to 257: an
// open-addressed table of their values, skipping a pixel of the colour of
// the one before (a drawing is long runs of few colours).
struct colour_set {
  // At most 257 slots are ever used, so a probe always meets a free one and the loop in add ends.
  static constexpr size_t slots = 1024;
  uint64_t key[slots][3] = {};
  bool used[slots] = {};
  int32_t size = 0;
  uint64_t last[3] = {};
  bool has_last = false;

  template <class T>
  void add(const T* px, int32_t colours) {
    // A size of 257 means more than 256; from there on no pixel costs more than this test.
    if (size > 256)
      return;
    uint64_t k[3] = {0, 0, 0};
    for (int32_t c = 0; c < colours && c < 3; ++c)
      memcpy(&k[c], &px[c], sizeof(T));
    if (has_last && k[0] == last[0] && k[1] == last[1] && k[2] == last[2])
      return;
    memcpy(last, k, sizeof k);
    has_last = true;
    uint64_t h = (k[0] * 0x9e3779b97f4a7c15ull) ^ (k[1] * 0xc2b2ae3d27d4eb4full) ^
                 (k[2] * 0x165667b19e3779f9ull);
    for (size_t at = (h >> 40) % slots;; at = (at + 1) % slots) {
      if (!used[at]) {
        used[at] = true;
        memcpy(key[at], k, sizeof k);
        ++size;
        return;
      }
      if (key[at][0] == k[0] && key[at][1] == k[1] && key[at][2] == k[2])
        return;
    }
  }
};

// Decides the pixels of s by o under threshold t (the exact-colour rule
// takes none), the colours seen added to seen.
template <class T>
foreground_report decide_under(const samples& s, const foreground_options& o,
                               double t, colour_set& seen, uint8_t fg,
                               uint8_t bg, uint8_t* out) {
  // The pages of a stack are decided as one run of pixels, so out needs a byte for each pixel of
  // each page.
  const picture<T> p{s.as<T>(), static_cast<size_t>(s.width * s.height * s.pages),
                     static_cast<size_t>(s.channels), s.colours};
  foreground_report r;
  r.pixels = static_cast<int64_t>(p.pixels);
  const bool has_alpha = s.alpha;
  const size_t alpha_at = static_cast<size_t>(s.colours);
  auto transparent = [&](const T* px) {
    return has_alpha && px[alpha_at] == T(0);
  };
  int64_t foreground = 0, transparent_fg = 0;
  auto write = [&](size_t i, const T* px, bool is_fg) {
    // Only a pixel the rule calls foreground is looked at for transparency, so transparent
    // background is not counted. With the alpha option it turns to background; without it, it
    // stays foreground and is counted for the warning.
    if (is_fg && transparent(px)) {
      if (o.alpha)
        is_fg = false;
      else
        ++transparent_fg;
    }
    foreground += is_fg;
    out[i] = is_fg ? fg : bg;
  };

  if (o.rule.kind == threshold_kind::exact_colour) {
    for (size_t i = 0; i < p.pixels; ++i) {
      const T* px = p.data + i * p.channels;
      // Colours are counted from the samples as stored, before the cut to eight bits, so two deep
      // colours that look alike to the rule still count as two.
      seen.add(px, s.colours);
      uint8_t c[3];
      c[0] = eight_bit(px[0], s.bits);
      c[1] = s.colours == 3 ? eight_bit(px[1], s.bits) : c[0];
      c[2] = s.colours == 3 ? eight_bit(px[2], s.bits) : c[0];
      write(i, px, c[0] != o.background[0] || c[1] != o.background[1] ||
                       c[2] != o.background[2]);
    }
    // This is the size of the whole set, including what earlier calls with the same set put in.
    r.colours = seen.size;
  } else {
    r.threshold = t;
    using G = grey_type<T>;
    // The comparison in the grey's own kind, as numpy compares.
    const bool light = o.side == foreground_side::light;
    for (size_t i = 0; i < p.pixels; ++i) {
      const T* px = p.data + i * p.channels;
      const G g = grey_of(px, p.colours);
      // Integer greys are compared as doubles, so a given 127.5 parts 127 from 128. Float greys
      // need the threshold in their own kind: the float 0.1 is slightly more than the double 0.1
      // and would otherwise fail "<= 0.1". A NaN grey is background on both sides.
      bool is_fg;
      if constexpr (std::is_integral_v<T>)
        is_fg = light ? static_cast<double>(g) > t : static_cast<double>(g) <= t;
      else
        is_fg = light ? g > static_cast<G>(t) : g <= static_cast<G>(t);
      write(i, px, is_fg);
    }
  }
  r.foreground = foreground;
  r.transparent_foreground = transparent_fg;
  return r;
}

template <class T>
foreground_report decide(const samples& s, const foreground_options& o,
                         uint8_t fg, uint8_t bg, uint8_t* out) {
  double t = 0;
  if (o.rule.kind != threshold_kind::exact_colour)
    t = threshold_of(picture<T>{s.as<T>(),
                                static_cast<size_t>(s.width * s.height * s.pages),
                                static_cast<size_t>(s.channels), s.colours},
                     o.rule);
  // The set takes some 25 KB, so it lives on the heap.
  auto seen = std::make_unique<colour_set>();
  return decide_under<T>(s, o, t, *seen, fg, bg, out);
}

template <class T>
void tally(const samples& s, std::vector<int64_t>& bins) {
  const T* p = s.as<T>();
  const size_t pixels = static_cast<size_t>(s.width * s.height * s.pages);
  const size_t step = static_cast<size_t>(s.channels);
  // The offset brings the lowest 16-bit grey, -32768, to index 0 and the highest, 65535, to 98303,
  // the last bin.
  for (size_t i = 0; i < pixels; ++i)
    ++bins[static_cast<size_t>(grey_of(p + i * step, s.colours) + 32768)];
}

}  // namespace

// These are the kinds whose greys fit the fixed table of grey_tally; a band of another kind makes
// add abort.
bool tallied_kind(sample_kind kind) {
  return kind == sample_kind::u8 || kind == sample_kind::u16 ||
         kind == sample_kind::i8 || kind == sample_kind::i16;
}

// One bin for each value that signed and unsigned 16-bit samples can have between them.
grey_tally::grey_tally() : bins_(65536 + 32768) {}

// Bands only add to the counts, so their order does not matter, but all must be in before
// threshold is called.
void grey_tally::add(const samples& band) {
  switch (band.kind) {
    case sample_kind::u8: tally<uint8_t>(band, bins_); break;
    case sample_kind::u16: tally<uint16_t>(band, bins_); break;
    case sample_kind::i8: tally<int8_t>(band, bins_); break;
    case sample_kind::i16: tally<int16_t>(band, bins_); break;
    default: GRIDMERE_ASSERT(tallied_kind(band.kind));
  }
}

double grey_tally::threshold(const threshold_rule& rule) const {
  // The nonempty bins ascending: integer_histogram's bins of the whole
  // picture.
  histogram h;
  for (size_t k = 0; k < bins_.size(); ++k)
    if (bins_[k]) {
      h.value.push_back(static_cast<double>(static_cast<int64_t>(k) - 32768));
      h.count.push_back(static_cast<double>(bins_[k]));
    }
  // With nothing added there is no bin to choose, and the functions below need at least one.
  if (h.value.empty())
    return 0;
  // The rule must be otsu or a percentile: the value of another kind would be taken as a
  // percentage.
  return rule.kind == threshold_kind::otsu ? otsu_of(h)
                                           : percentile_of(h, rule.value);
}

// A named type of its own lets the class hold the set by pointer while colour_set stays local to
// these functions.
struct foreground_bands::seen_colours : colour_set {};

foreground_bands::foreground_bands(const foreground_options& options,
                                   double threshold)
    : options_(options), threshold_(threshold),
      seen_(std::make_unique<seen_colours>()) {}

// Defined here because destroying seen_ needs the complete type.
foreground_bands::~foreground_bands() = default;

// Each call writes from out[0], so the caller passes the place of this band's first pixel. The
// threshold was fixed at construction; nothing is derived from the band.
void foreground_bands::decide(const samples& band, uint8_t fg_byte,
                              uint8_t bg_byte, uint8_t* out) {
  // The argument only carries the sample type into the template; its value is not used.
  auto under = [&](auto zero) {
    return decide_under<decltype(zero)>(band, options_, threshold_, *seen_,
                                        fg_byte, bg_byte, out);
  };
  foreground_report r;
  switch (band.kind) {
    case sample_kind::u8: r = under(uint8_t{}); break;
    case sample_kind::u16: r = under(uint16_t{}); break;
    case sample_kind::u32: r = under(uint32_t{}); break;
    case sample_kind::i8: r = under(int8_t{}); break;
    case sample_kind::i16: r = under(int16_t{}); break;
    case sample_kind::i32: r = under(int32_t{}); break;
    case sample_kind::f32: r = under(float{}); break;
    case sample_kind::f64: r = under(double{}); break;
  }
  report_.threshold = r.threshold;
  report_.pixels += r.pixels;
  report_.foreground += r.foreground;
  report_.transparent_foreground += r.transparent_foreground;
  // Assigned, not added: seen_ outlives the call, so r.colours is already the count over the bands
  // so far and a colour in two bands counts once.
  report_.colours = r.colours;
}

foreground_report decide_foreground(const samples& s,
                                    const foreground_options& options,
                                    uint8_t fg_byte, uint8_t bg_byte,
                                    uint8_t* out) {
  switch (s.kind) {
    case sample_kind::u8: return decide<uint8_t>(s, options, fg_byte, bg_byte, out);
    case sample_kind::u16: return decide<uint16_t>(s, options, fg_byte, bg_byte, out);
    case sample_kind::u32: return decide<uint32_t>(s, options, fg_byte, bg_byte, out);
    case sample_kind::i8: return decide<int8_t>(s, options, fg_byte, bg_byte, out);
    case sample_kind::i16: return decide<int16_t>(s, options, fg_byte, bg_byte, out);
    case sample_kind::i32: return decide<int32_t>(s, options, fg_byte, bg_byte, out);
    case sample_kind::f32: return decide<float>(s, options, fg_byte, bg_byte, out);
    case sample_kind::f64: return decide<double>(s, options, fg_byte, bg_byte, out);
  }
  // Reached only by a kind outside the enumeration's cases; out is then left unwritten.
  return {};
}
