/*
 * Takes one picture from its path to a line of CSV. A surface is counted from its grey samples;
 * anything else is first reduced to foreground, as a mask or as a volume's cells, and then counted
 * at a list of sides. row_of fits those counts and gathers the checks, while the long form prints
 * the counts with no fit. Errors travel as strings, "" meaning success, and std::bad_alloc is
 * turned into such a string by measure_file. An empty threshold in the counts stands for the
 * exact-colour rule until row_of puts the colour in its place.
 */
#include "picture_row.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string_view>

#include "fit_warning.h"
#include "foreground/foreground_notes.h"
#include "foreground/threshold.h"
#include "grid/lacunarity.h"
#include "levels/mask.h"
#include "png/png_io.h"
#include "read/read_image.h"
#include "report.h"
#include "surface/grey_view.h"
#include "surface/surface_grey.h"
#include "util/block.h"
#include "util/number_text.h"
#include "volume/volume.h"
#include "volume/volume_grid.h"
#include "volume/volume_lacunarity.h"

namespace {

std::string grid_text(const grid_layout& grid) {
  switch (grid.kind) {
    case grid_kind::all: return "all";
    case grid_kind::corner: return "corner";
    case grid_kind::shape: return "shape";
    case grid_kind::lattice: return "lattice:" + std::to_string(grid.lattice);
  }
  return "";
}

std::string colour_text(const uint8_t colour[3]) {
  // Holds "#", six hex digits and the terminator: {255, 0, 16} gives "#ff0010".
  char text[8];
  snprintf(text, sizeof text, "#%02x%02x%02x", colour[0], colour[1], colour[2]);
  return text;
}

// The table gridmere-fit would read from gridmere-count's output.
fit_table table_of(const std::string& file, const picture_counts& counts) {
  // Sides and counts are pushed in step, so an index into one fits the other; row_of relies on
  // this when it looks up sides by the fit's radii.
  fit_table table;
  table.name = file;
  for (const side_count& c : counts.counts) {
    table.sides.push_back(c.side);
    table.counts.push_back(c.count);
  }
  return table;
}

// Whether the file at path is one of the kinds the readers of samples take
// (TIFF, JPEG, PNM) rather than one gridmere's own reader reads or refuses.
bool read_by_samples(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened, or that gives no bytes below, answers false and so goes to the
  // PNG reader, which is left to fail on it.
  if (fd < 0)
    return false;
  uint8_t start[8];
  const ssize_t got = read(fd, start, sizeof start);
  close(fd);
  const file_kind kind = got > 0 ? file_kind_of(start, static_cast<size_t>(got))
                                 : file_kind::unknown;
  return kind != file_kind::png && kind != file_kind::unknown;
}

foreground_options rule_of(const measure_settings& settings) {
  foreground_options rule{.rule = settings.threshold,
                          .side = settings.side,
                          .alpha = settings.alpha};
  // An array member cannot be initialised from another array, so the three colour bytes are copied
  // after the rest.
  std::copy(settings.mask_colour, settings.mask_colour + 3, rule.background);
  return rule;
}

// A warning line of foreground_notes.h as the warning field holds it:
// without "warning: ", and without commas, which would split the field
// for the readers of CSV that a comma-free field lets cut and awk be.
std::string warning_text(std::string line) {
  // For example, "warning: dark, flat" becomes "dark flat".
  constexpr std::string_view lead = "warning: ";
  if (line.starts_with(lead))
    line.erase(0, lead.size());
  std::erase(line, ',');
  return line;
}

// A picture read by its samples, its foreground decided by the settings'
// rule: a mask, or with stack a volume's cells; "" or the message.
// The warnings one picture's run prints about its foreground and its
// pages, into out's, as the warning field holds them.
void note_warnings(const foreground_options& rule, const samples& pic,
                   const foreground_report& report, bool all_pages,
                   picture_foreground* out) {
  // The row names its file already, in the file column.
  if (const std::string pages = pages_note("the file", pic, all_pages);
      !pages.empty())
    out->warnings.push_back(warning_text(pages));
  // The notes may hold lines that are not warnings; those without the lead are dropped here and do
  // not reach the row.
  for (const std::string& line : foreground_notes(rule, pic, report))
    if (line.starts_with("warning: "))
      out->warnings.push_back(warning_text(line));
}

// Reads the samples into out->pic, lets decide_foreground write one byte a pixel, and frees what
// the counting no longer needs. The two branches use opposite byte values: a stack's cells are 1
// for foreground and 0 for background, as count_volume expects, and a mask is 0 and 255, as
// detect_edges expects.
std::string samples_foreground(const char* path,
                               const measure_settings& settings,
                               picture_foreground* out) {
  // Refused before the file is read, since the outline is made by detect_edges, which works on a
  // single mask.
  if (settings.stack && settings.edge)
    return stack_edge_refusal;
  samples& pic = out->pic;
  std::string error;
  if (!read_image(path, {.all_pages = settings.stack}, &pic, &error))
    return error;
  const foreground_options rule = rule_of(settings);
  foreground_report r;
  if (settings.stack) {
    // One 8-bit channel becomes its cells in place.
    const bool in_place = pic.kind == sample_kind::u8 && pic.channels == 1;
    if (!in_place)
      out->cells = block<uint8_t>(
          static_cast<size_t>(pic.width * pic.height * pic.pages), unfilled);
    // In place, the cells are pic's own buffer, so the samples are overwritten by the decision and
    // pic.data has to stay alive; otherwise they lie in out->cells and pic.data can go.
    uint8_t* cells = in_place ? pic.data.get() : out->cells.data();
    r = decide_foreground(pic, rule, 1, 0, cells);
    note_warnings(rule, pic, r, settings.stack, out);
    if (!in_place)
      pic.data.reset();
    // The volume merely points at the cells. Their owner, pic or cells, is in the same *out, which
    // must therefore live as long as the volume is used.
    out->volume = {cells, pic.width, pic.height, pic.pages};
  } else {
    out->mask = image_new(pic.width, pic.height, 1);
    r = decide_foreground(pic, rule, 0, 255, out->mask->pixels);
    // Called before pic.data is released, because the notes are made from pic as well as from the
    // report.
    note_warnings(rule, pic, r, settings.stack, out);
    pic.data.reset();
    // detect_edges returns a new image, and the old mask is freed by the assignment once the
    // outline is complete.
    if (settings.edge)
      out->mask = detect_edges(out->mask.get());
  }
  // The exact-colour rule has no threshold to report; the empty text makes row_of print the mask
  // colour instead.
  out->threshold = rule.rule.kind == threshold_kind::exact_colour
                       ? ""
                       : threshold_text(r.threshold, pic.kind);
  return "";
}

// The surface of grey, one sample a pixel of type T, counted into *out:
// "" or the refusal of its rule.
template <class T>
std::string count_surface(const samples& grey, const measure_settings& settings,
                          int32_t workers, picture_counts* out) {
  const int64_t w = grey.width, h = grey.height;
  // The powers-of-two choice takes its sides from surface_sides here, not from sides_of as for a
  // foreground; other choices go through sides_of in both cases.
  const std::vector<int64_t> sides =
      settings.sides.from == side_source::powers_of_two
          ? surface_sides(std::max(w, h))
          : sides_of(settings.sides, std::max(w, h));
  surface_range range;
  const std::string refusal =
      surface_counts(grey_view<T>{grey.as<T>(), w, h}, sides, settings.grid,
                     settings.surface_rules, workers, &out->counts, &range);
  // These fields are filled even when the counting was refused, so *out means something only when
  // the returned string is empty.
  out->width = w;
  out->height = h;
  out->surface = true;
  // A surface has no foreground threshold, so that column carries the range of grey levels found
  // while counting.
  out->threshold = threshold_text(range.levels, grey.kind);
  return refusal;
}

// The picture at path read by its samples, its grey counted as a surface.
std::string surface_file(const char* path, const measure_settings& settings,
                         int32_t workers, picture_counts* out) {
  samples grey;
  {
    // The inner block ends pic's life before the counting starts, so that the samples as read and
    // their grey are not both held through it.
    samples pic;
    std::string error;
    if (!read_image(path, {}, &pic, &error))
      return error;
    if (const std::string refusal = surface_grey(std::move(pic), &grey);
        !refusal.empty())
      return std::string(path) + ": " + refusal;
  }
  std::string refusal;
  switch (grey.kind) {
    case sample_kind::u8:
      refusal = count_surface<uint8_t>(grey, settings, workers, out);
      break;
    case sample_kind::u16:
      refusal = count_surface<uint16_t>(grey, settings, workers, out);
      break;
    case sample_kind::u32:
      refusal = count_surface<uint32_t>(grey, settings, workers, out);
      break;
    case sample_kind::f32:
      refusal = count_surface<float>(grey, settings, workers, out);
      break;
    // Whatever kind is left is read as double, so a new sample kind from surface_grey needs its
    // own case above.
    default:
      refusal = count_surface<double>(grey, settings, workers, out);
      break;
  }
  return refusal.empty() ? "" : std::string(path) + ": " + refusal;
}

// The rule column: the rule's name and what changes it.
std::string rule_column(const measure_settings& settings) {
  if (settings.surface)
    return settings.surface_rules.method == surface_method::dbc ? "dbc"
                                                                : "sdbc";
  const bool exact = settings.threshold.kind == threshold_kind::exact_colour;
  std::string rule = exact ? "colour" : threshold_rule_text(settings.threshold);
  // The side matters to threshold rules alone, so an exact colour ignores it: with alpha and edge
  // set it gives "colour+alpha+edge", whatever the side.
  if (!exact && settings.side == foreground_side::light)
    rule += "+light";
  if (settings.alpha)
    rule += "+alpha";
  if (settings.edge)
    rule += "+edge";
  return rule;
}

}  // namespace

