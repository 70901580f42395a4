// Arbitrary bytes through the reader of partial counts, checked against
// what it promises: bytes it takes are written back the same, and a
// partial it takes merges without fault, alone, twice over (refused) or
// combined with itself alone, histograms and all.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tiles/partial_format.h"
#include "tiles/partial_merge.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "partial_fuzzer: check failed: %s\n", what);
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tile_partial p;
  if (!read_partial(bytes, &p).empty())
    return 0;
  check(partial_bytes(p) == bytes, "a partial read writes back the same");
  partial_merge merge;
  check(merge.add(p, "a").empty(), "a first partial is taken");
  check(!merge.add(p, "b").empty(), "a tile twice over is refused");
  tile_partial one;
  check(merge.combined(&one).empty() && partial_bytes(one) == bytes,
        "one tile combines into itself");
  merged_counts m;
  const std::string why = merge.finish(&m);
  const tile_geometry& g = p.geometry;
  const bool whole = g.tile_width == g.width && g.tile_height == g.height;
  // A file's histograms may give the sides totals that no picture gives.
  const bool unequal_masses =
      p.request.masses != tile_weights::none &&
      why.find("do not add up") != std::string::npos;
  check(why.empty() == whole || (whole && unequal_masses),
        "only a tile of the whole picture merges alone");
  if (whole) {
    const std::string table = merged_table_text(m);
    check(!table.empty() && table.back() == '\n', "a table of whole lines");
  }
  return 0;
}
