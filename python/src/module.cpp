// gridmere._gridmere: the core's stages for numpy arrays, behind the Python
// package gridmere (python/gridmere/__init__.py), which checks and converts
// what the caller passes and documents the functions.
//
// The rules of the programs' words (sides, grids, thread counts, radii,
// colours, side limits, the tables gridmere-fit takes) are the core's own,
// bound here with their messages, so that the module refuses what the
// programs refuse in the same words. Every function here checks its
// arguments again, so that nothing reaches a core function that would stop
// the process: the core's assertions guard invariants, and fail() ends a
// program, never a caller of this module. The core's work runs with the
// GIL released; std::bad_alloc becomes MemoryError and
// std::invalid_argument ValueError, by pybind11's translation.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/arguments.h"
#include "batch_run.h"
#include "count_table.h"
#include "fit_options.h"
#include "fit_warning.h"
#include "grid/count_words.h"
#include "levels/dimension.h"
#include "util/image.h"
#include "util/interrupt.h"
#include "util/memory.h"
#include "grid/lacunarity.h"
#include "least_squares.h"
#include "levels/mask.h"
#include "mass/box_masses.h"
#include "mass/mass_radius.h"
#include "mass/sandbox.h"
#include "mass/multifractal.h"
#include "mass/summed_table.h"
#include "objects/object_counts.h"
#include "objects/object_labels.h"
#include "objects/object_rows.h"
#include "picture_objects.h"
#include "picture_row.h"
#include "png/png_io.h"
#include "report.h"
#include "table_fit.h"
#include "volume/volume.h"
#include "volume/volume_grid.h"
#include "volume/volume_lacunarity.h"
#include "util/number_text.h"
#include "util/workers.h"
#include "pictures.h"
#include "tables.h"
#include "surfaces.h"
#include "tiles/partial_format.h"
#include "tiles/partial_merge.h"
#include "tiles/tile_masses.h"
#include "tiles/tile_counts.h"

namespace py = pybind11;

namespace {

// The bytes of a str as the core reads words: UTF-8, with any lone
// surrogate passed through, so that every str has its words and its
// message gives the str back.
std::string words_of(const py::str& text) {
  const py::object bytes = py::reinterpret_steal<py::object>(
      PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogatepass"));
  if (!bytes)
    throw py::error_already_set();
  return bytes.cast<std::string>();
}

// Refuses a thread count the core does not take (0: one per processor).
void check_workers(int32_t workers) {
  if (workers < 0 || workers > max_threads)
    throw py::value_error("workers must be 0 to " +
                          std::to_string(max_threads));
}

// Raises ValueError with a refusal of the core, the words it quotes (NUL
// bytes and surrogates included) as the caller gave them.
[[noreturn]] void refuse(const std::string& message) {
  const py::object text = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeUTF8(message.data(),
                           static_cast<py::ssize_t>(message.size()),
                           "surrogatepass"));
  if (!text)
    throw py::error_already_set();
  PyErr_SetObject(PyExc_ValueError, text.ptr());
  throw py::error_already_set();
}

void refuse_unless_empty(const std::string& refusal) {
  if (!refusal.empty())
    refuse(refusal);
}

// A str of bytes the core made from words_of's (names with lone
// surrogates included), given back as the caller's str.
py::str str_of(const std::string& bytes) {
  const py::object text = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeUTF8(bytes.data(), static_cast<py::ssize_t>(bytes.size()),
                           "surrogatepass"));
  if (!text)
    throw py::error_already_set();
  return py::reinterpret_borrow<py::str>(text);
}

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

py::array_t<int64_t> counts(const py::array& mask) {
  const byte_volume volume = volume_of(mask);
  std::vector<int64_t> result;
  {
    py::gil_scoped_release release;
    result = volume_counts(volume);
  }
  return as_array(result);
}

// The layout of the grid that text names, as gridmere-count's --grid.
grid_layout read_grid_words(const py::str& text) {
  grid_layout layout;
  refuse_unless_empty(read_grid(words_of(text), &layout));
  return layout;
}

// The sides named by text as gridmere-count's --sides names them, or
// gridmere-count's sides when none are named (None), ascending, for a
// largest extent.
std::vector<int64_t> sides_for(const std::optional<py::str>& text,
                               int64_t extent) {
  if (extent < 1)
    throw py::value_error("extent must be at least 1");
  side_choice choice;
  if (text)
    refuse_unless_empty(read_sides(words_of(*text), &choice));
  return sides_of(choice, extent);
}

// A Python integer as the text the core's readers of numbers take.
std::string text_of(const py::int_& value) {
  return py::str(value.ptr()).cast<std::string>();
}

// A thread count as gridmere-count's -j takes it.
int32_t thread_count(const py::int_& given) {
  int32_t threads = 0;
  refuse_unless_empty(read_thread_count(text_of(given), &threads));
  return threads;
}

// A side limit as gridmere-fit's --min-side and --max-side take it.
int64_t side_limit(const py::int_& given) {
  int64_t side = 0;
  refuse_unless_empty(read_side_limit(text_of(given), &side));
  return side;
}

// Whether Ctrl-C (or any signal whose handler raises) has come while a
// call runs without the GIL: it is taken back for a moment, so that
// Python's handlers run, on the thread that made the call; the exception a
// handler raised then waits in that thread's state for the call to end.
bool signal_raised() {
  py::gil_scoped_acquire hold;
  return PyErr_CheckSignals() != 0;
}

