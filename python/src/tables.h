// The module's tables as Python sees them: numpy arrays of the core's
// columns, and gridmere-count's table as a dict keyed by its header.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "grid/grid_count.h"

// A new array holding a copy of values.
pybind11::array_t<int64_t> as_array(const std::vector<int64_t>& values);
pybind11::array_t<double> as_array(const std::vector<double>& values);

// The table's columns as grid_counts gives them: side and count, mean and
// sd for a layout of many origins, and lacunarity where lacunarities is
// given.
pybind11::dict table_dict(const std::vector<side_count>& table,
                          const grid_layout& layout,
                          const std::vector<double>* lacunarities = nullptr);
