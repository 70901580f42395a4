/*
 * Turns a picture into rows for its objects in three steps: find them, count them at a list of
 * sides, and format the rows. The objects come either from the values of a label picture or from
 * connected components of the foreground that picture_row.h's reader decides. An object set reads
 * back from the array it was found in, so found_objects holds both until the rows are made. Errors
 * are returned as strings, with "" for success.
 */
#include "picture_objects.h"

#include <algorithm>
#include <vector>

#include "grid/count_words.h"
#include "objects/object_counts.h"
#include "read/read_image.h"
#include "util/fail.h"

std::string label_objects(const samples& pic, const char* path,
                          object_set* out) {
  const bool unsigned_kind = pic.kind == sample_kind::u8 ||
                             pic.kind == sample_kind::u16 ||
                             pic.kind == sample_kind::u32;
  if (pic.channels != 1 || !unsigned_kind)
    return "labels must be one channel of unsigned integers: " +
           printable(path) + " has " + std::to_string(pic.channels) +
           " channel" + (pic.channels == 1 ? "" : "s") + " of " +
           sample_kind_name(pic.kind);
  *out = label_values(pic.data.get(),
                      static_cast<int32_t>(sample_bytes(pic.kind)), pic.width,
                      pic.height, pic.pages);
  return "";
}

std::string find_objects(const char* path, const objects_settings& settings,
                         found_objects* out) {
  if (settings.labels) {
    // The samples go straight into out->pic and not into a local, because the set made from them
    // must not outlive them.
    std::string error;
    if (!read_image(path, {.all_pages = settings.picture.stack}, &out->pic,
                    &error))
      return error;
    return label_objects(out->pic, path, &out->set);
  }
  picture_foreground& fg = out->foreground;
  const std::string error =
      read_picture_foreground(path, settings.picture, &fg);
  if (!error.empty())
    return error;
  // A mask has background 255 and is passed as a volume one page deep; a stack's cells have
  // background 0. Swapping the two values would label the background instead.
  out->set = fg.mask ? label_components({fg.mask->pixels, fg.mask->width,
                                          fg.mask->height, 1},
                                         255, settings.connectivity)
                     : label_components(fg.volume, 0, settings.connectivity);
  return "";
}

std::string measure_objects(const char* path, const std::string& file,
                            const objects_settings& settings, int32_t workers,
                            std::string* text) {
  found_objects found;
  if (const std::string error = find_objects(path, settings, &found);
      !error.empty())
    return error;
  return object_set_rows(found.set, file, settings, workers, text);
}

std::string object_set_counts(const object_set& set, const std::string& file,
                              const objects_settings& settings,
                              int32_t workers, std::vector<int64_t>* sides,
                              std::vector<side_count>* counts) {
  *sides = sides_of(settings.picture.sides,
                    std::max({set.width, set.height, set.depth}));
  // Checked before count_objects, so sides that cannot give the fit cost no counting. The long
  // form skips the check and takes whatever sides there are.
  if (!settings.rows.long_form)
    if (const std::string refusal =
            object_fit_refusal(*sides, settings.rows.fit);
        !refusal.empty())
      return file + ": " + refusal;
  *counts = count_objects(set, *sides, settings.picture.grid, workers);
  return "";
}

std::string object_set_rows(const object_set& set, const std::string& file,
                            const objects_settings& settings, int32_t workers,
                            std::string* text) {
  std::vector<int64_t> sides;
  std::vector<side_count> counts;
  if (const std::string error =
          object_set_counts(set, file, settings, workers, &sides, &counts);
      !error.empty())
    return error;
  std::string unused;  // an object's own refusal stays in its row
  *text = object_rows(file, set, sides, counts, settings.rows, &unused);
  return "";
}