// The columns of gridmere-count's table for the sides, ascending. A
// picture is counted as gridmere-count counts it, a volume by
// count_volume_sides, either on up to workers threads (0: one per usable
// processor).
py::dict grid_counts(const py::array& mask, const std::vector<int64_t>& sides,
                     const grid_layout& layout, bool with_lacunarity,
                     int32_t workers) {
  const byte_volume volume = volume_of(mask);
  for (size_t k = 0; k < sides.size(); ++k) {
    if (sides[k] < 1 || sides[k] > max_grid_side)
      throw py::value_error("side " + std::to_string(sides[k]) +
                            " is not 1 to " + std::to_string(max_grid_side));
    if (k && sides[k] <= sides[k - 1])
      throw py::value_error("sides must be ascending, without repeats");
  }
  check_workers(workers);
  std::vector<side_count> table;
  std::vector<double> lacunarities;
  bool interrupted = false;
  {
    py::gil_scoped_release release;
    interruption stop(signal_raised);
    const int32_t threads = workers ? workers : usable_processors();
    try {
      if (mask.ndim() == 2) {
        const foreground_bits bits =
            pack_nonzero(volume.bytes, volume.width, volume.height);
        table = count_sides(bits, sides, layout, threads, &stop);
        if (with_lacunarity)
          lacunarities = lacunarity(bits, sides, threads, &stop);
      } else {
        table = count_volume_sides(volume, sides, layout, 0, &stop, threads);
        if (with_lacunarity)
          lacunarities = volume_lacunarity(volume, sides, &stop);
      }
    } catch (const stage_interrupted&) {
      interrupted = true;
    }
  }
  if (interrupted)
    throw py::error_already_set();
  return table_dict(table, layout, with_lacunarity ? &lacunarities : nullptr);
}

// The objects of an array and their counts: the components of a mask
// (one byte an element, nonzero foreground) under connectivity (0: the
// fullest), or with bytes_per_value 1, 2 or 4 the distinct nonzero values
// of a label array of unsigned integers, C-contiguous, 2-D or 3-D. Returns
// label, pixels, the bounding box's first and last index and the centroid
// along each axis in numpy's order, and the counts as (objects, sides)
// arrays keyed as grid_counts keys them.
py::dict object_counts(const py::array& array, int32_t bytes_per_value,
                       int32_t connectivity, const std::vector<int64_t>& sides,
                       const grid_layout& layout, int32_t workers) {
  const py::ssize_t ndim = array.ndim();
  if (ndim != 2 && ndim != 3)
    throw py::value_error("labels or mask must be 2-D or 3-D");
  if (!(array.flags() & py::array::c_style))
    throw py::type_error("labels or mask must be C-contiguous");
  for (py::ssize_t k = 0; k < ndim; ++k)
    if (array.shape(k) == 0)
      throw py::value_error("labels or mask is empty");
  if (bytes_per_value && (bytes_per_value != 1 && bytes_per_value != 2 &&
                          bytes_per_value != 4))
    throw py::value_error("labels must be of 1, 2 or 4 bytes");
  if (array.itemsize() != (bytes_per_value ? bytes_per_value : 1))
    throw py::type_error("labels or mask of the wrong item size");
  const int64_t w = array.shape(ndim - 1), h = array.shape(ndim - 2),
                d = ndim == 3 ? array.shape(0) : 1;
  if (!bytes_per_value && !connectivity_fits(connectivity, ndim == 3 ? 2 : 1))
    throw py::value_error(ndim == 2
                              ? "connectivity must be 4 or 8 for a picture"
                              : "connectivity must be 6, 18 or 26 for a "
                                "volume");
  for (size_t k = 0; k < sides.size(); ++k)
    if (sides[k] < 1 || sides[k] > max_grid_side)
      throw py::value_error("side " + std::to_string(sides[k]) +
                            " is not 1 to " + std::to_string(max_grid_side));
  check_workers(workers);
  object_set set;
  std::vector<side_count> table;
  bool interrupted = false;
  {
    py::gil_scoped_release release;
    interruption stop(signal_raised);
    try {
      if (bytes_per_value)
        set = label_values(array.data(), bytes_per_value, w, h, d, &stop);
      else
        set = label_components(
            {static_cast<const uint8_t*>(array.data()), w, h, d}, 0,
            connectivity, &stop);
      table = count_objects(set, sides, layout,
                            workers ? workers : usable_processors(), &stop);
    } catch (const stage_interrupted&) {
      interrupted = true;
    }
  }
  if (interrupted)
    throw py::error_already_set();
  const py::ssize_t n = static_cast<py::ssize_t>(set.objects.size());
  const py::ssize_t k = static_cast<py::ssize_t>(sides.size());
  py::array_t<uint64_t> label(n);
  py::array_t<int64_t> pixels(n);
  py::array_t<int64_t> first({n, ndim}), last({n, ndim});
  py::array_t<double> centroid({n, ndim});
  py::array_t<int64_t> count({n, k});
  py::array_t<double> mean({n, k}), sd({n, k});
  auto l = label.mutable_unchecked<1>();
  auto p = pixels.mutable_unchecked<1>();
  auto f = first.mutable_unchecked<2>();
  auto e = last.mutable_unchecked<2>();
  auto c = centroid.mutable_unchecked<2>();
  auto cn = count.mutable_unchecked<2>();
  auto mn = mean.mutable_unchecked<2>();
  auto sn = sd.mutable_unchecked<2>();
  for (py::ssize_t i = 0; i < n; ++i) {
    const object_extent& o = set.objects[i];
    l(i) = o.label;
    p(i) = o.pixels;
    for (py::ssize_t a = 0; a < ndim; ++a) {
      const int axis = static_cast<int>(ndim - 1 - a);  // numpy's order
      f(i, a) = o.first[axis];
      e(i, a) = o.last[axis];
      c(i, a) = o.centroid[axis];
    }
    for (py::ssize_t j = 0; j < k; ++j) {
      const side_count& t = table[i * k + j];
      cn(i, j) = t.count;
      mn(i, j) = t.mean;
      sn(i, j) = t.sd;
    }
  }
  py::dict out;
  out["label"] = label;
  out["pixels"] = pixels;
  out["first"] = first;
  out["last"] = last;
  out["centroid"] = centroid;
  out["side"] = as_array(sides);
  out["count"] = count;
  if (has_spread(layout)) {
    out["mean"] = mean;
    out["sd"] = sd;
  }
  return out;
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
  refuse(radii_misfit_refusal(start.text, end.text,
                              static_cast<int32_t>(levels), what));
}

