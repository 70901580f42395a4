// Running a stage's work on several threads. The stages that use it split
// their work into fixed shares by worker number and merge integer results,
// so what they compute never depends on the number of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "util/interrupt.h"

// The most threads a caller may ask a stage for (gridmere-count's -j, the
// Python module's threads).
constexpr int32_t max_threads = 1024;

// The number of processors this process may run on (its affinity mask,
// which taskset and cgroups narrow), at least 1: the workers a stage takes
// unless told otherwise.
int32_t usable_processors();

// How many of workers to start on units steps of work that split into at
// most shares parts: one for every 2^18 steps, at least one. Starting a
// thread costs about what a hundred thousand simple steps do, so a small
// picture is counted on one.
int32_t workers_for(int32_t workers, int64_t shares, int64_t units);

// Runs job(k) for every k in 0 .. workers - 1 and returns when all have
// ended. Job workers - 1 runs on the calling thread, the others on threads
// of their own; a thread the system refuses leaves its job to the calling
// thread. A job must not throw. With stop, the calling thread, its own job
// done, keeps asking stop (interrupt.h) while it waits for the others, so
// that a stop is seen however long they take; the jobs should leave when
// it is requested.
void run_workers(int32_t workers, const std::function<void(int32_t)>& job,
                 interruption* stop = nullptr);

// The share of [0, count) that worker k of workers takes: contiguous, in
// order of k, sizes differing by at most one.
std::pair<int64_t, int64_t> share_of(int64_t count, int32_t k,
                                     int32_t workers);
