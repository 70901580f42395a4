#include "util/memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "util/workers.h"

#if defined(__SANITIZE_ADDRESS__)
#define GRIDMERE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GRIDMERE_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef GRIDMERE_ADDRESS_SANITIZER
#define GRIDMERE_ADDRESS_SANITIZER 0
#endif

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

#if defined(__linux__)
namespace {

constexpr uint64_t unlimited = static_cast<uint64_t>(PTRDIFF_MAX);

// The first number of the file at path, or false.
bool read_number(const std::string& path, uint64_t* value) {
  FILE* file = fopen(path.c_str(), "r");
  if (!file)
    return false;
  unsigned long long v = 0;
  const bool read = fscanf(file, "%llu", &v) == 1;
  fclose(file);
  *value = v;
  return read;
}

// The value of the line "key N" of a memory.stat file, or 0.
uint64_t stat_value(const std::string& path, const char* key) {
  FILE* file = fopen(path.c_str(), "r");
  if (!file)
    return 0;
  char name[64];
  unsigned long long v, found = 0;
  while (fscanf(file, "%63s %llu", name, &v) == 2)
    if (strcmp(name, key) == 0)
      found = v;
  fclose(file);
  return found;
}

// The address space left under RLIMIT_AS: the limit less the pages the
// process maps (the first field of /proc/self/statm).
uint64_t address_space_left() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return unlimited;
  uint64_t pages = 0;
  if (!read_number("/proc/self/statm", &pages))
    return unlimited;
  const uint64_t mapped = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
}

// The path of this process's control group in the hierarchy of the
// controller named (cgroup v1) or of the unified hierarchy (name empty),
// from /proc/self/cgroup; false when it is not listed.
bool group_path(const char* controller, std::string* path) {
  FILE* file = fopen("/proc/self/cgroup", "r");
  if (!file)
    return false;
  char line[4096];
  bool found = false;
  while (!found && fgets(line, sizeof line, file)) {
    line[strcspn(line, "\n")] = '\0';
    char* names = strchr(line, ':');
    char* where = names ? strchr(names + 1, ':') : nullptr;
    if (!where)
      continue;
    const std::string list(names + 1, where);
    if (*controller == '\0' ? list.empty()
                             : ("," + list + ",").find(std::string(",") +
                                                       controller + ",") !=
                                   std::string::npos) {
      *path = where + 1;
      found = true;
    }
  }
  fclose(file);
  return found;
}

// The room under the limits of the group at path within the hierarchy
// mounted at root and of each group above it: limit less usage, less the
// inactive file pages that reclaim would give back. A group whose folder
// is not there (a container sees its own group as the root) is looked
// for at the root instead.
uint64_t group_room(const std::string& root, std::string path,
                    const char* limit_file, const char* usage_file,
                    const char* inactive_key) {
  uint64_t probe = 0;
  if (!read_number(root + path + "/" + usage_file, &probe))
    path = "";
  uint64_t room = unlimited;
  for (;;) {
    const std::string folder = root + path + "/";
    uint64_t limit = 0, usage = 0;
    if (read_number(folder + limit_file, &limit) &&
        read_number(folder + usage_file, &usage)) {
      const uint64_t inactive =
          stat_value(folder + "memory.stat", inactive_key);
      const uint64_t held = usage > inactive ? usage - inactive : 0;
      room = std::min(room, limit > held ? limit - held : 0);
    }
    if (path.empty() || path == "/")
      return room;
    path.erase(path.rfind('/'));
  }
}

// The room under the control group's limits, cgroup v2 or v1. memory.max
// reads "max" where there is no limit, which read_number does not take.
uint64_t control_group_room() {
  std::string path;
  if (group_path("", &path) &&
      access("/sys/fs/cgroup/cgroup.controllers", F_OK) == 0)
    return group_room("/sys/fs/cgroup", path, "memory.max", "memory.current",
                      "inactive_file");
  if (group_path("memory", &path))
    return group_room("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes",
                      "memory.usage_in_bytes", "total_inactive_file");
  return unlimited;
}

}  // namespace
#endif

uint64_t memory_within_limits() {
#if defined(__linux__)
  return std::min(address_space_left(), control_group_room());
#else
  return static_cast<uint64_t>(PTRDIFF_MAX);
#endif
}

uint64_t memory_obtainable() {
  return std::min(memory_available(), memory_within_limits());
}

bool within_limits(size_t bytes) {
  if (bytes < (size_t{1} << 20))
    return true;
  uint64_t room = memory_within_limits();
  // Under AddressSanitizer the heap is the sanitizer's, not glibc's: glibc's
  // arenas are never set up, and mallinfo2 called from several threads at
  // once races to set them up and can crash.
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 33) && !GRIDMERE_ADDRESS_SANITIZER
  const struct mallinfo2 heap = mallinfo2();
  room = room > UINT64_MAX - heap.fordblks ? UINT64_MAX : room + heap.fordblks;
#endif
  return bytes <= room;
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

void populate_block_on(uint8_t* block, size_t bytes, int32_t workers) {
  const int32_t used = workers_for(
      workers, static_cast<int64_t>(bytes >> 20), static_cast<int64_t>(bytes >> 4));
  run_workers(used, [&](int32_t c) {
    const auto [first, last] = share_of(static_cast<int64_t>(bytes), c, used);
    populate_block(block + first, static_cast<size_t>(last - first));
  });
}

void keep_heap_pages() {
  keep_freed_pages();
#ifdef M_ARENA_MAX
  mallopt(M_ARENA_MAX, 1);
#endif
}

void keep_freed_pages() {
#ifdef M_MMAP_MAX
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
}