void check_order(const py::int_& start, const py::int_& end) {
  if (!in_order(start, end))
    refuse(radii_order_refusal);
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

py::dict fit_fields(const fit_table& table, const fit_result& fit,
                    const std::vector<double>& slopes) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  const int32_t first = fit.range.start_radius, last = fit.range.end_radius;
  // The side of a row, 2^row on a table of levels (up to 2^63).
  auto side = [&table](int32_t row) {
    return of_sides(table) ? py::int_(table.sides[row])
                           : py::int_(uint64_t{1} << row);
  };
  py::dict d;
  d["start"] = first;
  d["end"] = last;
  d["min_side"] = side(first);
  d["max_side"] = side(last);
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

// gridmere-fit's fit of a table, of levels when sides is None, otherwise
// of those sides: over start to end or, with automatic, over the range
// --auto chooses, within min_side to max_side when either is set (0:
// none). The range fitted is given as rows of the table, and as the sides
// of those rows.
py::dict fit_of(const std::vector<int64_t>& table,
                const std::optional<std::vector<int64_t>>& sides,
                const py::int_& start, const py::int_& end, bool automatic,
                int64_t min_side, int64_t max_side) {
  fit_table t;
  t.counts = table;
  if (sides) {
    // An empty side column is a table of fewer than two sides, whatever
    // the counts.
    if (!sides->empty() && sides->size() != table.size())
      throw py::value_error("side and count differ in length");
    refuse_unless_empty(side_table_refusal(*sides, table));
    t.sides = *sides;
  } else {
    refuse_unless_empty(level_table_refusal(table));
  }
  if (min_side < 0 || max_side < 0)
    throw py::value_error("a side limit must be a positive integer");
  refuse_unless_empty(side_limits_refusal(min_side, max_side));
  if (!automatic)
    check_order(start, end);
  const radius s = radius_of(start), e = radius_of(end);
  const bool limited = min_side || max_side;
  if (!sides && !automatic && !limited)
    check_radii(s, e, table.size(), "table");
  const table_fit_request request{s.value, e.value,
                                  automatic, min_side, max_side};
  fit_result fit;
  const table_fit_refusal refusal = fit_rows(t, request, &fit);
  if (refusal != table_fit_refusal::none)
    refuse(table_fit_refusal_text(t, request, refusal));
  return fit_fields(t, fit, local_dimensions(t));
}

// Reads a background colour as gridmere's --mask-colour does, or refuses it
// with gridmere's message.
void check_colour(const std::string& text, uint8_t colour[3]) {
  refuse_unless_empty(read_colour(colour, text, 0));
}

// The foreground of the PNG at path as gridmere sees it, as a bool array of
// shape (height, width); None when the file cannot be read as a PNG.
// Throws std::bad_alloc (MemoryError) when the picture's memory cannot be
// had.
py::object read_mask(const std::string& path, const std::string& background,
                     bool edge) {
  uint8_t colour[3];
  check_colour(background, colour);
  if (path.find('\0') != std::string::npos)
    throw py::value_error("path holds a null byte");
  image_ptr mask;
  bool out_of_memory = false;
  {
    py::gil_scoped_release release;
    // As gridmere reads it, each row masked into bits as it is decoded
    // and the bits into numpy's bools: the array's bytes are the only
    // picture-sized memory, never beside a byte mask or a copy.
    const stream_plan plan{.mask_colour = colour, .edge = edge,
                           .threads = usable_processors()};
    mask = read_png_ones(path.c_str(), plan, nullptr, &out_of_memory);
  }
  if (!mask && out_of_memory)
    throw std::bad_alloc();
  if (!mask)
    return py::none();
  const py::ssize_t height = mask->height, width = mask->width;
  uint8_t* pixels = mask->pixels;
  py::capsule owner(mask.get(), [](void* record) {
    image_free(static_cast<image*>(record));
  });
  mask.release();
  return py::array_t<bool>({height, width}, {width, py::ssize_t{1}},
                           reinterpret_cast<bool*>(pixels), owner);
}

// ---------------------------------------------------------------------------
// gridmere-mass's measures. The masses come as a C-contiguous array of
// uint8, uint16 or uint32, 2-D (height, width) or 3-D (depth, height,
// width), no extent 0, each element a pixel's mass; the package makes it.

// Refuses an array that is not masses as the stages take them.
void summed_of_check(const py::array& masses) {
  const py::ssize_t ndim = masses.ndim();
  if (ndim != 2 && ndim != 3)
    throw py::value_error("masses must be 2-D or 3-D");
  if (masses.dtype().kind() != 'u' ||
      !(masses.flags() & py::array::c_style))
    throw py::type_error("masses must be C-contiguous unsigned integers");
  for (py::ssize_t k = 0; k < ndim; ++k)
    if (masses.shape(k) == 0)
      throw py::value_error("masses are empty");
  const py::ssize_t bytes = masses.itemsize();
  if (bytes != 1 && bytes != 2 && bytes != 4)
    throw py::type_error("masses must be of 8, 16 or 32 bits");
}

// The summed table of masses, volume for a 3-D array.
summed_table summed_of(const py::array& masses, int32_t workers) {
  summed_of_check(masses);
  const py::ssize_t ndim = masses.ndim();
  const int64_t w = masses.shape(ndim - 1), h = masses.shape(ndim - 2);
  const int64_t d = ndim == 3 ? masses.shape(0) : 1;
  const bool volume = ndim == 3;
  const void* data = masses.data();
  const py::ssize_t bytes = masses.itemsize();
  const int32_t n = workers ? workers : usable_processors();
  py::gil_scoped_release release;
  if (bytes == 1)
    return sum_masses(static_cast<const uint8_t*>(data), w, h, d, volume, n);
  if (bytes == 2)
    return sum_masses(static_cast<const uint16_t*>(data), w, h, d, volume, n);
  return sum_masses(static_cast<const uint32_t*>(data), w, h, d, volume, n);
}

void check_mass_sides(const std::vector<int64_t>& sides, int32_t workers) {
  for (size_t k = 0; k < sides.size(); ++k) {
    if (sides[k] < 1 || sides[k] > max_grid_side)
      throw py::value_error("side " + std::to_string(sides[k]) +
                            " is not 1 to " + std::to_string(max_grid_side));
    if (k && sides[k] <= sides[k - 1])
      throw py::value_error("sides must be ascending, without repeats");
  }
  check_workers(workers);
}

// The columns of gridmere-mass's spectrum table as arrays keyed by its
// header.
py::dict spectrum_dict(const std::vector<spectrum_row>& rows) {
  const char* names[4] = {"tau", "dq", "alpha", "f"};
  std::vector<double> q, columns[4][4];
  for (const spectrum_row& r : rows) {
    q.push_back(r.q);
    const slope_estimate* e[4] = {&r.tau, &r.dq, &r.alpha, &r.f};
    for (int k = 0; k < 4; ++k) {
      columns[k][0].push_back(e[k]->value);
      columns[k][1].push_back(e[k]->standard_error);
      columns[k][2].push_back(e[k]->low);
      columns[k][3].push_back(e[k]->high);
    }
  }
  py::dict d;
  d["q"] = as_array(q);
  for (int k = 0; k < 4; ++k)
    d[names[k]] = as_array(columns[k][0]);
  for (int k = 0; k < 4; ++k) {
    d[(std::string(names[k]) + "_se").c_str()] = as_array(columns[k][1]);
    d[(std::string(names[k]) + "_low").c_str()] = as_array(columns[k][2]);
    d[(std::string(names[k]) + "_high").c_str()] = as_array(columns[k][3]);
  }
  return d;
}

// The columns of gridmere-mass's spectrum table, fitted over every side.
py::dict mass_spectrum(const py::array& masses, const std::vector<double>& qs,
                       const std::vector<int64_t>& sides, int32_t workers) {
  check_mass_sides(sides, workers);
  if (sides.size() < 2)
    throw py::value_error("fewer than two sides to fit");
  for (const double q : qs)
    if (!std::isfinite(q))
      throw py::value_error("every q must be finite");
  summed_of_check(masses);
  const py::ssize_t ndim = masses.ndim();
  const int64_t w = masses.shape(ndim - 1), h = masses.shape(ndim - 2);
  const int64_t depth = ndim == 3 ? masses.shape(0) : 1;
  const bool volume = ndim == 3;
  const void* data = masses.data();
  const py::ssize_t bytes = masses.itemsize();
  std::vector<spectrum_row> rows;
  {
    py::gil_scoped_release release;
    const int32_t n = workers ? workers : usable_processors();
    const std::vector<side_masses> boxes =
        bytes == 1 ? corner_masses(static_cast<const uint8_t*>(data), w, h,
                                   depth, volume, sides, n)
        : bytes == 2 ? corner_masses(static_cast<const uint16_t*>(data), w, h,
                                     depth, volume, sides, n)
                     : corner_masses(static_cast<const uint32_t*>(data), w, h,
                                     depth, volume, sides, n);
    rows = fit_spectrum(boxes, boxes[0].total(), qs,
                        {0, static_cast<int32_t>(sides.size()) - 1});
  }
  return spectrum_dict(rows);
}

// The columns of gridmere-mass's sandbox table: the sides with centres.
py::dict mass_sandbox(const py::array& masses,
                      const std::vector<int64_t>& sides, int32_t workers) {
  check_mass_sides(sides, workers);
  const summed_table t = summed_of(masses, workers);
  std::vector<sandbox_row> rows;
  {
    py::gil_scoped_release release;
    rows = sandbox(t, sides, workers ? workers : usable_processors());
  }
  std::vector<int64_t> side, centres;
  std::vector<double> mass;
  for (const sandbox_row& r : rows)
    if (r.centres) {
      side.push_back(r.side);
      mass.push_back(r.mass);
      centres.push_back(r.centres);
    }
  py::dict d;
  d["side"] = as_array(side);
  d["mass"] = as_array(mass);
  d["centres"] = as_array(centres);
  return d;
}

// The columns of gridmere-mass's mass-radius table about centre, an index
// of the array (row, column, or plane, row, column), or about the centre
// of mass when it is empty. The centre used comes back too.
py::dict mass_radius_of(const py::array& masses,
                        const std::vector<int64_t>& sides,
                        const std::vector<int64_t>& centre) {
  check_mass_sides(sides, 0);
  const summed_table t = summed_of(masses, 0);
  mass_point c = centre_of_mass(t);
  if (!centre.empty()) {
    if (centre.size() != static_cast<size_t>(masses.ndim()))
      throw py::value_error("centre must have one index per axis");
    const int64_t n = static_cast<int64_t>(centre.size());
    c = {centre[n - 1], centre[n - 2], n == 3 ? centre[0] : 0};
    if (c.x < 0 || c.x >= t.width || c.y < 0 || c.y >= t.height || c.z < 0 ||
        c.z >= t.depth)
      throw py::value_error("centre lies outside the array");
  }
  const std::vector<radius_row> rows = mass_radius(t, c, sides);
  std::vector<int64_t> side, mass;
  for (const radius_row& r : rows) {
    side.push_back(r.side);
    mass.push_back(static_cast<int64_t>(r.mass));
  }
  py::dict d;
  d["side"] = as_array(side);
  d["mass"] = as_array(mass);
  std::vector<int64_t> at = {c.y, c.x};
  if (t.volume)
    at.insert(at.begin(), c.z);
  d["centre"] = py::tuple(py::cast(at));
  return d;
}


// The partial counts of a tile as bytes (partial_format.h), from region:
// the tile's pixels and its halo, 2-D, one byte an element, nonzero the
// foreground.
// With masses (weights binary or grey), also the histograms of the boxes
// the tile owns: masses holds the region's masses as spectrum's do.
py::bytes partial_counts(const py::array& region, const std::vector<int64_t>& at,
                         const std::vector<int64_t>& sides,
                         const grid_layout& layout, bool with_lacunarity,
                         int64_t positions, int32_t workers,
                         const std::optional<py::array>& masses,
                         const std::string& weights) {
  if (region.ndim() != 2)
    throw py::value_error("tile must be 2-D, not " +
                          std::to_string(region.ndim()) + "-D");
  const byte_volume bytes = volume_of(region);
  // at: the picture's rows and columns, the tile's origin, its own size.
  const tile_geometry g{at[1], at[0], at[3], at[2], at[5], at[4]};
  refuse_unless_empty(geometry_refusal(g));
  partial_request r{sides, layout, positions, with_lacunarity};
  if (masses)
    r.masses = weights == "grey" ? tile_weights::grey : tile_weights::binary;
  refuse_unless_empty(request_refusal(r));
  const int64_t halo = sides.back() - 1;
  const int64_t w = region_width(g, halo), h = region_height(g, halo);
  if (bytes.width != w || bytes.height != h)
    refuse("the tile with its halo of " + std::to_string(halo) +
           " pixels right and below, cut to the picture, is " +
           std::to_string(h) + " x " + std::to_string(w) + ", not " +
           std::to_string(bytes.height) + " x " + std::to_string(bytes.width));
  const void* weighed = nullptr;
  py::ssize_t item = 1;
  if (masses) {
    summed_of_check(*masses);
    if (masses->ndim() != 2 || masses->shape(0) != h || masses->shape(1) != w)
      throw py::value_error("the masses must have the tile's shape");
    weighed = masses->data();
    item = masses->itemsize();
  }
  std::string out;
  bool interrupted = false;
  {
    py::gil_scoped_release release;
    interruption stop(signal_raised);
    const int32_t n = workers ? workers : usable_processors();
    try {
      const foreground_bits bits = pack_nonzero(bytes.bytes, w, h);
      tile_partial p = count_tile(bits, g, r, n, &stop);
      if (weighed)
        p.masses =
            item == 1 ? tile_masses(static_cast<const uint8_t*>(weighed), g, sides, n)
            : item == 2
                ? tile_masses(static_cast<const uint16_t*>(weighed), g, sides, n)
                : tile_masses(static_cast<const uint32_t*>(weighed), g, sides, n);
      out = partial_bytes(p);
    } catch (const stage_interrupted&) {
      interrupted = true;
    }
  }
  if (interrupted)
    throw py::error_already_set();
  return py::bytes(out);
}

// The partials added up, each named by its place in the list.
partial_merge merged(const std::vector<py::bytes>& parts) {
  partial_merge merge;
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string name = "partial " + std::to_string(k);
    tile_partial p;
    // Read in place: a partial of the counts of every position is large.
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(parts[k].ptr(), &data, &size) != 0)
      throw py::error_already_set();
    const std::string why =
        read_partial(std::string_view(data, static_cast<size_t>(size)), &p);
    if (!why.empty())
      refuse(name + ": " + why);
    refuse_unless_empty(merge.add(std::move(p), name));
  }
  return merge;
}

