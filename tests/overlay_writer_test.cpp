// The overlays written side by side: every file byte for byte what one
// thread writing the levels in order makes, whatever the number of threads,
// the same ending when a file fails, and the choice of how many threads.
#include "png/overlay_writer.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "levels/mask.h"
#include "levels/overlay.h"
#include "png/png_io.h"
#include "levels/pyramid.h"
#include "util/memory.h"
#include "test_support.h"

namespace {

const uint8_t white[3] = {255, 255, 255};

// Noise with white patches, so that some boxes are empty at every level
// and the deflated files differ in size from level to level.
image_ptr patched_noise(int64_t width, int64_t height) {
  image_ptr im = image_new(width, height, 3);
  uint32_t state = 99;
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x) {
      uint8_t* p = im->pixels + 3 * (y * width + x);
      const bool blank = (x / 9 + y / 7) % 3 == 0;
      for (int k = 0; k < 3; ++k) {
        state = state * 1664525u + 1013904223u;
        p[k] = blank ? 255 : static_cast<uint8_t>(state >> 25);
      }
    }
  return im;
}

overlay_settings plan(const std::string& prefix, int32_t threads) {
  overlay_settings s{};
  s.prefix = prefix.c_str();
  const uint8_t box[4] = {0x00, 0x40, 0xff, 0x60};
  const uint8_t border[4] = {0x10, 0x20, 0x30, 0xff};
  memcpy(s.box_colour, box, 4);
  memcpy(s.border_colour, border, 4);
  s.threads = threads;
  return s;
}

class WriteOverlays : public testing::Test {
 protected:
  WriteOverlays()
      : picture_(patched_noise(61, 37)),
        list_(build_scales(make_mask(picture_.get(), white))) {
    // The files one thread makes, level by level in order.
    const overlay_settings s = plan(reference_.file("P"), 1);
    for (const scale* l = list_.get(); l; l = l->next.get()) {
      image_ptr overlay = draw_boxes(picture_.get(), l->mask.get(), l->level,
                                     s.box_colour, s.border_colour);
      const std::string name = output_filename("P", l->level);
      EXPECT_EQ(write_png(overlay.get(), reference_.file(name).c_str()), 0);
      names_.push_back(name);
    }
  }

  std::string reference(size_t level) const {
    return read_file(reference_.file(names_[level]));
  }

  image_ptr picture_;
  scale_ptr list_;
  scratch_dir reference_;
  std::vector<std::string> names_;
};

TEST_F(WriteOverlays, FilesAreThoseOfOneThreadWhateverTheThreads) {
  ASSERT_EQ(names_.size(), 7u);
  for (int32_t threads : {1, 2, 3, 7, 16}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    scratch_dir work;
    testing::internal::CaptureStderr();
    const overlay_result r =
        write_overlays(picture_.get(), list_.get(), plan(work.file("P"), threads));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(r.written);
    EXPECT_EQ(r.failed, "");
    EXPECT_EQ(files_in(work.path()),
              std::set<std::string>(names_.begin(), names_.end()));
    for (size_t level = 0; level < names_.size(); ++level)
      EXPECT_EQ(read_file(work.file(names_[level])), reference(level))
          << names_[level];
  }
}

// A folder standing where level 3's file goes: the levels below are
// written whole, level 3 fails without a line of libpng's, and no level
// above it is written, though other threads had them drawn and deflated.
TEST_F(WriteOverlays, StopsAtTheFirstFileThatCannotBeWritten) {
  for (int32_t threads : {1, 2, 4, 16}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    scratch_dir work;
    std::filesystem::create_directory(work.file(names_[3]));
    testing::internal::CaptureStderr();
    const overlay_result r =
        write_overlays(picture_.get(), list_.get(), plan(work.file("P"), threads));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.failed, work.file(names_[3]));
    EXPECT_EQ(files_in(work.path()),
              (std::set<std::string>{names_[0], names_[1], names_[2], names_[3]}));
    for (size_t level = 0; level < 3; ++level)
      EXPECT_EQ(read_file(work.file(names_[level])), reference(level));
    EXPECT_TRUE(std::filesystem::is_empty(work.file(names_[3])));
  }
}

TEST_F(WriteOverlays, FirstLevelFailingWritesNothing) {
  for (int32_t threads : {1, 5}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    scratch_dir work;
    const overlay_result r = write_overlays(
        picture_.get(), list_.get(), plan(work.file("missing/P"), threads));
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.failed, work.file("missing/P.00.png"));
    EXPECT_TRUE(files_in(work.path()).empty());
  }
}

// ---- under a limit of the address space

