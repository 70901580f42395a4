// A log-log plot of a table and its fit, as an SVG document.
#pragma once

#include <string>

#include "count_table.h"
#include "least_squares.h"

// A log-log plot of the table as an SVG document: the points (filled
// inside the range), the fitted line over the range, labelled axes of box
// side and count, and a legend with the dimension and r^2.
std::string svg_plot(const fit_table& table, const fit_result& fit);
