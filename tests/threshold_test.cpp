// The foreground rules on samples made here: the grey of colour pixels,
// each rule on either side, the alpha rule, and the report the warnings
// are made of. Otsu's threshold is checked against a search of every
// split; the Python tests hold it against scikit-image's.

#include "foreground/threshold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The values are copied as raw bytes, so T must be the type that kind stands for. They are listed
// pixel by pixel with the channels of a pixel side by side, alpha last.
template <class T>
samples make(int64_t w, int64_t h, int64_t channels, sample_kind kind,
             const std::vector<T>& values, int32_t colours = 1,
             bool alpha = false, int32_t bits = 8 * sizeof(T)) {
  samples s;
  s.width = w;
  s.height = h;
  s.channels = channels;
  s.kind = kind;
  s.colours = colours;
  s.alpha = alpha;
  s.bits = bits;
  EXPECT_TRUE(samples_allocate(&s, 1 << 30));
  EXPECT_EQ(values.size(), s.count());
  memcpy(s.data.get(), values.data(), values.size() * sizeof(T));
  return s;
}

std::string mask_of(const samples& s, const foreground_options& o,
                    foreground_report* r = nullptr) {
  // One character per pixel, whatever the number of channels. A pixel that is not decided keeps
  // its '?' and so differs from any wanted mask.
  std::string out(static_cast<size_t>(s.width * s.height * s.pages), '?');
  foreground_report got =
      decide_foreground(s, o, 'F', '.', reinterpret_cast<uint8_t*>(out.data()));
  if (r)
    *r = got;
  return out;
}

// The two ends of the percentile range are accepted. Refused are a percentile outside it or
// without a number, another letter case, an empty text, a leading plus, trailing characters and
// numbers that are not finite.
TEST(ParseThresholdRule, TakesTheThreeFormsOnly) {
  struct parse_case {
    const char* text;
    bool ok;
    threshold_kind kind;
    double value;
  } cases[] = {
      {"otsu", true, threshold_kind::otsu, 0},
      {"percentile:5", true, threshold_kind::percentile, 5},
      {"percentile:0", true, threshold_kind::percentile, 0},
      {"percentile:100", true, threshold_kind::percentile, 100},
      {"percentile:99.5", true, threshold_kind::percentile, 99.5},
      {"128", true, threshold_kind::value, 128},
      {"-3.5", true, threshold_kind::value, -3.5},
      {"0.25", true, threshold_kind::value, 0.25},
      {"1e3", true, threshold_kind::value, 1000},
      {"percentile:101", false, {}, 0},
      {"percentile:-1", false, {}, 0},
      {"percentile:", false, {}, 0},
      {"Otsu", false, {}, 0},
      {"", false, {}, 0},
      {"+5", false, {}, 0},
      {"5x", false, {}, 0},
      {"nan", false, {}, 0},
      {"inf", false, {}, 0},
  };
  for (const parse_case& c : cases) {
    threshold_rule r;
    EXPECT_EQ(parse_threshold_rule(c.text, &r), c.ok) << c.text;
    // After a refusal the rule is not looked at, so the refused rows leave kind and value blank.
    if (c.ok) {
      EXPECT_EQ(r.kind, c.kind) << c.text;
      EXPECT_EQ(r.value, c.value) << c.text;
    }
  }
}

TEST(Grey, ColourPixelsWeighAsPilAndLibjpeg) {
  // (19595 R + 38470 G + 7471 B + 32768) >> 16: pure red 76, green 150,
  // blue 29, white 255.
  samples s = make<uint8_t>(4, 1, 3, sample_kind::u8,
                            {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}, 3);
  // Red, green and blue are each tried at their grey and one below it, which pins the rounded
  // value exactly: 149 gives "F.F." and 150 gives "FFF.". For white, 254 shows that its grey lies
  // above that.
  for (double t : {75.0, 76.0, 149.0, 150.0, 28.0, 29.0, 254.0}) {
    foreground_options o{.rule = {threshold_kind::value, t}};
    std::string want;
    for (double g : {76.0, 150.0, 29.0, 255.0})
      want += g <= t ? 'F' : '.';
    EXPECT_EQ(mask_of(s, o), want) << t;
  }
  // 16-bit: the same weights.
  samples wide = make<uint16_t>(1, 1, 3, sample_kind::u16, {65535, 0, 0}, 3);
  // One below the grey leaves the pixel background and the next value makes it foreground, so the
  // pair fixes the grey at 19595.
  foreground_options o{.rule = {threshold_kind::value, 19594}};
  EXPECT_EQ(mask_of(wide, o), ".");
  o.rule.value = 19595;  // (19595 * 65535 + 32768) >> 16 = 19595
  EXPECT_EQ(mask_of(wide, o), "F");
}

