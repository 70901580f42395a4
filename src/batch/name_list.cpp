/*
 * Gives out the command line's names, then reads the list one line at a time; a null list pointer
 * marks the end, so calls after it keep returning false.
 */
#include "name_list.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/fail.h"

bool open_name_list(name_list* names, const char* path) {
  const bool standard_input = strcmp(path, "-") == 0;
  names->list = standard_input ? stdin : fopen(path, "rb");
  names->list_name = standard_input ? "standard input" : path;
  return names->list != nullptr;
}

bool next_name(name_list* names, batch_item* item) {
  item->refusal.clear();
  if (names->next_given < names->given.size()) {
    item->name = names->given[names->next_given++];
    return true;
  }
  while (names->list) {
    char* text = nullptr;
    size_t capacity = 0;
    // getline returns -1 both at the end and on failure, so a stale ENOMEM left in errno would
    // make a plain end look like a failed read.
    errno = 0;
    const ssize_t length = getline(&text, &capacity, names->list);
    if (length < 0) {
      free(text);
      // A list cut short by a failed read (or no memory for a line) must
      // not end the batch as if it had been read whole.
      const bool failed = ferror(names->list) || errno == ENOMEM;
      if (names->list != stdin)
        fclose(names->list);
      names->list = nullptr;
      if (!failed)
        return false;
      // The list pointer is already null, so this refusal is given once and the next call ends the
      // batch.
      item->name = names->list_name;
      item->refusal = "couldn't read " + names->list_name + " past line " +
                      std::to_string(names->line);
      return true;
    }
    ++names->line;
    size_t size = static_cast<size_t>(length);
    // The last line may have no newline; a carriage return before it stays in the name.
    if (size && text[size - 1] == '\n')
      --size;
    item->name.assign(text, size);
    free(text);
    if (item->name.empty())
      continue;
    if (item->name.find('\0') != std::string::npos) {
      item->name = printable(item->name);
      item->refusal = names->list_name + ":" + std::to_string(names->line) +
                      ": a NUL byte in the name";
    }
    return true;
  }
  return false;
}
