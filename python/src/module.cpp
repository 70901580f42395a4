// gridmere._gridmere: the core's stages for numpy arrays, behind the Python
// package gridmere (python/gridmere/__init__.py), which checks and converts
// what the caller passes and documents the functions.
//
// Every function here checks its arguments again, so that nothing reaches a
// core function that would stop the process: the core's assertions guard
// invariants, and fail() ends a program, never a caller of this module. The
// core's work runs with the GIL released; std::bad_alloc becomes MemoryError
// and std::invalid_argument ValueError, by pybind11's translation.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "util/arguments.h"
#include "count_table.h"
#include "levels/dimension.h"
#include "util/image.h"
#include "grid/lacunarity.h"
#include "least_squares.h"
#include "levels/mask.h"
#include "png/png_io.h"
#include "grid/side_series.h"
#include "table_fit.h"
#include "volume/volume.h"
#include "volume/volume_grid.h"
#include "volume/volume_lacunarity.h"
#include "util/workers.h"

namespace py = pybind11;

namespace {

// The bytes of a mask as the core reads them: a C-contiguous array of one
// byte per element (bool, uint8 or int8), 2-D (height, width) or 3-D
// (depth, height, width), no extent 0. The array keeps its bytes alive as
// long as the caller holds it.
byte_volume volume_of(const py::array& mask) {
  const py::ssize_t ndim = mask.ndim();
  if (ndim != 2 && ndim != 3)
    throw py::value_error("mask must be 2-D or 3-D, not " +
                          std::to_string(ndim) + "-D");
  const char kind = mask.dtype().kind();
  if ((kind != 'b' && kind != 'u' && kind != 'i') || mask.itemsize() != 1)
    throw py::type_error("mask must hold one byte per element");
  if (!(mask.flags() & py::array::c_style))
    throw py::type_error("mask must be C-contiguous");
  for (py::ssize_t k = 0; k < ndim; ++k)
    if (mask.shape(k) == 0)
      throw py::value_error("mask is empty");
  const int64_t depth = ndim == 3 ? mask.shape(0) : 1;
  return {static_cast<const uint8_t*>(mask.data()), mask.shape(ndim - 1),
          mask.shape(ndim - 2), depth};
}

py::array_t<int64_t> as_array(const std::vector<int64_t>& values) {
  return py::array_t<int64_t>(static_cast<py::ssize_t>(values.size()),
                              values.data());
}

py::array_t<double> as_array(const std::vector<double>& values) {
  return py::array_t<double>(static_cast<py::ssize_t>(values.size()),
                             values.data());
}

py::array_t<int64_t> counts(const py::array& mask) {
  const byte_volume volume = volume_of(mask);
  std::vector<int64_t> result;
  {
    py::gil_scoped_release release;
    result = volume_counts(volume);
  }
  return as_array(result);
}

// The layout named by kind ("corner", "shape", "all", "lattice") and K.
grid_layout layout_of(const std::string& kind, int64_t lattice) {
  if (lattice < 1)
    throw py::value_error("lattice must be at least 1");
  if (kind == "corner")
    return {grid_kind::corner, 1};
  if (kind == "shape")
    return {grid_kind::shape, 1};
  if (kind == "all")
    return {grid_kind::all, 1};
  if (kind == "lattice")
    return {grid_kind::lattice, lattice};
  throw py::value_error("unknown grid '" + kind + "'");
}

// The columns of gridmere-count's table for the sides, ascending. A
// picture is counted as gridmere-count counts it, on up to workers threads
// (0: one per usable processor); a volume on one.
py::dict grid_counts(const py::array& mask, const std::vector<int64_t>& sides,
                     const std::string& kind, int64_t lattice,
                     bool with_lacunarity, int32_t workers) {
  const byte_volume volume = volume_of(mask);
  const grid_layout layout = layout_of(kind, lattice);
  for (size_t k = 0; k < sides.size(); ++k) {
    if (sides[k] < 1 || sides[k] > max_grid_side)
      throw py::value_error("side " + std::to_string(sides[k]) +
                            " is not 1 to " + std::to_string(max_grid_side));
    if (k && sides[k] <= sides[k - 1])
      throw py::value_error("sides must be ascending, without repeats");
  }
  if (workers < 0 || workers > max_threads)
    throw py::value_error("workers must be 0 to " +
                          std::to_string(max_threads));
  std::vector<side_count> table;
  std::vector<double> lacunarities;
  {
    py::gil_scoped_release release;
    const int32_t threads = workers ? workers : usable_processors();
    if (mask.ndim() == 2) {
      const foreground_bits bits =
          pack_nonzero(volume.bytes, volume.width, volume.height);
      table = count_sides(bits, sides, layout, threads);
      if (with_lacunarity)
        lacunarities = lacunarity(bits, sides, threads);
    } else {
      table = count_volume_sides(volume, sides, layout);
      if (with_lacunarity)
        lacunarities = volume_lacunarity(volume, sides);
    }
  }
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
  if (has_spread(layout)) {
    d["mean"] = as_array(mean);
    d["sd"] = as_array(sd);
  }
  if (with_lacunarity)
    d["lacunarity"] = as_array(lacunarities);
  return d;
}

// gridmere-count's sides when none are named (factor 0: the powers of
// two) or a geometric series of factor, for a largest extent.
std::vector<int64_t> side_series(int64_t extent, double factor) {
  if (extent < 1)
    throw py::value_error("extent must be at least 1");
  if (factor == 0)
    return power_of_two_sides(extent);
  if (!(factor > 1 && std::isfinite(factor)))
    throw py::value_error("factor must be a number above 1");
  return geometric_sides(factor, extent);
}

// A radius as the caller gave it: any Python integer, and its text for
// messages. A value beyond 32 bits never fits any levels.
struct radius {
  bool in_range;  // fits 32 bits
  int32_t value;  // clamped to 32 bits: a radius beyond reaches no further
  std::string text;
};

radius radius_of(const py::int_& given) {
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(given.ptr(), &overflow);
  if (v == -1 && PyErr_Occurred())
    throw py::error_already_set();
  constexpr long long low = std::numeric_limits<int32_t>::min(),
                      high = std::numeric_limits<int32_t>::max();
  const long long value = overflow < 0 ? low
                          : overflow > 0 ? high
                                         : std::clamp(v, low, high);
  return {overflow == 0 && v == value, static_cast<int32_t>(value),
          py::str(given.ptr()).cast<std::string>()};
}

// Whether start lies below end, for radii of any size.
bool in_order(const py::int_& start, const py::int_& end) {
  return PyObject_RichCompareBool(start.ptr(), end.ptr(), Py_LT) == 1;
}

// radii_fit, and gridmere's message when it refuses; what is "picture",
// "volume" or "table".
void check_radii(const radius& start, const radius& end, size_t levels,
                 const std::string& what) {
  if (start.in_range && end.in_range &&
      radii_fit(start.value, end.value, static_cast<int32_t>(levels)))
    return;
  throw py::value_error("radii " + start.text + " to " + end.text +
                        " do not fit levels 0 to " +
                        std::to_string(levels - 1) + " of this " + what);
}

void check_order(const py::int_& start, const py::int_& end) {
  if (!in_order(start, end))
    throw py::value_error("start radius must be less than end radius");
}

double dimension(const std::vector<int64_t>& level_counts,
                 const py::int_& start, const py::int_& end,
                 const std::string& what) {
  check_order(start, end);
  if (level_counts.empty() || level_counts.size() > 64)
    throw py::value_error("counts must have 1 to 64 levels");
  const radius s = radius_of(start), e = radius_of(end);
  check_radii(s, e, level_counts.size(), what);
  return dimension_of_counts(level_counts, s.value, e.value);
}

// The rules gridmere-fit holds a table of levels to, with its messages.
void check_level_table(const std::vector<int64_t>& table) {
  if (table.size() < 2)
    throw py::value_error("fewer than two levels");
  if (table.size() > static_cast<size_t>(max_table_levels))
    throw py::value_error("more than " + std::to_string(max_table_levels) +
                          " levels");
  for (size_t k = 0; k < table.size(); ++k)
    if (table[k] < 0)
      throw py::value_error("negative count " + std::to_string(table[k]) +
                            " at level " + std::to_string(k));
}

// The rules gridmere-fit holds a table of sides to, with its messages.
void check_side_table(const std::vector<int64_t>& table,
                      const std::vector<int64_t>& sides) {
  if (sides.size() != table.size())
    throw py::value_error("side and count differ in length");
  if (table.size() < 2)
    throw py::value_error("fewer than two sides");
  if (table.size() > static_cast<size_t>(max_table_sides))
    throw py::value_error("more than " + std::to_string(max_table_sides) +
                          " sides");
  for (size_t k = 0; k < table.size(); ++k) {
    if (sides[k] < 1)
      throw py::value_error("side " + std::to_string(sides[k]) +
                            " is not a positive integer");
    if (k && sides[k] <= sides[k - 1])
      throw py::value_error("side " + std::to_string(sides[k]) +
                            " after side " + std::to_string(sides[k - 1]) +
                            ": sides must ascend");
    if (table[k] < 0)
      throw py::value_error("negative count " + std::to_string(table[k]) +
                            " at side " + std::to_string(sides[k]));
  }
}

py::dict fit_fields(const fit_result& fit, const std::vector<double>& slopes) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  py::dict d;
  d["start"] = fit.range.start_radius;
  d["end"] = fit.range.end_radius;
  d["points"] = fit.points;
  d["dimension"] = fit.dimension;
  d["intercept"] = fit.intercept;
  d["r_squared"] = fit.r_squared;
  d["standard_error"] = fit.has_interval ? fit.standard_error : none;
  d["t"] = fit.has_interval ? fit.t : none;
  d["low"] = fit.has_interval ? fit.low : none;
  d["high"] = fit.has_interval ? fit.high : none;
  d["local_slopes"] = as_array(slopes);
  return d;
}

