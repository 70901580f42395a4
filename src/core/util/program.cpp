/*
 * Makes the process-wide settings first, then calls the run and turns std::bad_alloc into an error
 * exit.
 */
#include "util/program.h"

#include <new>

#include "util/fail.h"
#include "util/memory.h"

int run_program(int argc, char** argv, const char* program, program_run run,
                heap_pages pages) {
  const char* name = argc > 0 ? argv[0] : program;
  ignore_file_size_signal();
  if (pages == heap_pages::keep)
    keep_heap_pages();
  // Only std::bad_alloc is caught; another exception passes on to the caller.
  try {
    return run(name, argc, argv);
  } catch (const std::bad_alloc&) {
    fail(name, "out of memory");
  }
}
