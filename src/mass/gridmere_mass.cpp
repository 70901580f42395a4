// gridmere-mass: the measures made from the masses of boxes rather than
// their occupancy: the multifractal spectrum, the sandbox and mass-radius;
// and from the grey of the whole picture, read by its samples, the
// variogram and madogram.
//
// The driver: scans the command line, reads the picture into its masses
// (a PNG under the exact-colour rule as gridmere reads it; any other
// picture, a rule on the samples or a --stack through the readers of every
// kind and the foreground rules, whose threshold and warnings it prints on
// standard error as gridmere-count does), measures every side (the spectrum from the masses themselves; the
// sandbox and mass-radius from their summed-area table, the masses
// released once it exists), and prints the table, or with --fit the fit of it
// that gridmere-fit would print. Every error prints one
// "<name>: error: ..." line and ends the run with status 1, with nothing
// on standard output.

#include <algorithm>
#include <cinttypes>
#include <type_traits>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "count_table.h"
#include "foreground/foreground_notes.h"
#include "foreground/threshold.h"
#include "mass/box_masses.h"
#include "mass/mass_radius.h"
#include "mass/mass_text.h"
#include "mass/sandbox.h"
#include "mass/multifractal.h"
#include "mass/summed_table.h"
#include "mass_options.h"
#include "png/png_io.h"
#include "read/read_image.h"
#include "surface/surface_grey.h"
#include "surface/variogram.h"
#include "tiles/partial_format.h"
#include "tiles/partial_merge.h"
#include "tiles/tile_masses.h"
#include "report.h"
#include "table_fit.h"
#include "util/arguments.h"
#include "util/block.h"
#include "util/fail.h"
#include "util/image.h"
#include "util/program.h"
#include "util/number_text.h"
#include "util/workers.h"

namespace {

mass_settings scan(const char* name, int argc, char** argv) {
  mass_settings s;
  const mass_scan_result r = scan_mass_words(&s, argc, argv);
  if (r.ending != mass_scan_ending::done)
    fail(name, "%s", r.message.c_str());
  return s;
}

// The masses of a run, one a pixel (voxel), of one unsigned kind (u8,
// u16 or u32), rows left to right, top to bottom, pages one after the
// other: in the mask of gridmere's PNG reading, or in the samples' own
// array.
struct mass_grid {
  image_ptr mask;
  samples pic;
  block<uint8_t> cells;
  sample_kind kind = sample_kind::u8;
  const void* data = nullptr;
  int64_t width = 0;
  int64_t height = 0;
  int64_t depth = 1;
  bool volume = false;

  int64_t extent() const { return std::max({width, height, volume ? depth : 1}); }
};

// The picture's masses by gridmere's reading of a PNG, one byte a pixel:
// a foreground pixel (any colour but the background's) weighs 1, or with
// grey weights its grey value, the mean of its samples rounded down (the
// sample itself in a grey picture); the background weighs nothing. Grey
// masses are made in the mask's own bytes; binary ones straight from the
// decoded rows, with no mask.
mass_grid read_masses(const char* name, const mass_settings& s,
                      int32_t workers) {
  mass_grid g;
  if (!s.grey) {
    image_ptr ones = read_png_ones(
        s.input, {.mask_colour = s.mask_colour, .threads = workers});
    if (!ones)
      fail(name, "couldn't read input");
    g.width = ones->width;
    g.height = ones->height;
    g.data = ones->pixels;
    g.mask = std::move(ones);
    return g;
  }
  image_ptr rgb;
  image_ptr mask =
      read_png_masked(s.input, s.mask_colour, &rgb);
  if (!mask)
    fail(name, "couldn't read input");
  uint8_t* m = mask->pixels;
  const int64_t pixels = mask->width * mask->height;
  const uint8_t* p = rgb->pixels;
  for (int64_t k = 0; k < pixels; ++k, p += 3)
    m[k] = m[k] == 0 ? static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3) : 0;
  g.width = mask->width;
  g.height = mask->height;
  g.data = mask->pixels;
  g.mask = std::move(mask);
  return g;
}

// One line "<name>: <text>" on standard error, escaped as fail() escapes
// its line.
void note(const char* name, const std::string& text) {
  const std::string line = printable(name) + ": " + printable(text) + "\n";
  fputs(line.c_str(), stderr);
}

foreground_options rule_of(const mass_settings& s) {
  foreground_options o{.rule = s.threshold, .side = s.side, .alpha = s.alpha != 0};
  std::copy(s.mask_colour, s.mask_colour + 3, o.background);
  return o;
}