picture_counts count_picture(const foreground_bits& bits,
                             const measure_settings& settings,
                             int32_t workers) {
  picture_counts out;
  // Bits of a tall picture are turned; the row gives the picture's size.
  out.width = bits.turned ? bits.height : bits.width;
  out.height = bits.turned ? bits.width : bits.height;
  out.foreground = foreground_pixels(bits);
  // The larger of the two lengths is the same whether or not the bits are turned, so turning does
  // not change the sides.
  const std::vector<int64_t> sides =
      sides_of(settings.sides, std::max(bits.width, bits.height));
  out.counts = count_sides(bits, sides, settings.grid, workers);
  // Made from the same sides as the counts, because long_csv_lines pairs lacunarity[k] with
  // counts[k].
  if (settings.lacunarity)
    out.lacunarity = lacunarity(bits, sides, workers);
  return out;
}

picture_counts count_volume(const byte_volume& volume,
                            const measure_settings& settings,
                            int32_t workers) {
  picture_counts out;
  out.width = volume.width;
  out.height = volume.height;
  out.depth = volume.depth;
  const int64_t cells = volume.width * volume.height * volume.depth;
  // Any nonzero byte is foreground, not just the 1 that samples_foreground writes.
  for (int64_t i = 0; i < cells; ++i)
    out.foreground += volume.bytes[i] != 0;
  const std::vector<int64_t> sides = sides_of(
      settings.sides, std::max({volume.width, volume.height, volume.depth}));
  out.counts =
      count_volume_sides(volume, sides, settings.grid, 0, nullptr, workers);
  if (settings.lacunarity)
    out.lacunarity = volume_lacunarity(volume, sides);
  return out;
}

