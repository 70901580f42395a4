// Numbers as the programs print them.
#include "util/number_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(FormatNumber, PrintsAsPercentG) {
  // Six significant digits are kept, fewer than reading the double back would need.
  EXPECT_EQ(format_number(1.584962500721156), "1.58496");
  EXPECT_EQ(format_number(0.00001234), "1.234e-05");
  // NaN and zero lose their sign; infinity keeps it.
  EXPECT_EQ(format_number(NAN), "nan");
  EXPECT_EQ(format_number(-NAN), "nan");
  EXPECT_EQ(format_number(-0.0), "0");
  EXPECT_EQ(format_number(-INFINITY), "-inf");
}

}  // namespace
