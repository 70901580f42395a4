// What every program of the family does around its run: the lines of main
// that they all share, so that each ends the same way on the same faults.
#pragma once

// A program's run: the invocation name (for its messages), then main's
// arguments; returns the exit status.
using program_run = int (*)(const char* name, int argc, char** argv);

// Whether the run's heap keeps its pages (keep_heap_pages, memory.h). The
// programs whose stages free large blocks and fill new ones keep them;
// gridmere-fit, whose tables only grow, would only raise its peak by the
// copies its tables leave behind as they grow (by a seventh on a table of
// a million rows).
enum class heap_pages { keep, release };

// Calls run(name, argc, argv) and returns its status, name being argv[0],
// or program when the command line is empty. Before the run, a write past
// a file-size limit is made to fail instead of killing the process
// (ignore_file_size_signal, fail.h) and the heap keeps its pages when
// pages says so; an allocation that fails anywhere in the run
// (std::bad_alloc) ends it with "<name>: error: out of memory", status 1.
int run_program(int argc, char** argv, const char* program, program_run run,
                heap_pages pages);
