// The names of a batch's pictures, in the order they are measured: those
// of the command line first, then the lines of a list file (--files-from),
// read as the batch takes them, so that a list of any length costs only
// its current line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "batch_run.h"

struct name_list {
  std::vector<std::string> given;  // the command line's names, in order
  size_t next_given = 0;
  FILE* list = nullptr;     // the open list file, or null
  std::string list_name;    // as its messages call it
  int64_t line = 0;         // the lines of the list read so far
};

// Opens the list file for names: path, or standard input for "-". False
// when it cannot be opened.
bool open_name_list(name_list* names, const char* path);

// The next name into *item, false when there are no more. A line of the
// list is one name, everything but its newline, spaces, commas, quotes and
// any other bytes included; an empty line names nothing and is passed
// over. A line holding a NUL byte, which no file name can hold, is an
// item with the refusal "LIST:LINE: a NUL byte in the name", named as
// printable() (fail.h) shows the line, "\x00" for the NUL; a list that
// cannot be read to its end gives a last item, named as the list, with the
// refusal "couldn't read LIST past line N". Closes the list (unless it is
// standard input) at its end.
bool next_name(name_list* names, batch_item* item);