// A value equal to the threshold belongs to the dark side: at 20 the sample 20 is foreground for
// dark and background for light. So 40, the largest sample, leaves light with nothing, and -1
// leaves dark with nothing.
TEST(Rules, DarkAndLightSplitAtTheThreshold) {
  samples s = make<uint8_t>(5, 1, 1, sample_kind::u8, {0, 10, 20, 30, 40});
  struct side_case {
    double t;
    foreground_side side;
    const char* want;
  } cases[] = {
      {20, foreground_side::dark, "FFF.."},
      {20, foreground_side::light, "...FF"},
      {-1, foreground_side::dark, "....."},
      {40, foreground_side::light, "....."},
      {40, foreground_side::dark, "FFFFF"},
  };
  for (const side_case& c : cases) {
    foreground_report r;
    EXPECT_EQ(mask_of(s, {.rule = {threshold_kind::value, c.t}, .side = c.side}, &r),
              c.want);
    EXPECT_EQ(r.threshold, c.t);
    EXPECT_EQ(r.pixels, 5);
    // The expected count is read off the wanted mask, so the table needs no column for it.
    EXPECT_EQ(r.foreground, static_cast<int64_t>(std::count(
                                c.want, c.want + 5, 'F')));
  }
}

TEST(Rules, PercentileIsTheSmallestValueWithEnoughAtOrBelow) {
  samples s = make<uint16_t>(10, 1, 1, sample_kind::u16,
                             {9, 1, 8, 2, 7, 3, 6, 4, 5, 5});
  struct pc {
    double p, t;
  } cases[] = {{0, 1}, {10, 1}, {10.5, 2}, {50, 5}, {60, 5}, {61, 6}, {100, 9}};
  // Sorted, the samples are 1 2 3 4 5 5 6 7 8 9. 10.5 percent of ten is 1.05, so two samples are
  // needed and the answer is 2; 60 percent needs six, which the second 5 completes, and 61 percent
  // needs seven, so 6. Zero percent gives the smallest sample.
  for (const pc& c : cases) {
    foreground_report r;
    mask_of(s, {.rule = {threshold_kind::percentile, c.p}}, &r);
    EXPECT_EQ(r.threshold, c.t) << c.p;
  }
  // NAN does not count towards the total. Of the three numbers left, 33 percent is 0.99, met by -1
  // alone, while 34 percent is 1.02 and needs 0.5 as well. Counted among four, 33 percent would
  // already need two.
  samples f = make<float>(4, 1, 1, sample_kind::f32, {0.5f, -1.0f, 2.0f, NAN});
  foreground_report r;
  mask_of(f, {.rule = {threshold_kind::percentile, 33}}, &r);
  EXPECT_EQ(r.threshold, -1.0);
  mask_of(f, {.rule = {threshold_kind::percentile, 34}}, &r);
  EXPECT_EQ(r.threshold, 0.5);
}

// Otsu's split found by trying every split of the distinct values, the
// variance between the classes computed directly.
double brute_otsu(const std::vector<int64_t>& v) {
  std::vector<int64_t> values(v);
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  // v must not be empty. With one distinct value the loop below does not run and that value is
  // returned, as the flat picture in the next test expects of the rule.
  double best = -1, at = values[0];
  // The largest value is not tried as a split: nothing would lie above it, and the mean of the
  // upper class would divide by zero.
  for (size_t k = 0; k + 1 < values.size(); ++k) {
    double n1 = 0, s1 = 0, n2 = 0, s2 = 0;
    for (int64_t x : v) {
      if (x <= values[k]) {
        n1 += 1;
        s1 += static_cast<double>(x);
      } else {
        n2 += 1;
        s2 += static_cast<double>(x);
      }
    }
    const double d = s1 / n1 - s2 / n2;
    // This is the variance between the classes times the square of the number of samples, a
    // constant factor that does not move the maximum.
    const double between = n1 * n2 * d * d;
    // The margin keeps rounding from deciding a near tie, so the lower split stands. best starts
    // at -1, so the first split is taken even when its variance is 0.
    if (between > best * (1 + 1e-12)) {
      best = between;
      at = static_cast<double>(values[k]);
    }
  }
  return at;
}

