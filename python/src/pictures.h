// The module's readers of pictures and foreground rules, bound into the
// extension module beside the counts (pictures.cpp says what each does).
#pragma once

#include <pybind11/pybind11.h>

// Adds read_samples, decide, outline, light_side and memory_ceiling to
// the module.
void bind_pictures(pybind11::module_& m);