// The partial of the partials' tiles as one, when they make a rectangle.
py::bytes combine_partials(const std::vector<py::bytes>& parts) {
  const partial_merge merge = merged(parts);
  tile_partial p;
  refuse_unless_empty(merge.combined(&p));
  return py::bytes(partial_bytes(p));
}

// The whole picture's table from the partials, as grid_counts gives it,
// with "bounded": the sides whose positions took the lattice.
py::dict merge_partials(const std::vector<py::bytes>& parts) {
  const partial_merge merge = merged(parts);
  merged_counts m;
  refuse_unless_empty(merge.finish(&m));
  py::dict d = table_dict(m.counts, m.request.layout,
                          m.request.lacunarity ? &m.lacunarity : nullptr);
  d["bounded"] = as_array(m.bounded);
  return d;
}

// The whole picture's spectrum from partials with histograms, as
// mass_spectrum gives it of the whole picture.
py::dict merge_spectrum(const std::vector<py::bytes>& parts,
                        const std::vector<double>& qs) {
  const partial_merge merge = merged(parts);
  merged_counts m;
  refuse_unless_empty(merge.finish(&m));
  if (m.request.masses == tile_weights::none)
    refuse("the partials hold no masses' histograms");
  if (m.masses.size() < 2)
    throw py::value_error("fewer than two sides to fit");
  for (const double q : qs)
    if (!std::isfinite(q))
      throw py::value_error("every q must be finite");
  std::vector<spectrum_row> rows;
  {
    py::gil_scoped_release release;
    rows = fit_spectrum(m.masses, m.masses[0].total(), qs,
                        {0, static_cast<int32_t>(m.masses.size()) - 1});
  }
  return spectrum_dict(rows);
}