// The grey weights made in place in the samples' own array: pixel k's
// mass, its grey (the sample of a grey picture, the mean of red, green
// and blue rounded down) when foreground[k] is 1, else 0, written at
// element k, which no later pixel's samples precede.
template <class T>
void weigh_in_place(samples* pic, const uint8_t* foreground) {
  T* v = pic->as<T>();
  const int64_t channels = pic->channels;
  const int64_t pixels = pic->width * pic->height * pic->pages;
  const bool grey = pic->colours == 1;
  for (int64_t k = 0; k < pixels; ++k) {
    const T* p = v + k * channels;
    const uint64_t value =
        grey ? p[0]
             : (uint64_t{p[0]} + uint64_t{p[1]} + uint64_t{p[2]}) / 3;
    v[k] = foreground[k] ? static_cast<T>(value) : T{0};
  }
}

// The masses by the readers of every kind and the foreground rules: one
// page, or with --stack every page as a volume. Binary masses are one byte
// a voxel (made in the samples' array when it is one channel of bytes);
// grey ones keep the samples' kind, so 16 and 32-bit values weigh exactly.
mass_grid sample_masses(const char* name, const mass_settings& s) {
  mass_grid g;
  samples& pic = g.pic;
  {
    std::string error;
    if (!read_image(s.input, {.all_pages = s.stack != 0}, &pic, &error))
      fail(name, "%s", error.c_str());
  }
  if (const std::string line = pages_note(s.input, pic, s.stack != 0);
      !line.empty())
    note(name, line);
  const bool whole = pic.kind == sample_kind::u8 ||
                     pic.kind == sample_kind::u16 ||
                     pic.kind == sample_kind::u32;
  if (s.grey && !whole)
    fail(name, "%s: --weights grey takes unsigned whole samples, not %s",
         s.input, sample_kind_name(pic.kind));
  g.width = pic.width;
  g.height = pic.height;
  g.depth = pic.pages;
  g.volume = s.stack != 0;
  const size_t voxels = static_cast<size_t>(pic.width * pic.height * pic.pages);
  const bool in_place =
      !s.grey && pic.kind == sample_kind::u8 && pic.channels == 1;
  if (!in_place)
    g.cells = block<uint8_t>(voxels, unfilled);
  uint8_t* out = in_place ? pic.data.get() : g.cells.data();
  const foreground_report r = decide_foreground(pic, rule_of(s), 1, 0, out);
  for (const std::string& line : foreground_notes(rule_of(s), pic, r))
    note(name, line);
  if (!s.grey) {
    if (!in_place)
      pic.data.reset();
    g.data = out;
    return g;
  }
  g.kind = pic.kind;
  switch (pic.kind) {
    case sample_kind::u8: weigh_in_place<uint8_t>(&pic, out); break;
    case sample_kind::u16: weigh_in_place<uint16_t>(&pic, out); break;
    default: weigh_in_place<uint32_t>(&pic, out); break;
  }
  g.cells = block<uint8_t>();
  g.data = pic.data.get();
  return g;
}

// Whether the PNG at path stores 16-bit samples, by its header's bit
// depth (byte 24, in the IHDR chunk that must come first).
bool sixteen_bit_png(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f)
    return false;
  uint8_t start[25];
  const bool whole = fread(start, 1, sizeof start, f) == sizeof start;
  fclose(f);
  return whole && start[24] == 16;
}

// The masses by whichever reading the settings ask for: gridmere's for a
// PNG under the exact-colour rule, unless its grey weights are 16-bit
// samples, which its 8 bits a channel would cut.
mass_grid picture_masses(const char* name, const mass_settings& s,
                         int32_t workers) {
  const file_kind kind = file_kind_at(s.input);
  const bool as_gridmere =
      kind == file_kind::unknown ||
      (kind == file_kind::png && !(s.grey && sixteen_bit_png(s.input)));
  return !uses_samples(s) && as_gridmere ? read_masses(name, s, workers)
                                         : sample_masses(name, s);
}

// f(masses as their kind's type).
template <class F>
auto on_masses(const mass_grid& g, F f) {
  switch (g.kind) {
    case sample_kind::u16: return f(static_cast<const uint16_t*>(g.data));
    case sample_kind::u32: return f(static_cast<const uint32_t*>(g.data));
    default: return f(static_cast<const uint8_t*>(g.data));
  }
}

