/*
 * Puts the outcome of a foreground decision into words. foreground_notes takes the report made by
 * the pass over the samples and never looks at the samples themselves, only at their kind, which
 * picks the number format. Nothing is printed here: the caller gets strings without newlines.
 */
#include "foreground/foreground_notes.h"

#include <cmath>
#include <cstdio>

std::string threshold_text(double t, sample_kind kind) {
  char text[64];
  // Below 2 to the 53rd a double holds every whole number exactly, so "%.0f" loses no digit of
  // one. For floating samples 9 significant digits bring back the same float and 17 the same
  // double.
  if (!is_float(kind) && std::fabs(t) < 9007199254740992.0)
    snprintf(text, sizeof text, "%.0f", t);
  else
    snprintf(text, sizeof text, kind == sample_kind::f32 ? "%.9g" : "%.17g", t);
  return text;
}

std::string threshold_rule_text(const threshold_rule& rule) {
  if (rule.kind == threshold_kind::otsu)
    return "otsu";
  if (rule.kind == threshold_kind::percentile) {
    char text[64];
    snprintf(text, sizeof text, "percentile:%g", rule.value);
    return text;
  }
  // The exact-colour kind would end here too, so foreground_notes asks for this name only under a
  // threshold rule.
  return "given";
}

std::vector<std::string> foreground_notes(const foreground_options& options,
                                          const samples& pic,
                                          const foreground_report& r) {
  std::vector<std::string> lines;
  const bool exact = options.rule.kind == threshold_kind::exact_colour;
  if (!exact) {
    const std::string t = threshold_text(r.threshold, pic.kind);
    lines.push_back("threshold " + t + " (" + threshold_rule_text(options.rule) +
                    "): the foreground is grey " +
                    (options.side == foreground_side::dark ? "<= " : "> ") + t);
  }
  if (r.foreground == 0) {
    lines.push_back("warning: there is no foreground");
  } else if (r.nearly_all()) {
    char share[32];
    // The share is cut to a tenth, not rounded, so a picture with some background left never reads
    // as 100.0: 9999 of 10000 pixels give 999.9, floored to 999, printed as 99.9.
    snprintf(share, sizeof share, "%.1f",
             std::floor(1000.0 * static_cast<double>(r.foreground) /
                        static_cast<double>(r.pixels)) / 10);
    lines.push_back(std::string("warning: the foreground covers ") + share +
                    " % of the picture: is the background colour (-m), the "
                    "threshold (-t) or the side (--foreground) right?");
  }
  if (r.transparent_foreground > 0)
    lines.push_back("warning: " + std::to_string(r.transparent_foreground) +
                    " fully transparent pixels were counted as foreground "
                    "(-a makes them background)");
  if (exact && r.many_colours())
    lines.push_back(
        "warning: the picture has many colours, and every pixel not exactly "
        "the background colour is foreground: for a photo or a micrograph, "
        "-t otsu thresholds its grey");
  return lines;
}

std::string pages_note(const char* path, const samples& pic, bool all_pages) {
  if (all_pages || pic.file_pages <= 1)
    return "";
  return "warning: " + std::string(path) + " has " +
         std::to_string(pic.file_pages) +
         " pages: the first is measured (--stack measures them as one volume)";
}
