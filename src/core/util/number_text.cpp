/*
 * Settles NaN and zero before snprintf; the longest "%g" text, such as -1.23457e-308, fits the
 * buffer.
 */
#include "util/number_text.h"

#include <cmath>
#include <cstdio>

std::string format_number(double value) {
  if (std::isnan(value))
    return "nan";
  if (value == 0)
    value = 0;  // a negative zero prints as "0"
  char text[32];
  snprintf(text, sizeof text, "%g", value);
  return text;
}
