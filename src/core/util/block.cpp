#include "util/block.h"

#include <cstdint>
#include <new>

#include "util/memory.h"

void* block_alloc(size_t count, size_t size, bool zero, bool populate) {
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes) || bytes > PTRDIFF_MAX ||
      bytes > memory_ceiling() || !within_limits(bytes))
    throw std::bad_alloc();
  // calloc, not malloc and memset: fresh pages come zeroed and calloc
  // clears only memory used before, so a table that is filled in one pass
  // touches a fresh page only once.
  void* p = zero ? calloc(bytes ? bytes : 1, 1) : malloc(bytes ? bytes : 1);
  if (!p)
    throw std::bad_alloc();
  if (populate)
    populate_block(static_cast<uint8_t*>(p), bytes);
  return p;
}
