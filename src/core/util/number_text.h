// How the family prints a number that is not a whole count: printf's "%g"
// (six significant digits), except that any NaN is "nan" and a negative
// zero is "0", so that the bytes do not depend on the sign of a NaN or of a
// zero.
#pragma once

#include <string>

std::string format_number(double value);