std::string read_picture_foreground(const char* path,
                                    const measure_settings& settings,
                                    picture_foreground* out) {
  // With by_samples set the file's kind is not looked at, so a PNG goes through the sample reader
  // as well.
  if (settings.by_samples || read_by_samples(path))
    return samples_foreground(path, settings, out);
  bool out_of_memory = false;
  out->mask = read_png_masked(path, settings.mask_colour, nullptr, nullptr,
                              &out_of_memory);
  // Kept apart from the unreadable file below: measure_file reports this as "out of memory", not
  // as "couldn't read".
  if (!out->mask && out_of_memory)
    throw std::bad_alloc();
  if (!out->mask)
    return "couldn't read " + std::string(path);
  if (settings.edge)
    out->mask = detect_edges(out->mask.get());
  return "";
}

// Both ways of measuring run inside the try, so a failed allocation costs this picture an error
// message and does not end the batch. On an error *out may be partly filled.
std::string measure_file(const char* path, const measure_settings& settings,
                         int32_t workers, picture_counts* out) {
  try {
    if (settings.surface)
      return surface_file(path, settings, workers, out);
    picture_foreground fg;
    if (const std::string error = read_picture_foreground(path, settings, &fg);
        !error.empty())
      return error;
    // No mask means a stack, whose cells are in fg.volume; fg stays alive through the count
    // because it owns them.
    if (!fg.mask) {
      *out = count_volume(fg.volume, settings, workers);
    } else {
      const foreground_bits bits =
          pack_foreground(fg.mask->pixels, fg.mask->width, fg.mask->height);
      // The packed bits are enough from here on, so the mask is freed before counting adds its own
      // memory.
      fg.mask.reset();
      *out = count_picture(bits, settings, workers);
    }
    // Set after the count, because assigning to *out above replaces the whole struct and would
    // wipe anything stored earlier.
    out->threshold = fg.threshold;
    out->warnings = std::move(fg.warnings);
    return "";
  } catch (const std::bad_alloc&) {
    return std::string(path) + ": out of memory";
  }
}

