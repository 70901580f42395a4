// Both decoders on arbitrary bytes: the fast decoder gives exactly
// libpng's picture and libpng's lines on standard error, or stands aside
// without a word; read_png, which chooses, gives libpng's result and
// libpng's lines either way.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/image.h"
#include "png_input.h"
#include "png/png_io.h"

namespace {

// As in read_png_fuzzer: larger pictures only measure the sanitizer.
constexpr uint64_t max_pixels = uint64_t{1} << 22;

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "decoders_fuzzer: check failed: %s\n", what);
    abort();
  }
}

// A read, and everything it printed on standard error, which is sent to a
// file in memory while it runs (the fuzzer keeps its own report apart).
struct outcome {
  image_ptr im;
  std::string err;
};

template <typename Read>
outcome captured(Read read) {
  static const int sink = memfd_create("decoders-fuzzer-stderr", 0);
  check(sink >= 0, "a file for standard error");
  check(ftruncate(sink, 0) == 0 && lseek(sink, 0, SEEK_SET) == 0,
        "the file for standard error emptied");
  fflush(stderr);
  const int saved = dup(2);
  dup2(sink, 2);
  outcome o{read(), {}};
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  const off_t size = lseek(sink, 0, SEEK_END);
  o.err.resize(static_cast<size_t>(size));
  check(pread(sink, o.err.data(), o.err.size(), 0) == size,
        "standard error read back");
  return o;
}

bool same(const image* a, const image* b) {
  if (!a || !b)
    return a == b;
  return a->width == b->width && a->height == b->height &&
         a->channels == b->channels &&
         memcmp(a->pixels, b->pixels, a->width * a->height * a->channels) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const scratch_file input("decoders");
  uint32_t width = 0, height = 0;
  if (header_size(data, size, &width, &height) &&
      uint64_t{width} * height > max_pixels)
    return -1;
  if (!input.store(data, size))
    return 0;
  const outcome libpng =
      captured([] { return read_png_with(png_decoder::libpng, input.path()); });
  const outcome fast =
      captured([] { return read_png_with(png_decoder::fast, input.path()); });
  const outcome either = captured([] { return read_png(input.path()); });
  if (fast.im) {
    check(libpng.im != nullptr, "the fast decoder read a file libpng refuses");
    check(same(fast.im.get(), libpng.im.get()), "both decoders give one picture");
    check(fast.err == libpng.err, "the fast decoder prints what libpng prints");
  } else {
    check(fast.err.empty(), "the fast decoder stands aside without a word");
  }
  check(same(either.im.get(), libpng.im.get()), "read_png gives libpng's picture");
  check(either.err == libpng.err, "read_png prints what libpng prints");
  return 0;
}