TEST(Rules, OtsuSplitsWhereTheClassesDifferMost) {
  std::mt19937 bits(4);
  for (int round = 0; round < 20; ++round) {
    std::vector<uint16_t> v(200);
    std::vector<int64_t> wide;
    for (size_t i = 0; i < v.size(); ++i) {
      // About a third of the samples fall in 1000 to 1499 and the rest in 40000 to 48999. The seed
      // is fixed, so the twenty rounds are the same on each run.
      const bool dark = bits() % 3 == 0;
      v[i] = static_cast<uint16_t>(dark ? 1000 + bits() % 500 : 40000 + bits() % 9000);
      wide.push_back(v[i]);
    }
    samples s = make<uint16_t>(20, 10, 1, sample_kind::u16, v);
    foreground_report r;
    mask_of(s, {.rule = {threshold_kind::otsu, 0}}, &r);
    // Exact equality holds because the threshold is itself a sample value, the largest of the
    // lower class, and not a computed midpoint.
    EXPECT_EQ(r.threshold, brute_otsu(wide)) << round;
  }
  // One grey alone is its own threshold.
  samples flat = make<uint8_t>(3, 1, 1, sample_kind::u8, {7, 7, 7});
  foreground_report r;
  EXPECT_EQ(mask_of(flat, {.rule = {threshold_kind::otsu, 0}}, &r), "FFF");
  EXPECT_EQ(r.threshold, 7);
}

TEST(Rules, Int32RangesTooWideForATableAreSorted) {
  // The values span 4000000000, more than an int32_t can hold, so the range must be worked out in
  // a wider type. The split after 7 wins narrowly over the one after -1999999000: both have n1 *
  // n2 = 8, but the class means lie 2999999746.5 apart against 2999999502.75. The threshold is
  // thus 7.
  std::vector<int32_t> v = {-2000000000, -1999999000, 5, 2000000000, 1999999999, 7};
  std::vector<int64_t> wide(v.begin(), v.end());
  samples s = make<int32_t>(6, 1, 1, sample_kind::i32, v);
  foreground_report r;
  mask_of(s, {.rule = {threshold_kind::otsu, 0}}, &r);
  EXPECT_EQ(r.threshold, brute_otsu(wide));
}

TEST(ExactColour, EveryPixelNotTheBackgroundIsForeground) {
  samples s = make<uint8_t>(3, 1, 3, sample_kind::u8,
                            {255, 255, 255, 0, 0, 0, 255, 255, 254}, 3);
  foreground_report r;
  // Empty options compare with white, and without tolerance: 255, 255, 254 is one step off in blue
  // and is foreground.
  EXPECT_EQ(mask_of(s, {}, &r), ".FF");
  EXPECT_EQ(r.colours, 3);
  foreground_options black{.background = {0, 0, 0}};
  EXPECT_EQ(mask_of(s, black), "F.F");
  // 16-bit samples by their high byte, as gridmere reads a 16-bit PNG.
  samples wide = make<uint16_t>(3, 1, 1, sample_kind::u16, {65535, 65280, 65279});
  // 65280 is 0xFF00, whose high byte is 255, so it counts as white; 65279 is 0xFEFF with high byte
  // 254 and does not.
  EXPECT_EQ(mask_of(wide, {}), "..F");
  // One bit: 1 is white.
  samples bilevel = make<uint8_t>(2, 1, 1, sample_kind::u8, {1, 0}, 1, false, 1);
  EXPECT_EQ(mask_of(bilevel, {}), ".F");
  // Floats: 1 is white.
  samples f = make<float>(2, 1, 1, sample_kind::f32, {1.0f, 0.99f});
  // 0.99 would round to 252 on a scale of 255, but it is foreground for not being equal to 1.
  EXPECT_EQ(mask_of(f, {}), ".F");
}

TEST(ExactColour, ManyColoursAreCountedUpToAPhoto) {
  std::vector<uint8_t> v;
  for (int i = 0; i < 1000; ++i)
    v.push_back(static_cast<uint8_t>(i % 256));
  samples s = make<uint8_t>(1000, 1, 1, sample_kind::u8, v);
  foreground_report r;
  mask_of(s, {}, &r);
  // The thousand samples wrap around, so each of the 256 greys occurs and the count is still
  // exact.
  EXPECT_EQ(r.colours, 256);
  std::vector<uint8_t> rgb;
  // i % 256 and i / 256 together identify i, so the thousand pixels have a thousand different
  // colours.
  for (int i = 0; i < 1000; ++i)
    for (int c : {i % 256, i / 256, 0})
      rgb.push_back(static_cast<uint8_t>(c));
  samples colour = make<uint8_t>(1000, 1, 3, sample_kind::u8, rgb, 3);
  mask_of(colour, {}, &r);
  // Counting stops at 257, which therefore means more than 256 colours and not a number of
  // colours.
  EXPECT_EQ(r.colours, 257);
}

