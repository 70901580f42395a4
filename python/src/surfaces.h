// The module's measures of grey pictures as surfaces, bound into the
// extension module beside the counts (surfaces.cpp says what each does).
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "surface/surface_count.h"

// The rule of gridmere-count --surface METHOD --levels LEVELS: levels is
// None (the samples' range), "auto" or a number above 0. Raises
// ValueError with gridmere-count's messages.
surface_rule surface_rule_of(const std::string& method,
                             const pybind11::object& levels);

// Adds surface_counts, surface_sides, variation and variogram_lags to the
// module.
void bind_surfaces(pybind11::module_& m);