// gridmere-fit's fit of a table, of levels when sides is empty, otherwise
// of those sides: over start to end or, with automatic, over the range
// --auto chooses, within min_side to max_side when either is set (0:
// none). The range fitted is given as rows of the table.
py::dict fit_of(const std::vector<int64_t>& table,
                const std::vector<int64_t>& sides, const py::int_& start,
                const py::int_& end, bool automatic, int64_t min_side,
                int64_t max_side) {
  fit_table t;
  t.counts = table;
  t.sides = sides;
  if (sides.empty())
    check_level_table(table);
  else
    check_side_table(table, sides);
  if (min_side < 0 || max_side < 0)
    throw py::value_error("a side limit must be a positive integer");
  if (min_side && max_side && !(min_side < max_side))
    throw py::value_error("minimum side must be less than maximum side");
  if (!automatic)
    check_order(start, end);
  const radius s = radius_of(start), e = radius_of(end);
  const bool limited = min_side || max_side;
  if (sides.empty() && !automatic && !limited)
    check_radii(s, e, table.size(), "table");
  const table_fit_request request{s.value, e.value,
                                  automatic, min_side, max_side};
  fit_result fit;
  const table_fit_refusal refusal = fit_rows(t, request, &fit);
  if (refusal != table_fit_refusal::none)
    throw py::value_error(table_fit_refusal_text(t, request, refusal));
  return fit_fields(fit, local_slopes(log2_counts(table), log2_sides(t)));
}

