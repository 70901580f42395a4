// The module's measures of grey pictures as surfaces (surface/ of the
// core) for numpy: differential box counting as gridmere-count --surface
// counts, and the variogram and madogram. Bound by bind_surfaces, called
// from module.cpp. Arrays are 2-D (height, width), C-contiguous, of
// uint8, uint16, uint32, float32 or float64; the package converts others
// or refuses them.

#include "surfaces.h"

#include "tables.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <string>
#include <vector>

#include "grid/grid_count.h"
#include "surface/surface_count.h"
#include "surface/variogram.h"
#include "util/workers.h"

namespace py = pybind11;

surface_rule surface_rule_of(const std::string& method,
                             const py::object& levels) {
  surface_rule rule;
  std::string refusal = read_surface_method(method, &rule.method);
  if (!refusal.empty())
    throw py::value_error(refusal);
  if (py::isinstance<py::str>(levels)) {
    refusal = read_levels(levels.cast<std::string>(), &rule.levels);
    if (!refusal.empty())
      throw py::value_error(refusal);
  } else if (!levels.is_none()) {
    const double g = levels.cast<double>();
    if (!(g > 0) || !std::isfinite(g))
      throw py::value_error("levels must be 'auto' or a number above 0");
    rule.levels = {.automatic = false, .value = g};
  }
  return rule;
}

namespace {

// Calls f(grey_view<T>) with the array's samples, T its dtype's type.
template <class F>
auto with_view(const py::array& a, F&& f) {
  if (a.ndim() != 2)
    throw py::value_error("array must be 2-D, not " +
                          std::to_string(a.ndim()) + "-D");
  if (!(a.flags() & py::array::c_style))
    throw py::type_error("array must be C-contiguous");
  if (a.shape(0) == 0 || a.shape(1) == 0)
    throw py::value_error("array is empty");
  const int64_t h = a.shape(0), w = a.shape(1);
  const py::dtype d = a.dtype();
  const void* p = a.data();
  if (d.is(py::dtype::of<uint8_t>()))
    return f(grey_view<uint8_t>{static_cast<const uint8_t*>(p), w, h});
  if (d.is(py::dtype::of<uint16_t>()))
    return f(grey_view<uint16_t>{static_cast<const uint16_t*>(p), w, h});
  if (d.is(py::dtype::of<uint32_t>()))
    return f(grey_view<uint32_t>{static_cast<const uint32_t*>(p), w, h});
  if (d.is(py::dtype::of<float>()))
    return f(grey_view<float>{static_cast<const float*>(p), w, h});
  if (d.is(py::dtype::of<double>()))
    return f(grey_view<double>{static_cast<const double*>(p), w, h});
  throw py::type_error(
      "array must hold uint8, uint16, uint32, float32 or float64 samples");
}

void check_workers(int32_t workers) {
  if (workers < 0 || workers > max_threads)
    throw py::value_error("workers must be 0 to " +
                          std::to_string(max_threads));
}

// gridmere-count --surface's table as a dict keyed by its header. levels
// is None (the samples' range), "auto" or a number above 0.
py::dict count_surface(const py::array& array, const std::string& method,
                        const py::object& levels,
                        const std::vector<int64_t>& sides,
                        const grid_layout& layout, int32_t workers) {
  const surface_rule rule = surface_rule_of(method, levels);
  std::string refusal;
  for (int64_t s : sides)
    if (s < 1 || s > max_grid_side)
      throw py::value_error("side " + std::to_string(s) + " is not 1 to " +
                            std::to_string(max_grid_side));
  check_workers(workers);
  std::vector<side_count> table;
  with_view(array, [&](auto view) {
    py::gil_scoped_release release;
    refusal = surface_counts(view, sides, layout, rule,
                             workers ? workers : usable_processors(), &table);
  });
  if (!refusal.empty())
    throw py::value_error(refusal);
  return table_dict(table, layout);
}

// The variation at each lag as a dict: lag, variation.
py::dict measure_variation(const py::array& array, const std::vector<int64_t>& lags,
                   int32_t p, int32_t workers) {
  if (p != 1 && p != 2)
    throw py::value_error("p must be 1 or 2");
  for (int64_t lag : lags)
    if (lag < 1)
      throw py::value_error("lag " + std::to_string(lag) +
                            " is not a positive integer");
  check_workers(workers);
  std::vector<lag_variation> rows;
  std::string refusal;
  with_view(array, [&](auto view) {
    py::gil_scoped_release release;
    refusal = variation_at_lags(view, lags, p,
                                workers ? workers : usable_processors(), &rows);
  });
  if (!refusal.empty())
    throw py::value_error(refusal);
  std::vector<int64_t> lag;
  std::vector<double> v;
  for (const lag_variation& r : rows) {
    lag.push_back(r.lag);
    v.push_back(r.variation);
  }
  py::dict d;
  d["lag"] = as_array(lag);
  d["variation"] = as_array(v);
  return d;
}

}  // namespace

void bind_surfaces(py::module_& m) {
  m.def("surface_counts", &count_surface, py::arg("array"),
        py::arg("method"), py::arg("levels"), py::arg("sides"),
        py::arg("grid"), py::arg("workers"));
  m.def("surface_sides", &surface_sides, py::arg("extent"));
  m.def("variation", &measure_variation, py::arg("array"), py::arg("lags"),
        py::arg("p"), py::arg("workers"));
  m.def("variogram_lags", &variogram_lags, py::arg("extent"));
}