// The summed-area (summed-volume) table of masses, which it leaves as
// they were.
summed_table summed(const char* name, const mass_grid& g, int32_t workers) {
  try {
    return on_masses(g, [&](const auto* m) {
      return sum_masses(m, g.width, g.height, g.depth, g.volume, workers);
    });
  } catch (const std::overflow_error&) {
    fail(name, "the masses sum past 64 bits");
  }
}

table_fit_request request_of(const mass_settings& s) {
  return {s.start_radius, s.end_radius, s.auto_range != 0, s.min_side,
          s.max_side};
}

// The report of gridmere-fit on a table of masses, or the end of the run
// when its rows cannot be fitted as asked.
std::string fitted(const char* name, const mass_settings& s,
                   const std::vector<int64_t>& sides,
                   const std::vector<double>& masses) {
  fit_table table;
  table.name = s.input;
  table.sides = sides;
  table.masses = masses;
  if (table.sides.size() < 2)
    fail(name, "%s: fewer than two sides to fit", table.name.c_str());
  fit_result fit;
  const table_fit_refusal refusal = fit_rows(table, request_of(s), &fit);
  if (refusal != table_fit_refusal::none)
    fail(name, "%s: %s", table.name.c_str(),
         table_fit_refusal_text(table, request_of(s), refusal).c_str());
  return format_report(table, fit);
}

std::string sandbox_text(const char* name, const mass_settings& s,
                         const summed_table& t,
                         const std::vector<int64_t>& sides, int32_t workers) {
  const std::vector<sandbox_row> rows = sandbox(t, sides, workers);
  if (!s.fit)
    return sandbox_table_text(rows);
  std::vector<int64_t> kept;
  std::vector<double> masses;
  for (const sandbox_row& r : rows)
    if (r.centres) {
      kept.push_back(r.side);
      masses.push_back(r.mass);
    }
  return fitted(name, s, kept, masses);
}

std::string radius_text(const char* name, const mass_settings& s,
                        const summed_table& t,
                        const std::vector<int64_t>& sides) {
  mass_point centre = centre_of_mass(t);
  if (s.has_point && !t.volume) {
    if (s.point_x >= t.width || s.point_y >= t.height)
      fail(name, "point %lld,%lld lies outside the picture (%lld x %lld)",
           static_cast<long long>(s.point_x),
           static_cast<long long>(s.point_y),
           static_cast<long long>(t.width), static_cast<long long>(t.height));
    centre = {s.point_x, s.point_y, 0};
  } else if (s.has_point) {
    if (s.point_x >= t.width || s.point_y >= t.height || s.point_z >= t.depth)
      fail(name,
           "point %lld,%lld,%lld lies outside the stack (%lld x %lld x %lld)",
           static_cast<long long>(s.point_x),
           static_cast<long long>(s.point_y),
           static_cast<long long>(s.point_z),
           static_cast<long long>(t.width), static_cast<long long>(t.height),
           static_cast<long long>(t.depth));
    centre = {s.point_x, s.point_y, s.point_z};
  }
  const std::vector<radius_row> rows = mass_radius(t, centre, sides);
  if (!s.fit)
    return radius_table_text(rows);
  std::vector<double> masses;
  for (const radius_row& r : rows)
    masses.push_back(static_cast<double>(r.mass));
  return fitted(name, s, sides, masses);
}

// The rows of the spectrum's fit: every side, or with gridmere-fit's range
// options the rows gridmere-fit would fit on the table of occupied boxes.
fit_range spectrum_rows(const char* name, const mass_settings& s,
                        const std::vector<side_masses>& boxes) {
  fit_table table;
  table.name = s.input;
  for (const side_masses& b : boxes) {
    table.sides.push_back(b.side);
    table.counts.push_back(b.occupied());
  }
  if (table.sides.size() < 2)
    fail(name, "%s: fewer than two sides to fit", table.name.c_str());
  if (!s.range_given)
    return {0, static_cast<int32_t>(table.sides.size()) - 1};
  fit_result fit;
  const table_fit_refusal refusal = fit_rows(table, request_of(s), &fit);
  if (refusal != table_fit_refusal::none)
    fail(name, "%s: %s", table.name.c_str(),
         table_fit_refusal_text(table, request_of(s), refusal).c_str());
  return fit.range;
}

