// The tables gridmere-mass prints, which gridmere-fit reads (count_table.h).
//
//   side mass centres               the sandbox
//   side mass                       mass-radius
//   q tau dq alpha f tau_se tau_low tau_high dq_se dq_low dq_high
//     alpha_se alpha_low alpha_high f_se f_low f_high   the spectrum
//
// One line per side, or per q, fields parted by single spaces, newline
// after every line. Whole numbers print in decimal; every other number as
// exact_number prints it, so that reading a line back gives the very
// doubles the program computed.
#pragma once

#include <string>
#include <vector>

#include "mass/mass_radius.h"
#include "mass/sandbox.h"
#include "mass/multifractal.h"

// The shortest decimal that reads back as value ("%.17g" would do, with
// more digits); "nan" for any NaN, "inf" and "-inf", and "0" for -0.
std::string exact_number(double value);

// The sandbox's table; sides without centres are left out, having no
// mean.
std::string sandbox_table_text(const std::vector<sandbox_row>& rows);

// The mass-radius table.
std::string radius_table_text(const std::vector<radius_row>& rows);

// The spectrum's table; an interval without degrees of freedom prints nan.
std::string spectrum_table_text(const std::vector<spectrum_row>& rows);
