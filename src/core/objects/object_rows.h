// The rows of the per-object measure, as CSV: one row per object with its
// label, pixels, bounding box, centroid and the fit of its counts, as
// gridmere-fit fits a table of gridmere-count's; or, in the long form, one
// row per object and side with its counts.
//
// The columns of a row per object:
//   picture,label,pixels,x_min,x_max,y_min,y_max,centroid_x,centroid_y,
//   min_side,max_side,dimension,r_squared,standard_error,low_95,high_95,
//   warning,error
// with z_min,z_max after y_max and centroid_z after centroid_y for a
// volume. The box is in columns, rows and planes from 0, both ends
// included; the centroid is the mean position of the object's elements.
// The fit is that of the count column (the fewest boxes over the layout's
// origins) over the rows the request allows, exactly gridmere-fit's on the
// object's table.
//
// An object spans a side when the side is smaller than the larger extent
// of its box; at a larger side it lies in one to four boxes whatever its
// shape. An object that spans fewer than three of the sides fitted gets
// its row with the fit's fields empty and the reason in warning; so does a
// fit whose counts grow with the side (a negative slope, which |slope|
// would hide). A request the sides cannot meet (radii or side limits that
// name fewer than two of them) leaves the fit's fields empty and gives
// gridmere-fit's message in error. No field is ever nan.
//
// The long form's columns: picture,label,side,count, then mean,sd for the
// layouts of many origins, then error when the request asks for it. Numbers print as format_number prints them,
// fields as csv_field quotes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grid/grid_count.h"
#include "least_squares.h"
#include "objects/object_labels.h"
#include "table_fit.h"

struct object_rows_request {
  table_fit_request fit;  // as gridmere-fit takes it
  bool long_form = false;
  bool spread = false;    // the long form's mean and sd columns
  // The columns of a volume whatever the depth: a batch of stacks prints
  // its header before any stack is read.
  bool volume = false;
  // The long form ends in an error column, empty on every row of an
  // object: a batch's, whose failed pictures have a row of their error.
  bool error_column = false;
};

// The refusal of the fit that every object of a table of these sides
// meets alike (the radii or side limits naming fewer than two of them), in
// gridmere-fit's words, or "".
std::string object_fit_refusal(const std::vector<int64_t>& sides,
                               const table_fit_request& request);

// The header line, newline included, for the objects of an array of depth
// depth (1 for a picture).
std::string object_rows_header(const object_rows_request& request,
                               int64_t depth);

// The row of a picture whose objects could not be measured, newline
// included: its name, the error last, every other field empty.
std::string object_error_row(const std::string& picture,
                             const std::string& error,
                             const object_rows_request& request);

// One object's row of the per-object form, as its fields hold it.
struct object_row {
  uint64_t label = 0;
  int64_t pixels = 0;
  int64_t first[3] = {0, 0, 0};  // the box, as object_extent's
  int64_t last[3] = {0, 0, 0};
  double centroid[3] = {0, 0, 0};
  bool has_range = false;        // min_side, max_side: false when the
                                 // request's refusal is in error
  int64_t min_side = 0;
  int64_t max_side = 0;
  bool has_fit = false;          // the fit's fields: false with a warning
  fit_result fit{};              // gridmere-fit's, its interval when it has one
  std::string warning;
  std::string error;
};

// The rows of the per-object form of every object of set, in the order of
// their numbers, as object_rows prints them; *error as object_rows sets it.
std::vector<object_row> object_row_values(const object_set& set,
                                          const std::vector<int64_t>& sides,
                                          const std::vector<side_count>& counts,
                                          const object_rows_request& request,
                                          std::string* error);

// The line of one row of the picture called picture, newline included,
// with the columns of a volume when volume is set.
std::string object_row_text(const std::string& picture, const object_row& row,
                            bool volume);

// The rows of every object of set, in the order of their numbers, counts
// as count_objects gives them for sides. *error is set to the first
// refusal of the fit, or left as it is when there is none.
std::string object_rows(const std::string& picture, const object_set& set,
                        const std::vector<int64_t>& sides,
                        const std::vector<side_count>& counts,
                        const object_rows_request& request,
                        std::string* error);

// The same for the objects first .. last - 1, counts as
// count_object_range gives them, made on up to workers threads (at least
// 1), each a fixed share of the rows: the text does not depend on workers.
std::string object_rows(const std::string& picture, const object_set& set,
                        size_t first, size_t last,
                        const std::vector<int64_t>& sides,
                        const std::vector<side_count>& counts,
                        const object_rows_request& request, int32_t workers,
                        std::string* error);