// One item of measure: a path, or the bytes of a 2-D mask (nonzero is
// foreground) that the caller keeps alive while the batch runs.
struct measure_item {
  std::string file;     // the row's file field
  std::string path;     // the path's bytes; empty for a mask
  bool is_path = false;
  const uint8_t* bytes = nullptr;
  int64_t width = 0;
  int64_t height = 0;
};

// The outline of a mask item, found on the family's masks: 0 for
// foreground, 255 for background.
image_ptr outline_of(const measure_item& item) {
  image_ptr mask = image_new(item.width, item.height, 1);
  const int64_t n = item.width * item.height;
  for (int64_t i = 0; i < n; ++i)
    mask->pixels[i] = item.bytes[i] ? 0 : 255;
  return detect_edges(mask.get());
}

// A mask measured as gridmere-count measures the picture it came from.
picture_counts count_mask(const measure_item& item, const measure_settings& m,
                          int32_t workers) {
  if (!m.edge)
    return count_picture(pack_nonzero(item.bytes, item.width, item.height), m,
                         workers);
  const image_ptr mask = outline_of(item);
  return count_picture(pack_foreground(mask->pixels, item.width, item.height),
                       m, workers);
}

py::object or_none(bool present, py::object value) {
  return present ? value : py::none();
}

// A row as a dict keyed by the CSV's columns, in their order; an error
// row has None in every field but file and error.
py::dict row_dict(const picture_row& r) {
  const bool ok = r.error.empty();
  const bool interval = ok && r.fit.has_interval;
  py::dict d;
  d["file"] = str_of(r.file);
  d["width"] = or_none(ok, py::int_(r.width));
  d["height"] = or_none(ok, py::int_(r.height));
  d["foreground_pixels"] = or_none(ok && !r.surface, py::int_(r.foreground));
  d["foreground_share"] = or_none(ok && !r.surface, py::float_(r.share));
  d["rule"] = or_none(ok, py::str(r.rule));
  d["threshold"] = or_none(ok, py::str(r.threshold));
  d["grid"] = or_none(ok, py::str(r.grid));
  d["dimension"] = or_none(ok, py::float_(r.fit.dimension));
  d["r_squared"] = or_none(ok, py::float_(r.fit.r_squared));
  d["standard_error"] = or_none(interval, py::float_(r.fit.standard_error));
  d["low_95"] = or_none(interval, py::float_(r.fit.low));
  d["high_95"] = or_none(interval, py::float_(r.fit.high));
  d["min_side"] = or_none(ok, py::int_(r.min_side));
  d["max_side"] = or_none(ok, py::int_(r.max_side));
  d["points"] = or_none(ok, py::int_(r.fit.points));
  d["fewest_boxes"] = or_none(ok, py::int_(r.fewest_boxes));
  d["min_local_slope"] = or_none(ok, py::float_(r.min_local_slope));
  d["max_local_slope"] = or_none(ok, py::float_(r.max_local_slope));
  d["warning"] = or_none(ok, py::str(r.warning));
  d["error"] = str_of(r.error);
  return d;
}

