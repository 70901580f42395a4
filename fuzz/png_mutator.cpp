// The mutator of the PNG targets. libpng tests the CRC of every critical
// chunk before it looks inside, so almost every blind mutation would end
// there. Most mutations are therefore repaired; the rest keep their broken
// checksums, so that path stays covered too.

#include <cstddef>
#include <cstdint>

#include "png_bytes.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size,
                                          size_t max_size, unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, max_size);
  if (seed % 8 != 0)
    reseal(data, size);
  return size;
}
