// gridmere-count: box counts at any box side, for every position of the
// grid or for one, with the gliding-box lacunarity beside them.
//
// The driver: scans the command line, reads the picture into its mask,
// packs the mask into bits (releasing the mask once they exist), counts
// every side, and prints the table; or writes a tile's partial counts
// (--partial), or merges partials into the table (--merge). A PNG under
// gridmere's own rule (every pixel not exactly the background colour) is
// read and masked as gridmere does (straight into bits for the table);
// any other picture, or a rule on the samples (-t, --foreground,
// -a, --stack), goes through the readers of every kind and the foreground
// rules, whose warnings and threshold are printed on standard error, each
// in one line. With --surface it reads the picture's grey instead and
// prints the surface's counts after the remarks that state their rules;
// with --objects it finds the objects of the picture (or of the stack),
// counts each as if it were alone and prints their rows. Every error
// prints one "<name>: error: ..." line and ends the run with status 1,
// with nothing on standard output.
//
// A batch (--csv, --long; with --objects, --csv or many pictures) prints
// its header, then measures the pictures on several threads, each read as
// one picture is read (its rule, its stack, its surface, its objects), and
// prints their rows in order: a picture that fails has its error row and
// its line on standard error, and the run goes on and ends with status 1.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "batch_run.h"
#include "count_options.h"
#include "foreground/foreground_notes.h"
#include "name_list.h"
#include "picture_objects.h"
#include "picture_row.h"
#include "streamed_count.h"
#include "foreground/threshold.h"
#include "grid/foreground_bits.h"
#include "grid/grid_count.h"
#include "grid/lacunarity.h"
#include "grid/side_table.h"
#include "levels/mask.h"
#include "objects/object_counts.h"
#include "objects/object_labels.h"
#include "objects/object_rows.h"
#include "png/png_io.h"
#include "read/read_image.h"
#include "surface/surface_count.h"
#include "surface/surface_grey.h"
#include "surface/surface_table.h"
#include "util/arguments.h"
#include "util/block.h"
#include "util/fail.h"
#include "util/image.h"
#include "util/memory.h"
#include "util/program.h"
#include "util/output_file.h"
#include "util/workers.h"
#include "tiles/partial_format.h"
#include "tiles/partial_merge.h"
#include "tiles/tile_counts.h"
#include "volume/volume.h"
#include "volume/volume_grid.h"
#include "volume/volume_lacunarity.h"