TEST(Alpha, TransparentPixelsAreBackgroundWhenAsked) {
  // Grey and alpha: black opaque, black transparent, white opaque, white
  // transparent.
  samples s = make<uint8_t>(4, 1, 2, sample_kind::u8, {0, 255, 0, 0, 255, 255, 255, 0},
                            1, true);
  foreground_report r;
  // Without the alpha option the transparent black pixel is foreground by its grey, and the report
  // counts it as transparent foreground, here 1.
  EXPECT_EQ(mask_of(s, {}, &r), "FF..");
  EXPECT_EQ(r.transparent_foreground, 1);
  // With the option that pixel becomes background, so nothing transparent is left in the
  // foreground.
  EXPECT_EQ(mask_of(s, {.alpha = true}, &r), "F...");
  EXPECT_EQ(r.transparent_foreground, 0);
  EXPECT_EQ(mask_of(s, {.rule = {threshold_kind::value, 128},
                        .side = foreground_side::light},
                    &r),
            "..FF");
  EXPECT_EQ(r.transparent_foreground, 1);
  // 300 lies above any 8-bit grey, so the four pixels are foreground, two of them transparent;
  // with the option added those two drop out.
  EXPECT_EQ(mask_of(s, {.rule = {threshold_kind::value, 300}}, &r), "FFFF");
  EXPECT_EQ(r.transparent_foreground, 2);
  EXPECT_EQ(mask_of(s, {.rule = {threshold_kind::value, 300}, .alpha = true}, &r),
            "F.F.");
}

TEST(Pages, EveryPageIsDecided) {
  samples s = make<uint8_t>(2, 1, 1, sample_kind::u8, {0, 255});
  samples stack;
  stack.width = 2;
  stack.height = 1;
  stack.channels = 1;
  stack.pages = 2;
  ASSERT_TRUE(samples_allocate(&stack, 1 << 20));
  // The pages follow one another, the second the reverse of the first. A decision that stopped
  // after one page would leave the '?' of mask_of in the last two places, and one that repeated it
  // would give "F.F.".
  const uint8_t v[4] = {0, 255, 255, 0};
  memcpy(stack.data.get(), v, 4);
  EXPECT_EQ(mask_of(stack, {}), "F..F");
}

}  // namespace

namespace {

// The rows y0 .. y0 + rows - 1 of s as a samples record of their own.
samples rows_of(const samples& s, int64_t y0, int64_t rows) {
  // The record starts with the shape of s, so kind, channels, alpha and bits carry over, and then
  // gets its own height and its own memory.
  samples b = shape_of(s);
  b.height = rows;
  EXPECT_TRUE(samples_allocate(&b, 1 << 30));
  // Rows are packed without padding, so a band is one block of bytes starting y0 rows in. The rows
  // asked for must lie inside the picture.
  const size_t row =
      static_cast<size_t>(s.width * s.channels) * sample_bytes(s.kind);
  memcpy(b.data.get(), s.data.get() + static_cast<size_t>(y0) * row,
         static_cast<size_t>(rows) * row);
  return b;
}

template <class T>
samples random_picture(sample_kind kind, int64_t w, int64_t h, int32_t colours,
                       bool alpha, int64_t lo, int64_t hi, uint32_t seed) {
  std::mt19937 bits(seed);
  const int64_t channels = colours + (alpha ? 1 : 0);
  std::vector<T> v(static_cast<size_t>(w * h * channels));
  // Long runs of few values, as a drawing has, with noise between.
  std::uniform_int_distribution<int64_t> value(lo, hi), run(1, 40);
  // Runs are counted in samples, not pixels, so they cross channel and row borders. The inner loop
  // tests the size again because the last run may be longer than what is left.
  for (size_t i = 0; i < v.size();) {
    const T x = static_cast<T>(value(bits));
    // Every seventh sample is 0 whatever lo and hi are, so a picture drawn from 60000 to 65535
    // holds zeros as well.
    for (int64_t k = run(bits); k > 0 && i < v.size(); --k, ++i)
      v[i] = static_cast<T>(i % 7 == 0 ? 0 : x);
  }
  return make<T>(w, h, channels, kind, v, colours, alpha);
}

}  // namespace

