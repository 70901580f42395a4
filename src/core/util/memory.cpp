#include "util/memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <climits>
#include <cstdint>
#include <cstdio>

size_t memory_ceiling() {
#if defined(__linux__)
  static const size_t ceiling = [] {
    struct sysinfo info;
    if (sysinfo(&info) != 0)
      return static_cast<size_t>(PTRDIFF_MAX);
    uint64_t units = uint64_t{info.totalram} + info.totalswap;
    uint64_t total;
    if (__builtin_mul_overflow(units, uint64_t{info.mem_unit}, &total) ||
        total > PTRDIFF_MAX)
      return static_cast<size_t>(PTRDIFF_MAX);
    return static_cast<size_t>(total);
  }();
  return ceiling;
#else
  return static_cast<size_t>(PTRDIFF_MAX);
#endif
}

uint64_t memory_available() {
#if defined(__linux__)
  if (FILE* meminfo = fopen("/proc/meminfo", "r")) {
    char line[256];
    unsigned long long kib;
    bool found = false;
    while (!found && fgets(line, sizeof line, meminfo))
      found = sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
    fclose(meminfo);
    if (found && kib <= UINT64_MAX / 1024)
      return uint64_t{kib} * 1024;
  }
  struct sysinfo info;
  uint64_t total;
  if (sysinfo(&info) == 0 &&
      !__builtin_mul_overflow(uint64_t{info.freeram} + info.bufferram,
                              uint64_t{info.mem_unit}, &total))
    return total;
#endif
  return static_cast<uint64_t>(PTRDIFF_MAX);
}

// Huge pages were no faster on the whole and made some runs stall while the
// kernel compacted memory for them. Kernels before 5.14 refuse the advice,
// and the pages then come by faults as before.
void populate_block(uint8_t* block, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (bytes < (size_t{1} << 20))
    return;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = reinterpret_cast<uintptr_t>(block);
  const uintptr_t start = (first + page - 1) & ~(page - 1);
  const uintptr_t end = (first + bytes) & ~(page - 1);
  madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)bytes;
#endif
}

void keep_heap_pages() {
#ifdef M_MMAP_MAX
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
}
