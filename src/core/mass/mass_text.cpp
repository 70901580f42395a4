/*
 * Turns result rows into text tables, a header line and then a line per row kept, built up in one
 * string. Doubles pass through exact_number, whole numbers through std::to_string.
 */
#include "mass/mass_text.h"

#include <charconv>
#include <cmath>

std::string exact_number(double value) {
  // std::to_chars may keep a NaN's sign, so NaNs get one spelling here.
  if (std::isnan(value))
    return "nan";
  // Negative zero compares equal to 0 and so loses its sign.
  if (value == 0)
    return "0";
  // The longest shortest form, such as -2.2250738585072014e-308, takes 24 characters, so the
  // buffer cannot run out. No terminator is written, hence the string's end at r.ptr.
  char text[32];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
  return std::string(text, r.ptr);
}

std::string sandbox_table_text(const std::vector<sandbox_row>& rows) {
  std::string out = "side mass centres\n";
  for (const sandbox_row& r : rows)
    if (r.centres) {
      out.append(std::to_string(r.side)).push_back(' ');
      out.append(exact_number(r.mass)).push_back(' ');
      out.append(std::to_string(r.centres)).push_back('\n');
    }
  return out;
}

std::string radius_table_text(const std::vector<radius_row>& rows) {
  std::string out = "side mass\n";
  for (const radius_row& r : rows) {
    out.append(std::to_string(r.side)).push_back(' ');
    out.append(std::to_string(r.mass)).push_back('\n');
  }
  return out;
}

std::string spectrum_table_text(const std::vector<spectrum_row>& rows) {
  std::string out =
      "q tau dq alpha f tau_se tau_low tau_high dq_se dq_low dq_high "
      "alpha_se alpha_low alpha_high f_se f_low f_high\n";
  for (const spectrum_row& r : rows) {
    // The order must match the header: five values first, then three interval fields for each
    // estimate.
    std::vector<double> fields = {r.q, r.tau.value, r.dq.value, r.alpha.value,
                                  r.f.value};
    for (const slope_estimate* e : {&r.tau, &r.dq, &r.alpha, &r.f})
      fields.insert(fields.end(), {e->standard_error, e->low, e->high});
    for (size_t k = 0; k < fields.size(); ++k) {
      if (k)
        out.push_back(' ');
      out.append(exact_number(fields[k]));
    }
    out.push_back('\n');
  }
  return out;
}