picture_row row_of(const std::string& file, const picture_counts& counts,
                   const measure_settings& settings) {
  const fit_table table = table_of(file, counts);
  fit_result fit{};
  // A fit that cannot be made turns into an error row with the file's name in front, so the batch
  // still gets a line for this picture.
  const table_fit_refusal refusal = fit_rows(table, settings.fit, &fit);
  if (refusal != table_fit_refusal::none)
    return error_row(file, file + ": " +
                               table_fit_refusal_text(table, settings.fit,
                                                      refusal));
  picture_row row;
  row.file = file;
  row.width = counts.width;
  row.height = counts.height;
  row.foreground = counts.foreground;
  row.surface = counts.surface;
  // The product is taken in doubles from its first factor on, so large sizes cannot overflow an
  // integer. With 25 foreground pixels in a 10 by 10 picture of depth 1 the share is 0.25.
  row.share = static_cast<double>(counts.foreground) /
              (static_cast<double>(counts.width) * counts.height *
               counts.depth);
  row.rule = rule_column(settings);
  row.threshold = counts.threshold.empty() ? colour_text(settings.mask_colour)
                                           : counts.threshold;
  row.grid = grid_text(settings.grid);
  row.fit = fit;
  // The fit's radii are indices into the table, not sides: with sides 1, 2, 4, 8, 16 and radii 1
  // to 4 the row says 2 and 16.
  row.min_side = table.sides[fit.range.start_radius];
  row.max_side = table.sides[fit.range.end_radius];
  const fit_checks checks = check_fit(table, fit);
  row.fewest_boxes = checks.fewest_boxes;
  row.min_local_slope = checks.min_local_slope;
  row.max_local_slope = checks.max_local_slope;
  // Copied, since counts is const; the picture's own warnings come before those of the fit.
  std::vector<std::string> warnings = counts.warnings;
  for (std::string& w : fit_warnings(table, fit))
    warnings.push_back(std::move(w));
  row.warning = warning_field(warnings);
  return row;
}

// The measured fields keep their defaults; row_csv_line prints none of them once error is
// nonempty.
picture_row error_row(const std::string& file, const std::string& error) {
  picture_row row;
  row.file = file;
  row.error = error;
  return row;
}

// These 21 names fix the column order that row_csv_line follows by hand, so a column added here
// must be added in both of its branches.
std::string row_csv_header() {
  return "file,width,height,foreground_pixels,foreground_share,rule,"
         "threshold,grid,dimension,r_squared,standard_error,low_95,high_95,"
         "min_side,max_side,points,fewest_boxes,min_local_slope,"
         "max_local_slope,warning,error\n";
}

std::string row_csv_line(const picture_row& r) {
  // The 20 commas leave the 19 columns between file and error empty, putting the message in the
  // 21st; the number must change with the header.
  if (!r.error.empty())
    return csv_field(r.file) + std::string(20, ',') + csv_field(r.error) +
           "\n";
  const fit_result& f = r.fit;
  // A surface has no foreground pixels or share; its lone comma here, with those around it, leaves
  // both columns empty.
  std::string line = csv_field(r.file) + "," + std::to_string(r.width) + "," +
                     std::to_string(r.height) + "," +
                     (r.surface ? std::string(",")
                                : std::to_string(r.foreground) + "," +
                                      format_number(r.share)) +
                     "," + csv_field(r.rule) + "," +
                     csv_field(r.threshold) + "," + csv_field(r.grid) + "," +
                     format_number(f.dimension) + "," +
                     format_number(f.r_squared) + ",";
  // Without an interval the standard error and both bounds are left empty, but their three commas
  // stay so that the later columns keep their places.
  if (f.has_interval)
    line += format_number(f.standard_error) + "," + format_number(f.low) +
            "," + format_number(f.high) + ",";
  else
    line += ",,,";
  // The comma before the newline closes the warning column and leaves the error column empty.
  return line + std::to_string(r.min_side) + "," + std::to_string(r.max_side) +
         "," + std::to_string(f.points) + "," + std::to_string(r.fewest_boxes) +
         "," + format_number(r.min_local_slope) + "," +
         format_number(r.max_local_slope) + "," + csv_field(r.warning) +
         ",\n";
}

std::string long_csv_header() {
  return "file,side,count,mean,sd,lacunarity,error\n";
}

std::string long_csv_lines(const std::string& file,
                           const picture_counts& counts,
                           const measure_settings& settings) {
  const std::string name = csv_field(file);
  const bool spread = has_spread(settings.grid);
  std::string out;
  // One line a side. Mean and sd are left empty unless the grid has a spread, and lacunarity
  // unless it was asked for, when counts.lacunarity must be as long as counts.counts.
  for (size_t k = 0; k < counts.counts.size(); ++k) {
    const side_count& c = counts.counts[k];
    out += name + "," + std::to_string(c.side) + "," + std::to_string(c.count) +
           "," + (spread ? format_number(c.mean) : "") + "," +
           (spread ? format_number(c.sd) : "") + "," +
           (settings.lacunarity ? format_number(counts.lacunarity[k]) : "") +
           ",\n";
  }
  return out;
}

std::string long_csv_error_line(const std::string& file,
                                const std::string& error) {
  // Six commas put the message in the seventh and last column of long_csv_header.
  return csv_field(file) + ",,,,,," + csv_field(error) + "\n";
}