// Reads a background colour as gridmere's --mask-colour does, or refuses it
// with gridmere's message.
void check_colour(const std::string& text, uint8_t colour[3]) {
  if (text.find('\0') == std::string::npos &&
      parse_colour(colour, text.c_str(), 0))
    return;
  // Set from a Python str, which keeps any null byte of the text.
  const py::str message("bad colour: '" + text + "'");
  PyErr_SetObject(PyExc_ValueError, message.ptr());
  throw py::error_already_set();
}

// The foreground of the PNG at path as gridmere sees it, as a bool array of
// shape (height, width); None when the file cannot be read as a PNG.
py::object read_mask(const std::string& path, const std::string& background,
                     bool edge) {
  uint8_t colour[3];
  check_colour(background, colour);
  if (path.find('\0') != std::string::npos)
    throw py::value_error("path holds a null byte");
  image_ptr mask;
  {
    py::gil_scoped_release release;
    // As gridmere reads it: the mask made from each row as it is decoded.
    mask = read_png_masked(path.c_str(), colour, nullptr);
    if (mask && edge)
      mask = detect_edges(mask.get());
  }
  if (!mask)
    return py::none();
  py::array_t<bool> out({mask->height, mask->width});
  uint8_t* dst = reinterpret_cast<uint8_t*>(out.mutable_data());
  {
    py::gil_scoped_release release;
    const uint8_t* src = mask->pixels;
    const int64_t n = mask->width * mask->height;
    for (int64_t i = 0; i < n; ++i)
      dst[i] = src[i] == 0;
  }
  return out;
}

}  // namespace

PYBIND11_MODULE(_gridmere, m) {
  m.doc() = "The C++ core of gridmere; use the package gridmere instead.";
  m.attr("max_grid_side") = max_grid_side;
  m.attr("max_threads") = max_threads;
  m.def("counts", &counts, py::arg("mask"));
  m.def("grid_counts", &grid_counts, py::arg("mask"), py::arg("sides"),
        py::arg("kind"), py::arg("lattice"), py::arg("lacunarity"),
        py::arg("workers"));
  m.def("side_series", &side_series, py::arg("extent"), py::arg("factor"));
  m.def("dimension", &dimension, py::arg("counts"), py::arg("start"),
        py::arg("end"), py::arg("what"));
  m.def("fit", &fit_of, py::arg("counts"), py::arg("sides"),
        py::arg("start"), py::arg("end"), py::arg("automatic"),
        py::arg("min_side"), py::arg("max_side"));
  m.def(
      "check_colour",
      [](const std::string& text) {
        uint8_t colour[3];
        check_colour(text, colour);
      },
      py::arg("text"));
  m.def("read_mask", &read_mask, py::arg("path"), py::arg("background"),
        py::arg("edge"));
}