// The bytes this process maps now.
uint64_t mapped_bytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// How write_overlays ended in a child given what it maps and extra bytes
// of address space, on the heap as the programs keep it: 0 every file
// written, 1 a file failed, 2 out of memory.
int overlays_in_child(const image* picture, const scale* list,
                      const std::string& prefix, int32_t threads,
                      uint64_t extra) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    keep_heap_pages();
    const uint64_t limit = mapped_bytes() + extra;
    const rlimit r{limit, limit};
    if (setrlimit(RLIMIT_AS, &r) != 0)
      _exit(10);
    try {
      _exit(write_overlays(picture, list, plan(prefix, threads)).written ? 0
                                                                           : 1);
    } catch (const std::bad_alloc&) {
      _exit(2);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Memory that runs short with many levels under way makes the rest go one
// level at a time. Under these limits one thread writes every file, with
// room to spare, while 16 threads' stacks and levels side by side do not
// fit: 16 threads write the same files and end as one ends.
TEST(WriteOverlaysUnderALimit, SixteenThreadsEndAsOneEnds) {
  if (!address_limits_hold)
    GTEST_SKIP() << "AddressSanitizer needs more address space";
  image_ptr picture = patched_noise(1000, 800);
  scale_ptr list = build_scales(make_mask(picture.get(), white));
  for (int mib : {72, 96}) {
    SCOPED_TRACE(testing::Message() << mib << " MiB");
    const uint64_t extra = static_cast<uint64_t>(mib) << 20;
    scratch_dir one, many;
    EXPECT_EQ(overlays_in_child(picture.get(), list.get(), one.file("P"), 1,
                                extra),
              0);
    EXPECT_EQ(overlays_in_child(picture.get(), list.get(), many.file("P"), 16,
                                extra),
              0);
    const std::set<std::string> files = files_in(one.path());
    EXPECT_EQ(files.size(), 11u);
    EXPECT_EQ(files_in(many.path()), files);
    for (const std::string& name : files)
      EXPECT_TRUE(read_file(many.file(name)) == read_file(one.file(name)))
          << name;
  }
}

// ---- how many threads

TEST(OverlayThreadBytes, TheOverlayItsBytesAndRoomForLibpng) {
  EXPECT_EQ(overlay_thread_bytes(0, 0), uint64_t{8} << 20);
  // 3 WH for the overlay, as much again and a row's filter byte for the
  // deflated rows, their chunks' framing.
  EXPECT_EQ(overlay_thread_bytes(2000, 1500),
            uint64_t{9000000} + 9000000 + 1500 + 9000000 / 512 + (8 << 20));
  EXPECT_EQ(overlay_thread_bytes(int64_t{1} << 40, int64_t{1} << 40), UINT64_MAX);
  // A negative side counts as none: no pixels, but 7 rows' filter bytes.
  EXPECT_EQ(overlay_thread_bytes(-5, 7), (uint64_t{8} << 20) + 7);
}

struct threads_case {
  const char* name;
  int32_t wanted;
  int32_t levels;
  int64_t width, height;
  uint64_t available;
  int32_t expected;
};

void PrintTo(const threads_case& c, std::ostream* os) { *os << c.name; }

constexpr uint64_t gib = uint64_t{1} << 30;

const threads_case threads_cases[] = {
    {"one_per_processor", 6, 12, 2000, 1500, 16 * gib, 6},
    {"never_more_than_levels", 64, 12, 2000, 1500, 16 * gib, 12},
    {"one_level_one_thread", 8, 1, 1, 1, 16 * gib, 1},
    {"a_quarter_of_the_memory", 16, 16, 20000, 20000, 16 * gib, 1},
    // A thread of 2000 x 1500 takes 26.4 MB: 5 fit in a quarter of 512 MiB.
    {"memory_cuts_the_threads", 8, 12, 2000, 1500, gib / 2, 5},
    {"no_memory_still_one", 8, 12, 2000, 1500, 0, 1},
    {"nothing_wanted_still_one", 0, 12, 20, 15, 16 * gib, 1},
    {"negative_wanted_still_one", -3, 12, 20, 15, 16 * gib, 1},
    {"huge_picture_still_one", 8, 32, int64_t{1} << 40, int64_t{1} << 40,
     UINT64_MAX, 1},
    {"unknown_memory", 6, 12, 2000, 1500, UINT64_MAX, 6},
};

class OverlayThreadsCase : public testing::TestWithParam<threads_case> {};

TEST_P(OverlayThreadsCase, WithinLevelsAndMemory) {
  const threads_case& c = GetParam();
  EXPECT_EQ(overlay_threads(c.wanted, c.levels, c.width, c.height, c.available),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(Choices, OverlayThreadsCase,
                         testing::ValuesIn(threads_cases), case_name);

TEST(UsableProcessors, AtLeastOne) { EXPECT_GE(usable_processors(), 1); }

}  // namespace