// The spectrum's table of the histograms boxes, whose pixels weigh their
// grey when grey, with the warning of q that rest on a few sample steps.
std::string spectrum_of(const char* name, const mass_settings& s,
                        const std::vector<side_masses>& boxes, bool grey) {
  const uint64_t total = boxes.empty() ? 0 : boxes[0].total();
  const fit_range rows = spectrum_rows(name, s, boxes);
  const std::vector<double> qs = s.qs.empty() ? default_qs() : s.qs;
  if (grey) {
    std::string few;
    for (const double q : qs)
      if (rests_on_few_steps(boxes, total, q, rows))
        few += (few.empty() ? "" : ", ") + format_number(q);
    if (!few.empty())
      fprintf(stderr,
              "%s: warning: q = %s rest on boxes of at most %d sample steps: "
              "quantisation may be read as structure\n",
              printable(name).c_str(), few.c_str(),
              static_cast<int>(handful_of_steps));
  }
  return spectrum_table_text(fit_spectrum(boxes, total, qs, rows));
}

std::string spectrum_text(const char* name, const mass_settings& s,
                          const mass_grid& g,
                          const std::vector<int64_t>& sides, int32_t workers) {
  std::vector<side_masses> boxes;
  try {
    boxes = on_masses(g, [&](const auto* m) {
      return corner_masses(m, g.width, g.height, g.depth, g.volume, sides,
                           workers);
    });
  } catch (const std::overflow_error&) {
    fail(name, "the masses sum past 64 bits");
  }
  return spectrum_of(name, s, boxes, s.grey != 0);
}

// --partial: the histograms of the boxes the tile (the whole picture
// without --tile) owns, with their corner counts, from its region cut
// from the picture's masses, written to the file.
void write_partial(const char* name, const mass_settings& s,
                   const mass_grid& masses, int32_t workers) {
  tile_geometry g{masses.width, masses.height, 0, 0, masses.width,
                  masses.height};
  if (s.tile_given)
    g = {masses.width, masses.height, s.tile[0], s.tile[1], s.tile[2],
         s.tile[3]};
  if (!geometry_refusal(g).empty())
    fail(name, "the tile %" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64
               " is not within the %" PRId64 "x%" PRId64 " picture",
         g.x, g.y, g.tile_width, g.tile_height, g.width, g.height);
  tile_partial p;
  p.geometry = g;
  p.request.sides = sides_of(s.sides, masses.extent());
  p.request.layout = {grid_kind::corner};
  p.request.masses = s.grey ? tile_weights::grey : tile_weights::binary;
  if (const std::string why = request_refusal(p.request); !why.empty())
    fail(name, "%s", why.c_str());
  const int64_t halo = p.request.sides.back() - 1;
  const int64_t w = region_width(g, halo), h = region_height(g, halo);
  try {
    p.masses = on_masses(masses, [&](const auto* m) {
      using T = std::remove_cv_t<std::remove_pointer_t<decltype(m)>>;
      block<T> region(static_cast<size_t>(w) * static_cast<size_t>(h),
                      unfilled);
      for (int64_t y = 0; y < h; ++y)
        std::copy_n(m + (g.y + y) * masses.width + g.x, w,
                    region.data() + y * w);
      return tile_masses(region.data(), g, p.request.sides, workers);
    });
  } catch (const std::overflow_error&) {
    fail(name, "the masses sum past 64 bits");
  }
  counts_of_masses(&p);
  if (const std::string why = write_partial_file(s.partial, p); !why.empty())
    fail(name, "%s", why.c_str());
}

// --merge: the parts read one at a time into the sums, then the spectrum
// of the whole picture, or with -p the partial of their union.
int merge_parts(const char* name, const mass_settings& s) {
  partial_merge merge;
  for (const char* part : s.parts) {
    tile_partial p;
    std::string why = read_partial_file(part, &p);
    if (why.empty() && p.request.masses == tile_weights::none)
      why = printable(part) + ": a partial count without the masses' "
            "histograms";
    if (why.empty())
      why = merge.add(std::move(p), printable(part));
    if (!why.empty())
      fail(name, "%s", why.c_str());
  }
  std::string out;
  if (s.partial) {
    if (const std::string why = write_combined(merge, s.partial); !why.empty())
      fail(name, "%s", why.c_str());
  } else {
    merged_counts m;
    if (const std::string why = merge.finish(&m); !why.empty())
      fail(name, "%s", why.c_str());
    mass_settings named = s;
    named.input = s.parts[0];
    out = spectrum_of(name, named, m.masses,
                      m.request.masses == tile_weights::grey);
  }
  fputs(out.c_str(), stdout);
  finish_standard_output(name);
  return 0;
}

