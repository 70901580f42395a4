/*
 * Copies columns of numbers into numpy arrays and turns a vector of per-side rows into a dict of
 * such arrays, one row per index.
 */
#include "tables.h"

namespace py = pybind11;

py::array_t<int64_t> as_array(const std::vector<int64_t>& values) {
  // With no base object given, pybind11 copies the values, so table_dict's local vectors may die
  // on return.
  return py::array_t<int64_t>(static_cast<py::ssize_t>(values.size()),
                              values.data());
}

py::array_t<double> as_array(const std::vector<double>& values) {
  return py::array_t<double>(static_cast<py::ssize_t>(values.size()),
                             values.data());
}

py::dict table_dict(const std::vector<side_count>& table,
                    const grid_layout& layout,
                    const std::vector<double>* lacunarities) {
  std::vector<int64_t> side, count;
  std::vector<double> mean, sd;
  for (const side_count& c : table) {
    side.push_back(c.side);
    count.push_back(c.count);
    mean.push_back(c.mean);
    sd.push_back(c.sd);
  }
  py::dict d;
  d["side"] = as_array(side);
  d["count"] = as_array(count);
  // Without spread the keys are absent, not filled with zeros.
  if (has_spread(layout)) {
    d["mean"] = as_array(mean);
    d["sd"] = as_array(sd);
  }
  if (lacunarities)
    d["lacunarity"] = as_array(*lacunarities);
  return d;
}