// How measure and measure_objects read and count every item: the
// settings of gridmere-count's batch, refused as it refuses them.
measure_settings settings_of(const std::string& background, bool edge,
                             const std::optional<std::string>& sides,
                             const grid_layout& layout, int32_t start,
                             int32_t end, bool automatic, int64_t min_side,
                             int64_t max_side, bool named,
                             const std::optional<std::string>& threshold,
                             bool light, bool alpha, bool stack,
                             const std::optional<std::string>& surface,
                             const py::object& levels) {
  measure_settings m;
  if (surface) {
    m.surface = true;
    m.surface_rules = surface_rule_of(*surface, levels);
  }
  check_colour(background, m.mask_colour);
  m.edge = edge;
  if (threshold)
    refuse_unless_empty(read_threshold_rule(*threshold, &m.threshold));
  m.side = light ? foreground_side::light : foreground_side::dark;
  m.alpha = alpha;
  m.stack = stack;
  m.by_samples = asks_for_samples(m.threshold, light, alpha, stack);
  if (stack && edge)
    throw py::value_error(stack_edge_refusal);
  if (sides)
    refuse_unless_empty(read_sides(*sides, &m.sides));
  m.grid = layout;
  refuse_unless_empty(start < end ? "" : radii_order_refusal);
  refuse_unless_empty(side_limits_refusal(min_side, max_side));
  if (named)
    m.fit = {start, end, automatic, min_side, max_side};
  return m;
}


// The items as _item gives them: (file, path bytes) or (file, mask).
std::vector<measure_item> items_of(const py::list& items) {
  std::vector<measure_item> list;
  for (const py::handle& h : items) {
    const py::tuple t = py::reinterpret_borrow<py::tuple>(h);
    measure_item item;
    item.file = words_of(t[0].cast<py::str>());
    if (py::isinstance<py::bytes>(t[1])) {
      item.is_path = true;
      item.path = t[1].cast<std::string>();
    } else {
      const byte_volume v = volume_of(t[1].cast<py::array>());
      item.bytes = v.bytes;
      item.width = v.width;
      item.height = v.height;
    }
    list.push_back(std::move(item));
  }
  return list;
}

// Runs measure_one(item, workers) over the items, a thread each on up to
// workers threads (all of them on an item alone), with the GIL released.
void each_item(const std::vector<measure_item>& list, int32_t workers,
               const std::function<void(size_t, int32_t)>& measure_one) {
  py::gil_scoped_release release;
  const int32_t threads = workers ? workers : usable_processors();
  const bool alone = list.size() == 1;
  size_t next = 0;
  run_in_order(
      alone ? 1 : threads,
      [&](batch_item* item) {
        if (next == list.size())
          return false;
        item->name = list[next++].file;
        return true;
      },
      [&](const batch_item& b) {
        measure_one(static_cast<size_t>(b.index), alone ? threads : 1);
        return batch_result{};
      },
      [](const batch_result&) {});
}

