// The objects of one picture of a batch, a row each: the picture read as
// its rows of a whole are read (picture_row.h), its objects found and
// counted (objects/), and their rows, as gridmere-count --objects prints
// the rows of one picture and the Python module's measure returns them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grid/grid_count.h"
#include "objects/object_labels.h"
#include "objects/object_rows.h"
#include "picture_row.h"
#include "read/samples.h"

// How the objects of every picture of a batch are measured.
struct objects_settings {
  measure_settings picture;  // the reader and rule, the sides and the grid
  bool labels = false;       // the values of a label picture are the objects
  int32_t connectivity = 0;  // 0: the fullest (object_labels.h)
  object_rows_request rows;  // the fit and the form of the rows
};

// The objects of a label picture (or stack) whose samples are pic, read
// from path: "" with *out set, or the refusal of samples that are not
// one channel of unsigned integers, naming path. pic must outlive *out.
// Throws std::bad_alloc.
std::string label_objects(const samples& pic, const char* path,
                          object_set* out);

// The objects of a picture and the array they were found in, held
// together: the set reads each object's elements back from it.
struct found_objects {
  samples pic;                    // a label picture's values
  picture_foreground foreground;  // or the foreground the components are of
  object_set set;
};

// Finds the objects of the picture at path (the values of a label
// picture, or the components of its foreground, read as measure_file
// reads it): "" with *out set, or the message, as measure_objects gives
// it. Throws std::bad_alloc.
std::string find_objects(const char* path, const objects_settings& settings,
                         found_objects* out);

// Reads the picture at path, finds its objects (the values of a label
// picture, or the components of its foreground) and counts each on up to
// workers threads: "" with the rows of its objects, named file, in *text;
// or the message for the picture's error row: the reader's (as
// measure_file gives it), label_objects' refusal, or "FILE: " and the
// fit's refusal when the sides cannot give the fit asked for. Throws
// std::bad_alloc.
std::string measure_objects(const char* path, const std::string& file,
                            const objects_settings& settings, int32_t workers,
                            std::string* text);

// The rows of the objects of set, named file, as measure_objects makes
// them once it has found the objects: "" with the rows in *text, or
// "FILE: " and the fit's refusal. Throws std::bad_alloc.
std::string object_set_rows(const object_set& set, const std::string& file,
                            const objects_settings& settings, int32_t workers,
                            std::string* text);

// The sides of set and every object's counts at them, on up to workers
// threads, as object_set_rows counts them: "" with *sides and *counts
// set, or "FILE: " and the fit's refusal. Throws std::bad_alloc.
std::string object_set_counts(const object_set& set, const std::string& file,
                              const objects_settings& settings,
                              int32_t workers, std::vector<int64_t>* sides,
                              std::vector<side_count>* counts);
