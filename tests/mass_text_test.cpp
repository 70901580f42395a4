// The tables of gridmere-mass: numbers that read back as the doubles
// computed, and the rows each table keeps.

#include "mass/mass_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

TEST(MassText, NumbersReadBackExactly) {
  for (const double v : {1.0, 0.1, 1.0 / 3, 1.584962500721156, -2.5e-300,
                         123456789012345678.0})
    EXPECT_EQ(std::strtod(exact_number(v).c_str(), nullptr), v);
  // NaN equals nothing, itself included, so its text is compared.
  EXPECT_EQ(exact_number(NAN), "nan");
  EXPECT_EQ(exact_number(-NAN), "nan");
  // -0.0 == 0 holds for doubles, so only the text shows that the sign is dropped.
  EXPECT_EQ(exact_number(-0.0), "0");
  EXPECT_EQ(exact_number(4), "4");
  EXPECT_EQ(exact_number(-INFINITY), "-inf");
}

TEST(MassText, TablesKeepTheirRows) {
  // The row with no centres is left out, and the mean, the last field given, is printed before the
  // count.
  EXPECT_EQ(sandbox_table_text({{1, 3, 1}, {2, 0, NAN}, {4, 2, 2.5}}),
            "side mass centres\n1 1 3\n4 2.5 2\n");
  // A radius row with mass 0 stays.
  EXPECT_EQ(radius_table_text({{1, 1}, {3, 0}}), "side mass\n1 1\n3 0\n");
  spectrum_row r;
  r.q = -0.5;
  // Only tau lacks an interval, so its three error columns alone read nan.
  r.tau = {.value = 1, .has_interval = false, .standard_error = NAN,
           .low = NAN, .high = NAN};
  r.dq = r.alpha = r.f = {.value = 2, .has_interval = true,
                          .standard_error = 0.25, .low = 1.5, .high = 2.5};
  EXPECT_EQ(spectrum_table_text({r}),
            "q tau dq alpha f tau_se tau_low tau_high dq_se dq_low dq_high "
            "alpha_se alpha_low alpha_high f_se f_low f_high\n"
            "-0.5 1 2 2 2 nan nan nan 0.25 1.5 2.5 0.25 1.5 2.5 0.25 1.5 "
            "2.5\n");
}

}  // namespace
