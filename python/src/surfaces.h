// The module's measures of grey pictures as surfaces, bound into the
// extension module beside the counts (surfaces.cpp says what each does).
#pragma once

#include <pybind11/pybind11.h>

// Adds surface_counts, surface_sides, variation and variogram_lags to the
// module.
void bind_surfaces(pybind11::module_& m);