// The rows of items (str paths, or 2-D masks as _mask_bytes gives them),
// measured on up to workers threads with the GIL released, in order.
py::list measure(const py::list& items, const std::string& background,
                 bool edge, const std::optional<std::string>& sides,
                 const grid_layout& layout, int32_t start, int32_t end,
                 bool automatic, int64_t min_side, int64_t max_side,
                 bool named, int32_t workers,
                 const std::optional<std::string>& threshold, bool light,
                 bool alpha, bool stack,
                 const std::optional<std::string>& surface,
                 const py::object& levels) {
  const measure_settings m =
      settings_of(background, edge, sides, layout, start, end, automatic,
                  min_side, max_side, named, threshold, light, alpha, stack,
                  surface, levels);
  check_workers(workers);
  const std::vector<measure_item> list = items_of(items);
  std::vector<picture_row> rows(list.size());
  each_item(list, workers, [&](size_t k, int32_t threads) {
    const measure_item& item = list[k];
    picture_row& row = rows[k];
    try {
      picture_counts counts;
      std::string error;
      if (!item.is_path)
        counts = count_mask(item, m, threads);
      else if (item.path.find('\0') != std::string::npos)
        error = item.file + ": a NUL byte in the name";
      else
        error = measure_file(item.path.c_str(), m, threads, &counts);
      row = error.empty() ? row_of(item.file, counts, m)
                          : error_row(item.file, error);
    } catch (const std::bad_alloc&) {
      row = error_row(item.file, item.file + ": out of memory");
    }
  });
  py::list out;
  for (const picture_row& r : rows)
    out.append(row_dict(r));
  return out;
}

// The objects of a mask item, as gridmere-count finds those of the
// picture it came from (outlined first with edge, into *outline, which
// the objects are read back from and must outlive their counting).
object_set mask_objects(const measure_item& item, const measure_settings& m,
                        int32_t connectivity, image_ptr* outline) {
  if (!m.edge)
    return label_components({item.bytes, item.width, item.height, 1}, 0,
                            connectivity);
  *outline = outline_of(item);
  return label_components({(*outline)->pixels, item.width, item.height, 1},
                          255, connectivity);
}

// A row of an object as a dict keyed by the columns of gridmere-count
// --objects, in their order, None where the CSV's field is empty.
py::dict object_dict(const std::string& picture, const object_row& r,
                     bool volume) {
  static const char* const ends[3][2] = {
      {"x_min", "x_max"}, {"y_min", "y_max"}, {"z_min", "z_max"}};
  static const char* const centres[3] = {"centroid_x", "centroid_y",
                                         "centroid_z"};
  const int axes = volume ? 3 : 2;
  const bool interval = r.has_fit && r.fit.has_interval;
  py::dict d;
  d["picture"] = str_of(picture);
  d["label"] = py::int_(r.label);
  d["pixels"] = py::int_(r.pixels);
  for (int a = 0; a < axes; ++a) {
    d[ends[a][0]] = py::int_(r.first[a]);
    d[ends[a][1]] = py::int_(r.last[a]);
  }
  for (int a = 0; a < axes; ++a)
    d[centres[a]] = py::float_(r.centroid[a]);
  d["min_side"] = or_none(r.has_range, py::int_(r.min_side));
  d["max_side"] = or_none(r.has_range, py::int_(r.max_side));
  d["dimension"] = or_none(r.has_fit, py::float_(r.fit.dimension));
  d["r_squared"] = or_none(r.has_fit, py::float_(r.fit.r_squared));
  d["standard_error"] = or_none(interval, py::float_(r.fit.standard_error));
  d["low_95"] = or_none(interval, py::float_(r.fit.low));
  d["high_95"] = or_none(interval, py::float_(r.fit.high));
  d["warning"] = str_of(r.warning);
  d["error"] = str_of(r.error);
  return d;
}

// The row of an item whose objects could not be measured: its name and
// error, None in every other column of header.
py::dict object_error_dict(const std::string& header, const std::string& file,
                           const std::string& error) {
  py::dict d;
  size_t at = 0;
  while (at < header.size()) {
    const size_t end = header.find_first_of(",\n", at);
    d[py::str(header.substr(at, end - at))] = py::none();
    at = end + 1;
  }
  d["picture"] = str_of(file);
  d["error"] = str_of(error);
  return d;
}

// The objects of items as gridmere-count --objects --csv measures them:
// a row per item and object, as dicts (object_dict), an item that failed
// one row of its error.
py::list measure_objects_of(
    const py::list& items, const std::string& background, bool edge,
    const std::optional<std::string>& sides, const grid_layout& layout,
    int32_t start, int32_t end, bool automatic, int64_t min_side,
    int64_t max_side, bool named, int32_t workers,
    const std::optional<std::string>& threshold, bool light, bool alpha,
    bool stack, bool labels, int32_t connectivity) {
  objects_settings o;
  o.picture =
      settings_of(background, edge, sides, layout, start, end, automatic,
                  min_side, max_side, named, threshold, light, alpha, stack,
                  std::nullopt, py::none());
  o.labels = labels;
  if (connectivity && labels)
    throw py::value_error("connectivity does not apply to labels");
  if (!connectivity_fits(connectivity, stack ? 2 : 1))
    throw py::value_error("connectivity must be " +
                          std::string(stack ? "6, 18 or 26" : "4 or 8") +
                          " for " + (stack ? "a stack" : "a picture"));
  o.connectivity = connectivity;
  o.rows = {.fit = named ? o.picture.fit : table_fit_request{1, 3, false, 0, 0},
            .long_form = false,
            .spread = has_spread(layout),
            .volume = stack,
            .error_column = true};
  check_workers(workers);
  const std::vector<measure_item> list = items_of(items);
  std::vector<std::vector<object_row>> rows(list.size());
  std::vector<std::string> errors(list.size());
  each_item(list, workers, [&](size_t k, int32_t threads) {
    const measure_item& item = list[k];
    std::string& error = errors[k];
    try {
      found_objects found;  // the array the objects are read back from
      image_ptr outline;
      object_set& set = found.set;
      if (!item.is_path)
        set = mask_objects(item, o.picture, o.connectivity, &outline);
      else if (item.path.find('\0') != std::string::npos)
        error = item.file + ": a NUL byte in the name";
      else
        error = find_objects(item.path.c_str(), o, &found);
      std::vector<int64_t> set_sides;
      std::vector<side_count> counts;
      if (error.empty())
        error = object_set_counts(set, item.file, o, threads, &set_sides,
                                  &counts);
      std::string unused;  // an object's own refusal stays in its row
      if (error.empty())
        rows[k] = object_row_values(set, set_sides, counts, o.rows, &unused);
    } catch (const std::bad_alloc&) {
      error = item.file + ": out of memory";
    }
  });
  const std::string header = object_rows_header(o.rows, 1);
  py::list out;
  for (size_t k = 0; k < list.size(); ++k) {
    if (!errors[k].empty()) {
      out.append(object_error_dict(header, list[k].file, errors[k]));
      continue;
    }
    for (const object_row& r : rows[k])
      out.append(object_dict(list[k].file, r, stack));
  }
  return out;
}

