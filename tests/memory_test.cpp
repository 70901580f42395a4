// What the process may still take: its address-space limit less what it
// maps, seen from a child that sets the limit, and the least of the
// limits and the machine's memory.
#include "util/memory.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "test_support.h"
#include "util/block.h"

namespace {

// The bytes this process maps now.
uint64_t mapped_bytes() {
  FILE* statm = fopen("/proc/self/statm", "r");
  unsigned long long pages = 0;
  if (statm) {
    if (fscanf(statm, "%llu", &pages) != 1)
      pages = 0;
    fclose(statm);
  }
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// In a child whose address space is limited to what it maps and extra
// bytes more: whether memory_within_limits() and memory_obtainable() come
// within a few MiB below extra, and whether within_limits() and a block
// refuse what is beyond it. The child's exit status says which failed.
int within_limit_in_child(uint64_t extra) {
  const pid_t pid = fork();
  if (pid == 0) {
    const uint64_t limit = mapped_bytes() + extra;
    const rlimit r{limit, limit};
    if (setrlimit(RLIMIT_AS, &r) != 0)
      _exit(10);
    const uint64_t left = memory_within_limits();
    if (left > extra || left + (uint64_t{8} << 20) < extra)
      _exit(11);
    if (memory_obtainable() > left)
      _exit(12);
    if (within_limits(extra + (uint64_t{16} << 20)) ||
        !within_limits(extra / 2))
      _exit(13);
    try {
      block<uint8_t> beyond(extra + (uint64_t{16} << 20));
      _exit(14);
    } catch (const std::bad_alloc&) {
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(MemoryWithinLimits, AddressSpaceLimitLessWhatIsMapped) {
  if (!address_limits_hold)
    GTEST_SKIP() << "AddressSanitizer needs more address space";
  for (uint64_t extra : {uint64_t{64} << 20, uint64_t{1} << 30})
    EXPECT_EQ(within_limit_in_child(extra), 0) << extra;
}

// The machine's free memory and a group's usage change from one reading
// to the next while other tests run, so only what holds at any moment.
TEST(MemoryWithinLimits, NeverAboveWhatTheMachineHas) {
  EXPECT_LE(memory_obtainable(), memory_ceiling());
  EXPECT_GT(memory_obtainable(), 0u);
}

}  // namespace