// The table "lag variation" of grey, one sample a pixel of type T, or
// with --fit gridmere-fit's report of log2 variation against log2 lag
// with the dimension D = 3 - slope / p, its standard error and interval
// divided by p alike.
template <class T>
int measure_variation(const char* name, const mass_settings& s,
                      const samples& grey, int32_t workers) {
  const int64_t w = grey.width, h = grey.height;
  const int64_t extent = std::max(w, h);
  const std::vector<int64_t> lags =
      s.sides.from == side_source::powers_of_two ? variogram_lags(extent)
                                                 : sides_of(s.sides, extent);
  const int32_t p = s.measure == mass_measure::variogram ? 2 : 1;
  std::vector<lag_variation> rows;
  const std::string refusal = variation_at_lags(
      grey_view<T>{grey.as<T>(), w, h}, lags, p, workers, &rows);
  if (!refusal.empty())
    fail(name, "%s", refusal.c_str());
  std::string out;
  if (!s.fit) {
    out = variation_table_text(rows);
  } else {
    fit_table table;
    table.name = s.input;
    for (const lag_variation& r : rows)
      if (r.pairs) {
        table.sides.push_back(r.lag);
        table.masses.push_back(r.variation);
      }
    if (table.sides.size() < 2)
      fail(name, "%s: fewer than two lags to fit", table.name.c_str());
    fit_result fit;
    const table_fit_refusal why = fit_rows(table, request_of(s), &fit);
    if (why != table_fit_refusal::none)
      fail(name, "%s: %s", table.name.c_str(),
           table_fit_refusal_text(table, request_of(s), why).c_str());
    fit.dimension = 3 - fit.slope / p;
    if (fit.has_interval) {
      fit.standard_error /= p;
      fit.low = fit.dimension - fit.t * fit.standard_error;
      fit.high = fit.dimension + fit.t * fit.standard_error;
    }
    out = format_report(table, fit);
  }
  fputs(out.c_str(), stdout);
  finish_standard_output(name);
  return 0;
}

// The picture read by its samples (any format and kind the readers take),
// its grey as gridmere-count --surface makes it (surface/surface_grey).
int run_variation(const char* name, const mass_settings& s, int32_t workers) {
  samples grey;
  {
    samples pic;
    std::string error;
    if (!read_image(s.input, {}, &pic, &error))
      fail(name, "%s", error.c_str());
    const std::string refusal = surface_grey(std::move(pic), &grey);
    if (!refusal.empty())
      fail(name, "%s", refusal.c_str());
  }
  switch (grey.kind) {
    case sample_kind::u8: return measure_variation<uint8_t>(name, s, grey, workers);
    case sample_kind::u16: return measure_variation<uint16_t>(name, s, grey, workers);
    case sample_kind::u32: return measure_variation<uint32_t>(name, s, grey, workers);
    case sample_kind::f32: return measure_variation<float>(name, s, grey, workers);
    default: return measure_variation<double>(name, s, grey, workers);
  }
}

int run(const char* name, int argc, char** argv) {
  const mass_settings s = scan(name, argc, argv);
  if (s.help) {
    fputs(mass_usage_text(name).c_str(), stderr);
    return s.bad_option ? 1 : 0;
  }
  if (s.version)
    print_version(name);
  const std::string refusal = mass_settings_refusal(s);
  if (!refusal.empty())
    fail(name, "%s", refusal.c_str());

  const int32_t workers = s.threads ? s.threads : usable_processors();
  if (s.merge)
    return merge_parts(name, s);
  if (s.measure == mass_measure::variogram ||
      s.measure == mass_measure::madogram)
    return run_variation(name, s, workers);
  mass_grid masses = picture_masses(name, s, workers);
  if (s.partial) {
    write_partial(name, s, masses, workers);
    finish_standard_output(name);
    return 0;
  }
  const std::vector<int64_t> sides = sides_of(s.sides, masses.extent());
  std::string out;
  if (s.measure == mass_measure::spectrum) {
    out = spectrum_text(name, s, masses, sides, workers);
  } else {
    // The boxes about points need the summed-area table, and it the
    // masses no more.
    const summed_table t = summed(name, masses, workers);
    masses = mass_grid();
    out = s.measure == mass_measure::sandbox
              ? sandbox_text(name, s, t, sides, workers)
              : radius_text(name, s, t, sides);
  }
  fputs(out.c_str(), stdout);
  finish_standard_output(name);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return run_program(argc, argv, "gridmere-mass", run, heap_pages::keep);
}