// A picture decided a band at a time, its threshold from the tally of
// every band, is decided as the whole picture is, report and all.
TEST(Bands, EveryBandingDecidesAsTheWholePicture) {
  using K = sample_kind;
  std::vector<samples> pictures;
  pictures.push_back(random_picture<uint8_t>(K::u8, 37, 29, 1, false, 0, 255, 1));
  // Values 0 to 3 in three channels give at most 64 colours, which keeps this picture below the
  // point where the count stops. Its alpha channel holds zeros among them.
  pictures.push_back(random_picture<uint8_t>(K::u8, 20, 31, 3, true, 0, 3, 2));
  pictures.push_back(
      random_picture<uint16_t>(K::u16, 33, 17, 1, false, 0, 65535, 3));
  pictures.push_back(
      random_picture<uint16_t>(K::u16, 16, 16, 3, false, 60000, 65535, 4));
  pictures.push_back(
      random_picture<int8_t>(K::i8, 25, 12, 1, true, -128, 127, 5));
  pictures.push_back(
      random_picture<int16_t>(K::i16, 19, 23, 1, false, -32768, 32767, 6));
  const threshold_rule rules[] = {
      {threshold_kind::exact_colour, 0}, {threshold_kind::value, 40},
      {threshold_kind::otsu, 0},         {threshold_kind::percentile, 0},
      {threshold_kind::percentile, 37.5}, {threshold_kind::percentile, 100}};
  for (const samples& pic : pictures)
    for (const threshold_rule& rule : rules)
      for (const bool light : {false, true}) {
        // The alpha option goes along with the light side, so the two passes cover dark without it
        // and light with it, not the other two pairings.
        foreground_options o{.rule = rule,
                             .side = light ? foreground_side::light
                                           : foreground_side::dark,
                             .alpha = light};
        foreground_report whole;
        const std::string want = mask_of(pic, o, &whole);
        // One row is the thinnest band, 4 leaves a short last band for heights such as 29 or 31,
        // and 1000 exceeds every height here, so the picture comes as a single band.
        for (const int64_t band_rows : {1, 4, 1000}) {
          SCOPED_TRACE(std::string(sample_kind_name(pic.kind)) + " rule " +
                       std::to_string(static_cast<int>(rule.kind)) + " band " +
                       std::to_string(band_rows));
          // A fixed value or the exact colour needs nothing from the pixels beforehand. Otsu and
          // percentile depend on the whole picture, so the bands are gone through twice: once for
          // the tally, then for the decision.
          double t = rule.value;
          if (rule.kind == threshold_kind::otsu ||
              rule.kind == threshold_kind::percentile) {
            ASSERT_TRUE(tallied_kind(pic.kind));
            grey_tally greys;
            for (int64_t y = 0; y < pic.height; y += band_rows)
              greys.add(rows_of(pic, y, std::min(band_rows, pic.height - y)));
            t = greys.threshold(rule);
          }
          // One object decides all the bands of a picture, because its report has to cover them
          // together.
          foreground_bands bands(o, t);
          std::string got(want.size(), '?');
          // The mask has one byte per pixel, so a band starting at row y is written from y * width
          // on. The last band is cut to the rows that remain.
          for (int64_t y = 0; y < pic.height; y += band_rows)
            bands.decide(rows_of(pic, y, std::min(band_rows, pic.height - y)),
                         'F', '.',
                         reinterpret_cast<uint8_t*>(got.data()) + y * pic.width);
          EXPECT_EQ(got, want);
          const foreground_report& r = bands.report();
          EXPECT_EQ(r.threshold, whole.threshold);
          EXPECT_EQ(r.pixels, whole.pixels);
          EXPECT_EQ(r.foreground, whole.foreground);
          EXPECT_EQ(r.transparent_foreground, whole.transparent_foreground);
          // A colour that occurs in several bands must count once, so adding up separate counts
          // for the bands would not pass.
          EXPECT_EQ(r.colours, whole.colours);
        }
      }
}

// Integers of up to 16 bits take at most 65536 different values, few enough to count one by one;
// 32-bit integers and floating-point numbers take far more. The banding test above also requires
// u16 and i8 to be tallied.
TEST(Bands, OnlyNarrowIntegersAreTallied) {
  EXPECT_TRUE(tallied_kind(sample_kind::u8));
  EXPECT_TRUE(tallied_kind(sample_kind::i16));
  EXPECT_FALSE(tallied_kind(sample_kind::u32));
  EXPECT_FALSE(tallied_kind(sample_kind::i32));
  EXPECT_FALSE(tallied_kind(sample_kind::f32));
  EXPECT_FALSE(tallied_kind(sample_kind::f64));
}
