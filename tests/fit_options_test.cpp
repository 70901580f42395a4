// gridmere-fit's command line scanned into its settings, and its usage.
#include "fit_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "levels/dimension.h"

namespace {

// Holds a command line as main would receive it. argv points into the strings of text, so the
// object must outlive any use of those pointers, and a copy would still point at the original's
// strings.
struct words {
  std::vector<std::string> text;
  std::vector<char*> argv;
  explicit words(std::vector<std::string> w) : text(std::move(w)) {
    // Taken by reference, since data() of a loop copy would dangle once the loop moved on.
    for (std::string& s : text)
      argv.push_back(s.data());
    // The closing null that main's argv has too; argc() counts text and so leaves it out.
    argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(text.size()); }
};

TEST(ScanFitWords, DefaultsAreGridmeresRadii) {
  words w({"gridmere-fit"});
  fit_settings s;
  const fit_scan_result r = scan_fit_words(&s, w.argc(), w.argv.data());
  EXPECT_EQ(r.ending, fit_scan_ending::done);
  // Equal to argc here, which means that no table was named.
  EXPECT_EQ(r.first_table, 1);
  EXPECT_EQ(s.start_radius, default_start_radius);
  EXPECT_EQ(s.end_radius, default_end_radius);
  // One sum checks six flags: with none of them negative, it is 0 only if each is 0.
  EXPECT_EQ(
      s.auto_range + s.csv + s.no_header + s.help + s.bad_option + s.version,
      0);
}

TEST(ScanFitWords, OptionsAndTablesInAnyOrder) {
  words w({"gridmere-fit", "a.txt", "-r", "2", "--end-radius=5x", "--auto",
           "-c", "--no-header", "--label", "L", "--svg=p.svg", "b.txt"});
  fit_settings s;
  const fit_scan_result r = scan_fit_words(&s, w.argc(), w.argv.data());
  ASSERT_EQ(r.ending, fit_scan_ending::done);
  EXPECT_EQ(s.start_radius, 2);
  EXPECT_EQ(s.end_radius, 5);  // read as atoi reads it
  EXPECT_EQ(s.auto_range, 1);
  EXPECT_EQ(s.csv, 1);
  EXPECT_EQ(s.no_header, 1);
  EXPECT_STREQ(s.label, "L");
  EXPECT_STREQ(s.svg, "p.svg");
  // The scan reorders argv itself: a.txt, given as word 1 of 12, is expected at index 10, with
  // b.txt still after it. Asserted, because the next lines index argv with it.
  ASSERT_EQ(r.first_table, w.argc() - 2);
  EXPECT_STREQ(w.argv[r.first_table], "a.txt");
  EXPECT_STREQ(w.argv[r.first_table + 1], "b.txt");
}

TEST(ScanFitWords, RadiiOrderIsCheckedAfterEveryOption) {
  words w({"gridmere-fit", "-R", "1", "-r", "0"});
  fit_settings s;
  EXPECT_EQ(scan_fit_words(&s, w.argc(), w.argv.data()).ending,
            fit_scan_ending::done);
  // Only the start radius is given, so 3 is held against the default end radius, and asking for
  // help does not spare the refusal.
  words bad({"gridmere-fit", "-r", "3", "--help"});
  fit_settings t;
  EXPECT_EQ(scan_fit_words(&t, bad.argc(), bad.argv.data()).ending,
            fit_scan_ending::radii_order);
}

TEST(ScanFitWords, UnknownOptionAsksForHelp) {
  words w({"gridmere-fit", "--bogus"});
  fit_settings s;
  scan_fit_words(&s, w.argc(), w.argv.data());
  EXPECT_EQ(s.help, 1);
  EXPECT_EQ(s.bad_option, 1);
}

TEST(ScanFitWords, HelpIsNoRefusedOption) {
  // The last is a shortened --help. Unlike the unknown option above, these set help while leaving
  // bad_option at 0.
  for (const char* help : {"-?", "--help", "--he"}) {
    words w({"gridmere-fit", help});
    fit_settings s;
    scan_fit_words(&s, w.argc(), w.argv.data());
    EXPECT_EQ(s.help, 1) << help;
    EXPECT_EQ(s.bad_option, 0) << help;
  }
}

TEST(FitUsageText, NamesTheProgramAndEveryOption) {
  const std::string usage = fit_usage_text("gridmere-fit");
  // Searching backwards from position 0 can match only at the very start, so this checks how the
  // text begins.
  EXPECT_EQ(usage.rfind("usage: gridmere-fit [options] [table ...]\n", 0), 0u);
  for (const char* option : {"--help", "--version", "--start-radius",
                             "--end-radius", "--auto", "--csv", "--no-header",
                             "--label", "--svg"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

TEST(ScanFitWords, SideLimitsArePositiveAndInOrder) {
  words w({"gridmere-fit", "--min-side", "16", "-M512", "t.txt"});
  fit_settings s;
  const fit_scan_result r = scan_fit_words(&s, w.argc(), w.argv.data());
  EXPECT_EQ(r.ending, fit_scan_ending::done);
  EXPECT_EQ(s.min_side, 16);
  EXPECT_EQ(s.max_side, 512);
  // Stricter than the radii, where 5x passes as 5. The word -4 is taken as the value of -m, not as
  // an option of its own.
  for (const char* bad : {"0", "-4", "x", "1.5", "+3", ""}) {
    words b({"gridmere-fit", "-m", bad});
    fit_settings t;
    const fit_scan_result e = scan_fit_words(&t, b.argc(), b.argv.data());
    EXPECT_EQ(e.ending, fit_scan_ending::bad_side) << bad;
    EXPECT_EQ(e.message, "bad side '" + std::string(bad) +
                             "': a positive integer is needed");
  }
  // Equal limits are refused too.
  words order({"gridmere-fit", "-m", "64", "-M", "64"});
  fit_settings o;
  const fit_scan_result e = scan_fit_words(&o, order.argc(), order.argv.data());
  EXPECT_EQ(e.ending, fit_scan_ending::sides_order);
  EXPECT_EQ(e.message, "minimum side must be less than maximum side");
}

// The options module owns every message of a refused command line; the
// driver only prints it.
TEST(ScanFitWords, EveryRefusalComesWithItsMessage) {
  // Both pairs are out of order, and the radii are the ones reported.
  words radii({"gridmere-fit", "-r", "3", "-R", "3", "-m", "4", "-M", "2"});
  fit_settings r;
  const fit_scan_result e = scan_fit_words(&r, radii.argc(), radii.argv.data());
  EXPECT_EQ(e.ending, fit_scan_ending::radii_order);
  EXPECT_EQ(e.message, "start radius must be less than end radius");
  words good({"gridmere-fit", "a.txt"});
  fit_settings g;
  EXPECT_EQ(scan_fit_words(&g, good.argc(), good.argv.data()).message, "");
  EXPECT_EQ(fit_settings_refusal(g, 2), "");
  g.label = "leaf";
  EXPECT_EQ(fit_settings_refusal(g, 1), "");
  EXPECT_EQ(fit_settings_refusal(g, 2),
            "--label names one table, but 2 are given");
  // Cleared so that only the plot can be what is refused for 3 tables.
  g.label = nullptr;
  g.svg = "p.svg";
  EXPECT_EQ(fit_settings_refusal(g, 3), "--svg plots one table, but 3 are given");
}

TEST(ReadSideLimit, APositiveWholeNumberOrItsRefusal) {
  int64_t side = 7;
  EXPECT_EQ(read_side_limit("9223372036854775807", &side), "");
  EXPECT_EQ(side, INT64_MAX);
  // Zero, one more than INT64_MAX, and a 4 followed by a null character, which a reader stopping
  // at the null would accept as 4.
  for (const std::string& bad : {std::string("0"), std::string("9223372036854775808"),
                                 std::string("4\0", 2)}) {
    side = 7;
    EXPECT_EQ(read_side_limit(bad, &side),
              "bad side '" + bad + "': a positive integer is needed");
    // A refused text leaves the caller's value as it was.
    EXPECT_EQ(side, 7);
  }
  EXPECT_EQ(side_limits_refusal(0, 0), "");
  // A limit of 0 counts as not set, so 5 and 0 pass although 5 is not less than 0.
  EXPECT_EQ(side_limits_refusal(5, 0), "");
  EXPECT_EQ(side_limits_refusal(0, 5), "");
  EXPECT_EQ(side_limits_refusal(4, 5), "");
  EXPECT_EQ(side_limits_refusal(5, 5),
            "minimum side must be less than maximum side");
}

}  // namespace