namespace {

count_settings scan(const char* name, int argc, char** argv) {
  count_settings s;
  const count_scan_result r = scan_count_words(&s, argc, argv);
  if (r.ending != count_scan_ending::done)
    fail(name, "%s", r.message.c_str());
  return s;
}

// One line "<name>: <text>" on standard error, escaped as fail() escapes
// its line.
void note(const char* name, const std::string& text) {
  const std::string line = printable(name) + ": " + printable(text) + "\n";
  fputs(line.c_str(), stderr);
}

// Whether the file at path is one gridmere reads: a PNG, or a file that
// cannot be opened or is of no kind the readers know, which gridmere's
// reader refuses as it always has.
bool read_as_gridmere_does(const char* path) {
  const file_kind kind = file_kind_at(path);
  return kind == file_kind::png || kind == file_kind::unknown;
}

// The picture's mask: read and masked as gridmere does, the mask made
// from each row as it is read, outlined when asked. A picture whose
// memory cannot be had is out of memory, not unreadable.
image_ptr read_foreground(const char* name, const count_settings& s) {
  bool out_of_memory = false;
  image_ptr mask =
      read_png_masked(s.inputs[0], s.mask_colour, nullptr, nullptr,
                      &out_of_memory);
  if (!mask)
    fail(name, out_of_memory ? "out of memory" : "couldn't read input");
  if (s.edge)
    mask = detect_edges(mask.get());
  return mask;
}

// The same foreground as bits: each row masked into bits as it is
// decoded, outlined when asked, with no byte mask between.
foreground_bits read_foreground_bits(const char* name, const count_settings& s) {
  bool out_of_memory = false;
  foreground_bits bits;
  const stream_plan plan{.mask_colour = s.mask_colour, .edge = s.edge != 0,
                         .threads = s.threads ? s.threads : usable_processors()};
  if (!read_png_bits(s.inputs[0], plan, &bits, nullptr, &out_of_memory))
    fail(name, out_of_memory ? "out of memory" : "couldn't read input");
  return bits;
}

// The picture's samples by the readers of every kind: one page, or with
// --stack every page.
samples read_samples(const char* name, const count_settings& s) {
  samples pic;
  std::string error;
  if (!read_image(s.inputs[0], {.all_pages = s.stack != 0}, &pic, &error))
    fail(name, "%s", error.c_str());
  if (const std::string line = pages_note(s.inputs[0], pic, s.stack != 0);
      !line.empty())
    note(name, line);
  return pic;
}

foreground_options rule_of(const count_settings& s) {
  foreground_options o{.rule = s.threshold, .side = s.side, .alpha = s.alpha != 0};
  std::copy(s.mask_colour, s.mask_colour + 3, o.background);
  return o;
}

// The threshold used and the warnings of what the rule found, each in one
// line.
void report(const char* name, const count_settings& s, const samples& pic,
            const foreground_report& r) {
  for (const std::string& line : foreground_notes(rule_of(s), pic, r))
    note(name, line);
}

void print_table(const char* name, const std::vector<side_count>& counts,
                 const count_settings& s, const std::vector<double>& lambda) {
  const std::string table = side_table_text(
      counts, has_spread(s.grid), s.lacunarity ? &lambda : nullptr);
  fputs(table.c_str(), stdout);
  finish_standard_output(name);
}

// A stack's cells, 1 foreground and 0 background, by the rule on its
// samples. One 8-bit channel becomes its cells in place: a stack as large
// as the machine's memory allows costs its samples alone.
struct stack_cells {
  samples pic;
  block<uint8_t> cells;
  byte_volume volume;
};

stack_cells read_stack(const char* name, const count_settings& s) {
  if (s.edge)
    fail(name, "%s", stack_edge_refusal);
  stack_cells out;
  out.pic = read_samples(name, s);
  samples& pic = out.pic;
  const bool in_place = pic.kind == sample_kind::u8 && pic.channels == 1;
  if (!in_place)
    out.cells = block<uint8_t>(
        static_cast<size_t>(pic.width * pic.height * pic.pages), unfilled);
  uint8_t* cells = in_place ? pic.data.get() : out.cells.data();
  const foreground_report r = decide_foreground(pic, rule_of(s), 1, 0, cells);
  report(name, s, pic, r);
  if (!in_place)
    pic.data.reset();
  out.volume = {cells, pic.width, pic.height, pic.pages};
  return out;
}

// A stack of pages counted as a volume, in cubes.
int run_stack(const char* name, const count_settings& s) {
  const stack_cells stack = read_stack(name, s);
  const byte_volume& volume = stack.volume;
  const std::vector<int64_t> sides = sides_of(
      s.sides, std::max({volume.width, volume.height, volume.depth}));
  const int32_t workers = s.threads ? s.threads : usable_processors();
  const std::vector<side_count> counts =
      count_volume_sides(volume, sides, s.grid, 0, nullptr, workers);
  std::vector<double> lambda;
  if (s.lacunarity)
    lambda = volume_lacunarity(volume, sides);
  print_table(name, counts, s, lambda);
  return 0;
}

// A picture of any kind, by a rule on its samples.
image_ptr sample_foreground(const char* name, const count_settings& s) {
  samples pic = read_samples(name, s);
  image_ptr mask = image_new(pic.width, pic.height, 1);
  const foreground_report r = decide_foreground(pic, rule_of(s), 0, 255, mask->pixels);
  report(name, s, pic, r);
  pic.data.reset();
  if (s.edge)
    mask = detect_edges(mask.get());
  return mask;
}

// The picture's mask, by whichever reading the settings ask for.
image_ptr picture_mask(const char* name, const count_settings& s) {
  return !uses_samples(s) && read_as_gridmere_does(s.inputs[0])
             ? read_foreground(name, s)
             : sample_foreground(name, s);
}

// The picture's foreground as bits: a PNG under gridmere's rule goes
// straight into bits; any other mask is released once its bits exist.
foreground_bits picture_bits(const char* name, const count_settings& s) {
  if (!uses_samples(s) && read_as_gridmere_does(s.inputs[0]))
    return read_foreground_bits(name, s);
  const image_ptr mask = sample_foreground(name, s);
  return pack_foreground(mask->pixels, mask->width, mask->height);
}

// The rows of the objects of set, written a band of objects at a time, so
// that only one band's counts and rows are held.
void write_objects(const char* name, const count_settings& s,
                   const object_set& set) {
  const std::vector<int64_t> sides =
      sides_of(s.sides, std::max({set.width, set.height, set.depth}));
  const std::string refusal = object_fit_refusal(sides, s.fit);
  if (!s.long_form && !refusal.empty())
    fail(name, "%s", refusal.c_str());
  const int32_t workers = s.threads ? s.threads : usable_processors();
  const object_rows_request request{s.fit, s.long_form != 0,
                                    has_spread(s.grid)};
  fputs(object_rows_header(request, set.depth).c_str(), stdout);
  const size_t band = 16384;
  std::string error;
  for (size_t first = 0; first < set.objects.size(); first += band) {
    const size_t last = std::min(set.objects.size(), first + band);
    const std::vector<side_count> counts =
        count_object_range(set, first, last, sides, s.grid, workers);
    fputs(object_rows(s.inputs[0], set, first, last, sides, counts, request,
                      workers, &error)
              .c_str(),
          stdout);
  }
  finish_standard_output(name);
}

// --objects: a row per object, or per object and side. The objects are
// the values of a label picture or stack (one channel of unsigned
// integers), or the connected components of the foreground of a picture
// or a stack; the array they are found in is held until their rows are
// written, since their elements are read back from it.
int run_objects(const char* name, const count_settings& s) {
  if (s.labels) {
    const samples pic = read_samples(name, s);
    object_set set;
    if (const std::string why = label_objects(pic, s.inputs[0], &set);
        !why.empty())
      fail(name, "%s", why.c_str());
    write_objects(name, s, set);
  } else if (s.stack) {
    const stack_cells stack = read_stack(name, s);
    write_objects(name, s, label_components(stack.volume, 0, s.connectivity));
  } else {
    const foreground_bits bits = picture_bits(name, s);
    write_objects(name, s, label_components(bits, s.connectivity));
  }
  return 0;
}

// --partial: the counts of the tile (the whole picture without --tile),
// from its region cut from the whole mask (outlined whole with -e, so
// that a tile's outline is the whole outline's), written to the file.
void write_partial(const char* name, const count_settings& s,
                   int32_t workers) {
  const image_ptr mask = picture_mask(name, s);
  tile_geometry g{mask->width, mask->height, 0, 0, mask->width, mask->height};
  if (s.tile_given)
    g = {mask->width, mask->height, s.tile[0], s.tile[1], s.tile[2], s.tile[3]};
  if (!geometry_refusal(g).empty())
    fail(name, "the tile %" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64
               " is not within the %" PRId64 "x%" PRId64 " picture",
         g.x, g.y, g.tile_width, g.tile_height, g.width, g.height);
  partial_request r;
  r.sides = sides_of(s.sides, std::max(g.width, g.height));
  r.layout = s.grid;
  r.lacunarity = s.lacunarity;
  if (const std::string why = request_refusal(r); !why.empty())
    fail(name, "%s", why.c_str());
  const int64_t halo = r.sides.back() - 1;
  const int64_t w = region_width(g, halo), h = region_height(g, halo);
  block<uint8_t> region(static_cast<size_t>(w) * static_cast<size_t>(h),
                        unfilled);
  for (int64_t y = 0; y < h; ++y)
    std::copy_n(mask->pixels + (g.y + y) * mask->width + g.x, w,
                region.data() + y * w);
  const std::string why = write_partial_file(
      s.partial,
      count_tile(pack_foreground(region.data(), w, h), g, r, workers));
  if (!why.empty())
    fail(name, "%s", why.c_str());
}

// --merge: the parts read one at a time into the sums, then the table.
void merge_parts(const char* name, const count_settings& s) {
  partial_merge merge;
  for (const char* part : s.parts) {
    tile_partial p;
    if (const std::string why = read_partial_file(part, &p); !why.empty())
      fail(name, "%s", why.c_str());
    if (const std::string why = merge.add(std::move(p), printable(part));
        !why.empty())
      fail(name, "%s", why.c_str());
  }
  if (s.partial) {
    if (const std::string why = write_combined(merge, s.partial); !why.empty())
      fail(name, "%s", why.c_str());
    finish_standard_output(name);
    return;
  }
  merged_counts m;
  if (const std::string why = merge.finish(&m); !why.empty())
    fail(name, "%s", why.c_str());
  fputs(merged_table_text(m).c_str(), stdout);
  finish_standard_output(name);
}

// The surface of grey, one sample a pixel of type T, and its table.
template <class T>
int measure_surface(const char* name, const count_settings& s,
                    const samples& grey, const std::string& rule) {
  const int64_t w = grey.width, h = grey.height;
  const std::vector<int64_t> sides =
      s.sides.from == side_source::powers_of_two
          ? surface_sides(std::max(w, h))
          : sides_of(s.sides, std::max(w, h));
  const int32_t workers = s.threads ? s.threads : usable_processors();
  surface_table_rules rules{
      .rule = {.method = s.method, .levels = s.levels},
      .range = {},
      .width = w,
      .height = h,
      .bits = std::is_floating_point_v<T> ? 0
                                          : static_cast<int32_t>(8 * sizeof(T)),
      .grey = rule,
      .layout = s.grid};
  std::vector<side_count> counts;
  const std::string refusal =
      surface_counts(grey_view<T>{grey.as<T>(), w, h}, sides, s.grid,
                     rules.rule, workers, &counts, &rules.range);
  if (!refusal.empty())
    fail(name, "%s", refusal.c_str());
  const std::string table = surface_remarks_text(rules) +
                            side_table_text(counts, has_spread(s.grid), nullptr);
  fputs(table.c_str(), stdout);
  finish_standard_output(name);
  return 0;
}

// A picture of any kind read by its samples, its grey counted as a
// surface of that kind: 8-bit, 16-bit, 32-bit or float.
int run_surface(const char* name, const count_settings& s) {
  samples grey;
  std::string rule;
  {
    samples pic = read_samples(name, s);
    rule = surface_grey_text(pic);
    const std::string refusal = surface_grey(std::move(pic), &grey);
    if (!refusal.empty())
      fail(name, "%s", refusal.c_str());
  }
  switch (grey.kind) {
    case sample_kind::u8: return measure_surface<uint8_t>(name, s, grey, rule);
    case sample_kind::u16: return measure_surface<uint16_t>(name, s, grey, rule);
    case sample_kind::u32: return measure_surface<uint32_t>(name, s, grey, rule);
    case sample_kind::f32: return measure_surface<float>(name, s, grey, rule);
    default: return measure_surface<double>(name, s, grey, rule);
  }
}

measure_settings measure_settings_of(const count_settings& s) {
  measure_settings m;
  std::copy(s.mask_colour, s.mask_colour + 3, m.mask_colour);
  m.edge = s.edge != 0;
  m.sides = s.sides;
  m.grid = s.grid;
  m.lacunarity = s.lacunarity != 0;
  m.fit = count_fit_request(s);
  m.by_samples = uses_samples(s);
  m.threshold = s.threshold;
  m.side = s.side;
  m.alpha = s.alpha != 0;
  m.stack = s.stack != 0;
  m.surface = s.surface != 0;
  m.surface_rules = {.method = s.method, .levels = s.levels};
  return m;
}

// How a batch's rows are made: the header, a picture's rows into *text
// (returning "" or the picture's error), and the row of a picture that
// failed.
struct batch_rows {
  std::string header;
  std::function<std::string(const batch_item&, int32_t workers,
                            std::string* text)>
      measure;
  std::function<std::string(const std::string& file, const std::string& error)>
      error_row;
};

// The rows of pictures: one a picture, or one a picture and side.
batch_rows picture_rows(const count_settings& s) {
  const measure_settings m = measure_settings_of(s);
  const bool csv = s.csv != 0;
  return {csv ? row_csv_header() : long_csv_header(),
          [m, csv](const batch_item& item, int32_t workers, std::string* text) {
            picture_counts counts;
            std::string error =
                measure_file(item.name.c_str(), m, workers, &counts);
            if (!error.empty())
              return error;
            if (!csv) {
              *text = long_csv_lines(item.name, counts, m);
              return error;
            }
            const picture_row row = row_of(item.name, counts, m);
            *text = row_csv_line(row);
            return row.error;
          },
          [csv](const std::string& file, const std::string& error) {
            return csv ? row_csv_line(error_row(file, error))
                       : long_csv_error_line(file, error);
          }};
}

// The rows of the pictures' objects: one a picture and object, or one a
// picture, object and side.
batch_rows object_batch_rows(const count_settings& s) {
  objects_settings o;
  o.picture = measure_settings_of(s);
  o.labels = s.labels != 0;
  o.connectivity = s.connectivity;
  o.rows = {.fit = s.fit,
            .long_form = s.long_form != 0,
            .spread = has_spread(s.grid),
            .volume = s.stack != 0,
            .error_column = true};
  return {object_rows_header(o.rows, 1),
          [o](const batch_item& item, int32_t workers, std::string* text) {
            return measure_objects(item.name.c_str(), item.name, o, workers,
                                   text);
          },
          [o](const std::string& file, const std::string& error) {
            return object_error_row(file, error, o.rows);
          }};
}

// The batch: one picture named alone is counted on every thread, many
// pictures are counted one a thread, side by side. A picture that fails
// has its error row and its line on standard error.
int run_batch(const char* name, const count_settings& s,
              const batch_rows& rows) {
  if (s.stack && s.edge)
    fail(name, "%s", stack_edge_refusal);
  name_list names;
  names.given.assign(s.inputs.begin(), s.inputs.end());
  if (s.files_from && !open_name_list(&names, s.files_from))
    fail(name, "couldn't read %s", names.list_name.c_str());
  const int32_t threads = s.threads ? s.threads : usable_processors();
  const bool alone = names.given.size() == 1 && !s.files_from;
  const int32_t in_flight = alone ? 1 : threads;
  const int32_t per_picture = alone ? threads : 1;
  fputs(rows.header.c_str(), stdout);
  bool all = true;
  run_in_order(
      in_flight, [&](batch_item* item) { return next_name(&names, item); },
      [&](const batch_item& item) {
        batch_result r;
        r.error = item.refusal;
        try {
          if (r.error.empty())
            r.error = rows.measure(item, per_picture, &r.text);
        } catch (const std::bad_alloc&) {
          r.error = item.name + ": out of memory";
        }
        if (!r.error.empty())
          r.text = rows.error_row(item.name, r.error);
        return r;
      },
      [&](const batch_result& r) {
        fwrite(r.text.data(), 1, r.text.size(), stdout);
        if (r.error.empty())
          return;
        all = false;
        fflush(stdout);
        report_error(name, r.error);
      });
  finish_standard_output(name);
  return all ? 0 : 1;
}

int run(const char* name, int argc, char** argv) {
  const count_settings s = scan(name, argc, argv);
  if (s.help) {
    fputs(count_usage_text(name).c_str(), stderr);
    return s.bad_option ? 1 : 0;
  }
  if (s.version)
    print_version(name);
  const std::string refusal = count_settings_refusal(s);
  if (!refusal.empty())
    fail(name, "%s", refusal.c_str());
  if (s.merge) {
    merge_parts(name, s);
    return 0;
  }
  const bool several = s.inputs.size() > 1 || s.files_from;
  if ((s.objects || s.labels) && (s.csv || several))
    return run_batch(name, s, object_batch_rows(s));
  if (s.objects || s.labels)
    return run_objects(name, s);
  if (s.csv || s.long_form)
    return run_batch(name, s, picture_rows(s));
  if (s.surface)
    return run_surface(name, s);
  if (s.stack)
    return run_stack(name, s);
  const int32_t workers = s.threads ? s.threads : usable_processors();
  if (s.partial) {
    write_partial(name, s, workers);
    finish_standard_output(name);
    return 0;
  }

  // A TIFF read a band at a time holds a band of its rows, never the
  // picture.
  if (streamed_table streamed;
      count_streamed(name, s, rule_of(s), workers, &streamed)) {
    for (const std::string& line : streamed.notes)
      note(name, line);
    fputs(streamed.table.c_str(), stdout);
    finish_standard_output(name);
    return 0;
  }

  const foreground_bits bits = picture_bits(name, s);
  const std::vector<int64_t> sides =
      sides_of(s.sides, std::max(bits.width, bits.height));
  const std::vector<side_count> counts =
      count_sides(bits, sides, s.grid, workers);
  std::vector<double> lambda;
  if (s.lacunarity)
    lambda = lacunarity(bits, sides, workers);
  print_table(name, counts, s, lambda);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return run_program(argc, argv, "gridmere-count", run, heap_pages::keep);
}
