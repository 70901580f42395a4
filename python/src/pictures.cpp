// The module's readers of pictures and foreground rules (read/ and
// foreground/ of the core) for numpy: the samples of a file as an array of
// the kind stored, and the mask a rule makes of an array, with what the
// warnings are made of. Bound by bind_pictures, called from module.cpp.

#include "pictures.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstring>
#include <string>
#include <vector>

#include "foreground/threshold.h"
#include "levels/mask.h"
#include "read/read_image.h"
#include "util/image.h"
#include "util/memory.h"

namespace py = pybind11;

namespace {

py::dtype dtype_of(const samples& s) {
  if (s.kind == sample_kind::u8 && s.bits == 1)
    return py::dtype("bool");
  return py::dtype(sample_kind_name(s.kind));
}

// The samples of the picture at path, as (array, facts): the array of
// shape (H, W), (H, W, C), (Z, H, W) or (Z, H, W, C), and the facts the
// rules need. Raises ValueError with the reader's line.
py::tuple read_samples(const std::string& path, bool stack) {
  if (path.find('\0') != std::string::npos)
    throw py::value_error("path holds a null byte");
  samples s;
  std::string error;
  bool ok;
  {
    py::gil_scoped_release release;
    ok = read_image(path.c_str(), {.all_pages = stack}, &s, &error);
  }
  if (!ok)
    throw py::value_error(error);
  std::vector<py::ssize_t> shape;
  if (stack)
    shape.push_back(s.pages);
  shape.push_back(s.height);
  shape.push_back(s.width);
  if (s.channels > 1)
    shape.push_back(s.channels);
  py::array out(dtype_of(s), shape);
  std::memcpy(out.mutable_data(), s.data.get(), s.count() * sample_bytes(s.kind));
  py::dict facts;
  facts["colours"] = s.colours;
  facts["alpha"] = s.alpha;
  facts["bits"] = s.bits;
  facts["pages"] = s.file_pages;
  return py::make_tuple(out, facts);
}

sample_kind kind_of(const py::dtype& dtype) {
  const char kind = dtype.kind();
  const py::ssize_t size = dtype.itemsize();
  if (kind == 'b' || (kind == 'u' && size == 1))
    return sample_kind::u8;
  if (kind == 'u' && size == 2)
    return sample_kind::u16;
  if (kind == 'u' && size == 4)
    return sample_kind::u32;
  if (kind == 'i' && size == 1)
    return sample_kind::i8;
  if (kind == 'i' && size == 2)
    return sample_kind::i16;
  if (kind == 'i' && size == 4)
    return sample_kind::i32;
  if (kind == 'f' && size == 4)
    return sample_kind::f32;
  if (kind == 'f' && size == 8)
    return sample_kind::f64;
  throw py::type_error("samples of " + py::str(static_cast<const py::handle&>(dtype)).cast<std::string>() +
                       " are not taken: bool, 8 to 32-bit integers, float32 "
                       "or float64");
}

// The mask a rule makes of a C-contiguous array of pixels (..., channels)
// with the facts given; returns (mask, value, report). rule is "" for the
// exact-colour rule, else parsed as gridmere-count's -t.
py::tuple decide(const py::array& image, int64_t pixels_per_page,
                 int64_t pages, int64_t channels, int32_t colours, bool alpha,
                 int32_t bits, const std::string& rule, bool light,
                 bool transparent_is_background,
                 const std::vector<uint8_t>& background,
                 const std::vector<py::ssize_t>& mask_shape) {
  foreground_options o;
  if (!rule.empty()) {
    const std::string refusal = read_threshold_rule(rule, &o.rule);
    if (!refusal.empty())
      throw py::value_error(refusal);
  }
  o.side = light ? foreground_side::light : foreground_side::dark;
  o.alpha = transparent_is_background;
  for (int c = 0; c < 3; ++c)
    o.background[c] = background.at(static_cast<size_t>(c));
  samples s;
  s.width = pixels_per_page;
  s.height = 1;
  s.pages = pages;
  s.channels = channels;
  s.colours = colours;
  s.alpha = alpha;
  s.kind = kind_of(image.dtype());
  s.bits = bits;
  if (!samples_allocate(&s, SIZE_MAX))
    throw py::value_error("image is empty");
  std::memcpy(s.data.get(), image.data(), s.count() * sample_bytes(s.kind));
  py::array_t<bool> mask(mask_shape);
  foreground_report r;
  {
    py::gil_scoped_release release;
    r = decide_foreground(s, o, 1, 0, reinterpret_cast<uint8_t*>(mask.mutable_data()));
  }
  py::dict report;
  report["pixels"] = r.pixels;
  report["foreground"] = r.foreground;
  report["transparent_foreground"] = r.transparent_foreground;
  report["many_colours"] = r.many_colours();
  report["nearly_all"] = r.nearly_all();
  py::object value = py::none();
  if (o.rule.kind != threshold_kind::exact_colour) {
    if (is_float(s.kind))
      value = py::float_(r.threshold);
    else
      value = py::int_(static_cast<long long>(r.threshold));
  }
  return py::make_tuple(mask, value, report);
}

// gridmere's outline of a 2-D bool array: the foreground pixels with a
// background side neighbour inside the picture.
py::array_t<bool> outline(const py::array_t<bool, py::array::c_style>& mask) {
  const int64_t h = mask.shape(0), w = mask.shape(1);
  image_ptr m = image_new(w, h, 1);
  const bool* src = mask.data();
  for (int64_t i = 0; i < w * h; ++i)
    m->pixels[i] = src[i] ? 0 : 255;
  image_ptr e;
  {
    py::gil_scoped_release release;
    e = detect_edges(m.get());
  }
  py::array_t<bool> out({h, w});
  bool* dst = out.mutable_data();
  for (int64_t i = 0; i < w * h; ++i)
    dst[i] = e->pixels[i] == 0;
  return out;
}

// Whether the side is light, as --foreground reads it, or its refusal.
bool light_side(const std::string& text) {
  foreground_side side;
  const std::string refusal = read_foreground_side(text, &side);
  if (!refusal.empty())
    throw py::value_error(refusal);
  return side == foreground_side::light;
}

}  // namespace

void bind_pictures(py::module_& m) {
  m.def("read_samples", &read_samples, py::arg("path"), py::arg("stack"));
  m.def("decide", &decide, py::arg("image"), py::arg("pixels_per_page"),
        py::arg("pages"), py::arg("channels"), py::arg("colours"),
        py::arg("alpha"), py::arg("bits"), py::arg("rule"), py::arg("light"),
        py::arg("transparent_is_background"), py::arg("background"),
        py::arg("mask_shape"));
  m.def("outline", &outline, py::arg("mask"));
  m.def("memory_ceiling", &memory_ceiling);
  m.def("light_side", &light_side, py::arg("text"));
}