// The CSV line of a row as measure gives it, as gridmere-count --csv
// prints it.
py::str row_line(const py::dict& d) {
  picture_row r;
  r.file = words_of(d["file"].cast<py::str>());
  r.error = words_of(d["error"].cast<py::str>());
  if (!r.error.empty())
    return str_of(row_csv_line(r));
  r.width = d["width"].cast<int64_t>();
  r.height = d["height"].cast<int64_t>();
  r.surface = d["foreground_pixels"].is_none();
  if (!r.surface) {
    r.foreground = d["foreground_pixels"].cast<int64_t>();
    r.share = d["foreground_share"].cast<double>();
  }
  r.rule = d["rule"].cast<std::string>();
  r.threshold = d["threshold"].cast<std::string>();
  r.grid = d["grid"].cast<std::string>();
  r.fit.dimension = d["dimension"].cast<double>();
  r.fit.r_squared = d["r_squared"].cast<double>();
  r.fit.has_interval = !d["standard_error"].is_none();
  if (r.fit.has_interval) {
    r.fit.standard_error = d["standard_error"].cast<double>();
    r.fit.low = d["low_95"].cast<double>();
    r.fit.high = d["high_95"].cast<double>();
  }
  r.min_side = d["min_side"].cast<int64_t>();
  r.max_side = d["max_side"].cast<int64_t>();
  r.fit.points = d["points"].cast<int32_t>();
  r.fewest_boxes = d["fewest_boxes"].cast<int64_t>();
  r.min_local_slope = d["min_local_slope"].cast<double>();
  r.max_local_slope = d["max_local_slope"].cast<double>();
  r.warning = d["warning"].cast<std::string>();
  return str_of(row_csv_line(r));
}

}  // namespace

PYBIND11_MODULE(_gridmere, m) {
  m.doc() = "The C++ core of gridmere; use the package gridmere instead.";
  m.attr("default_start_radius") = default_start_radius;
  m.attr("default_end_radius") = default_end_radius;
  // A layout of the grid, as read_grid reads it.
  py::class_<grid_layout>(m, "GridLayout");
  m.def("counts", &counts, py::arg("mask"));
  m.def("grid_counts", &grid_counts, py::arg("mask"), py::arg("sides"),
        py::arg("grid"), py::arg("lacunarity"), py::arg("workers"));
  m.def("object_counts", &object_counts, py::arg("array"),
        py::arg("bytes_per_value"), py::arg("connectivity"), py::arg("sides"),
        py::arg("grid"), py::arg("workers"));
  m.def("read_grid", &read_grid_words, py::arg("text"));
  m.def("partial_counts", &partial_counts, py::arg("region"), py::arg("at"),
        py::arg("sides"), py::arg("grid"), py::arg("lacunarity"),
        py::arg("positions"), py::arg("workers"), py::arg("masses"),
        py::arg("weights"));
  m.def("merge_partials", &merge_partials, py::arg("parts"));
  m.def("merge_spectrum", &merge_spectrum, py::arg("parts"), py::arg("qs"));
  m.def("keep_freed_pages", &keep_freed_pages);
  m.def("combine_partials", &combine_partials, py::arg("parts"));
  m.def("sides", &sides_for, py::arg("text"), py::arg("extent"));
  m.def("thread_count", &thread_count, py::arg("threads"));
  m.def("side_limit", &side_limit, py::arg("side"));
  m.def("check_radii_order", &check_order, py::arg("start"), py::arg("end"));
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
  m.def("mass_spectrum", &mass_spectrum, py::arg("masses"), py::arg("qs"),
        py::arg("sides"), py::arg("workers"));
  m.def("mass_sandbox", &mass_sandbox, py::arg("masses"), py::arg("sides"),
        py::arg("workers"));
  m.def("mass_radius", &mass_radius_of, py::arg("masses"), py::arg("sides"),
        py::arg("centre"));
  bind_pictures(m);
  bind_surfaces(m);
  m.def("measure", &measure, py::arg("items"), py::arg("background"),
        py::arg("edge"), py::arg("sides"), py::arg("grid"), py::arg("start"),
        py::arg("end"), py::arg("automatic"), py::arg("min_side"),
        py::arg("max_side"), py::arg("named"), py::arg("workers"),
        py::arg("threshold"), py::arg("light"), py::arg("alpha"),
        py::arg("stack"), py::arg("surface"), py::arg("levels"));
  m.def("measure_objects", &measure_objects_of, py::arg("items"),
        py::arg("background"), py::arg("edge"), py::arg("sides"),
        py::arg("grid"), py::arg("start"), py::arg("end"),
        py::arg("automatic"), py::arg("min_side"), py::arg("max_side"),
        py::arg("named"), py::arg("workers"), py::arg("threshold"),
        py::arg("light"), py::arg("alpha"), py::arg("stack"),
        py::arg("labels"), py::arg("connectivity"));
  m.def("row_line", &row_line, py::arg("row"));
  m.def("number_text", &format_number, py::arg("value"));
  m.def("csv_field", [](const py::str& text) -> py::str {
    return str_of(csv_field(words_of(text)));
  }, py::arg("text"));
  m.def("row_header", &row_csv_header);
}
