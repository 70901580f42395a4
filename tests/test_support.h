// Helpers shared by the tests: small images and volumes made in code, the
// counts found box by box that the fast counts are checked against, files
// in a scratch folder, and running a program with its output captured.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "grid/foreground_bits.h"
#include "grid/grid_count.h"
#include "levels/pyramid.h"
#include "brute_counts.h"
#include "png_bytes.h"
#include "util/image.h"
#include "volume/volume.h"

// A mask from rows of text: 'F' (or '#') is foreground 0, anything else 255.
image_ptr mask_from_text(const std::vector<std::string>& rows);

// The rows of a mask as text, 'F' for 0 and '.' for 255, other values as
// '?': what mask_from_text reads, so test failures print as pictures.
std::vector<std::string> mask_to_text(const image* mask);

// A mask of the given size with foreground exactly at the listed
// (column, row) pixels.
image_ptr mask_with(int64_t width, int64_t height,
                    std::initializer_list<std::pair<int64_t, int64_t>> fg);

// A mask of the given size, all foreground.
image_ptr full_mask(int64_t width, int64_t height);

// The whole pipeline after the mask, as the driver runs it: shrunk level by
// level, counted. Every count must be that of the padded square's grids.
scale_ptr counted_scales(const image* mask);

// A copy of the image that owns its pixels, for the calls that take an
// image away while the test still needs it.
image_ptr copy_of(const image* m);

// A w x h mask (0 = foreground) whose pixels are foreground with the given
// probability, drawn from bits in row order: masks drawn one after another
// from the same bits differ.
image_ptr random_mask(int64_t w, int64_t h, double density, std::mt19937& bits);

// The same from bits seeded with seed.
image_ptr random_mask(int64_t w, int64_t h, double density, uint32_t seed);

// Expects row(r) of a table of windows, for every r below bits.height + n
// - 1, to be the OR of the rows [r - n + 1, r] of bits that lie in the
// picture, found row by row.
void expect_windows(const foreground_bits& bits, int64_t n,
                    const std::function<const uint64_t*(int64_t)>& row);

// A volume's cells, x fastest, then y, then z; any nonzero byte is
// foreground.
struct volume_bytes {
  int64_t w, h, d;
  std::vector<uint8_t> bytes;
  byte_volume view() const { return {bytes.data(), w, h, d}; }
  bool at(int64_t x, int64_t y, int64_t z) const {
    return bytes[(z * h + y) * w + x] != 0;
  }
};

// A w x h x d volume whose cells are foreground with the given
// probability, with values from 1 to 255 since any nonzero byte counts.
volume_bytes random_volume(int64_t w, int64_t h, int64_t d, double density,
                           uint32_t seed);

// The cubes [x0 + i*s, x0 + (i+1)*s) x ... of the volume that hold a
// foreground cell, found cell by cell: the oracle of the volume counts.
int64_t cubes_at(const volume_bytes& v, int64_t s, int64_t x0, int64_t y0,
                 int64_t z0);

// A 3-channel image of the given size, every pixel (r, g, b).
image_ptr solid_rgb(int64_t width, int64_t height, uint8_t r, uint8_t g,
                    uint8_t b);

// The bytes of a file, or an empty string when it cannot be read.
std::string read_file(const std::string& path);

// Writes bytes to path, replacing it.
void write_file(const std::string& path, const std::string& bytes);

// An open file of the test's own, closed when the object goes.
class descriptor {
 public:
  explicit descriptor(int fd) : fd_(fd) {}
  ~descriptor() {
    if (fd_ >= 0)
      close(fd_);
  }
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A fresh empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// What a finished program left: its exit status (or 128 + signal when a
// signal ended it), and the bytes of its standard output and error.
struct run_result {
  int status;
  std::string out;
  std::string err;
};

// How to start a program beyond its words.
struct run_options {
  std::string dir;                           // working folder; "" = ours
  std::map<std::string, std::string> env;    // set on top of our environment
  std::vector<std::string> unset;            // names removed from it
  int64_t file_size_limit = -1;              // RLIMIT_FSIZE in bytes
  // With a file-size limit the child starts with SIGXFSZ ignored, so that
  // tests of a cut-off write hold for any program; false starts it with
  // the signal at its default, as a shell's ulimit -f does, to show that
  // the program itself survives the limit.
  bool ignore_file_size_signal = true;
  int64_t address_space_limit = -1;          // RLIMIT_AS in bytes
};

// Whether a limit on the address space (run_options' address_space_limit,
// or setrlimit in a child) holds a program to its memory. AddressSanitizer
// reserves terabytes of address space for its shadow, so under it such a
// limit only stops the program from starting: tests of one skip there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_limits_hold = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_limits_hold = false;
#else
constexpr bool address_limits_hold = true;
#endif
#else
constexpr bool address_limits_hold = true;
#endif

// Runs the program file at path with the words argv, argv[0] being the
// invocation name it sees, standard input empty, and waits for it to end.
run_result run_program(const std::string& path,
                       const std::vector<std::string>& argv,
                       const run_options& options = {});

// Runs the program file at path as name (its argv[0]) with words after it.
// The option scanners follow POSIXLY_CORRECT, so it is removed from the
// program's environment unless options.env sets it: a case sees the same
// scanner whatever the shell running the tests exports.
run_result run_as(const std::string& path, const std::string& name,
                  const std::vector<std::string>& words,
                  run_options options = {});

// Runs script under /bin/sh with $0 "sh" and $1, $2, ... the params, so
// that paths and words reach it without quoting.
run_result shell(const std::string& script,
                 const std::vector<std::string>& params = {},
                 const run_options& options = {});

// Runs script in /bin/bash as /bin/sh runs it in shell, reading no startup
// file: --norc, and BASH_ENV and ENV removed, whatever options says.
run_result bash(const std::string& script,
                const std::vector<std::string>& params = {},
                run_options options = {});

// The manual page at path as man formats it, 80 columns wide in UTF-8,
// with what it warns of (--warnings) on standard error.
run_result man_page(const std::string& path);

// Whether the shell finds a command of that name: tests of what an
// optional tool says skip when it is not installed.
bool have_command(const std::string& name);

// Expects r to be exactly the status and the bytes of standard output and
// error given, reporting each that differs.
void expect_run(const run_result& r, int status, const std::string& out,
                const std::string& err);

// The path of a file in the project's test data folder.
std::string test_data(const std::string& name);

// The path of the bundled example picture of that name.
std::string example(const std::string& name);

// Installs the build under prefix, as cmake --install does for a packager.
run_result install_to(const std::string& prefix);

// An option line of a usage text, "  -i --input in.png      source ...",
// and its two names.
struct usage_option {
  std::string line;
  std::string short_name;  // "-i"; empty for a long option alone
  std::string long_name;   // "--input"
};

// The option lines of a usage text: those that start "  -", and those of
// a long option alone, "     --long".
std::vector<usage_option> usage_options(const std::string& usage);

// An option as a manual page's roff source spells it, every minus as \-.
std::string roff(const std::string& option);

// The names of everything in a folder.
std::set<std::string> files_in(const std::string& folder);

// The names of the files in a folder of the test data, sorted, without the
// README* notes and the suite's PngSuite* files about itself; none when
// there is no such folder, as before a fuzzer has found anything.
std::vector<std::string> data_files(const std::string& folder);

// The PNG suite's pictures, sorted: the broken ones (named x...) or the
// others.
std::vector<std::string> suite_files(bool broken);

// A suite file's name as a test name: the name before its first dot.
std::string suite_test_name(const testing::TestParamInfo<std::string>& info);

// A file name as a test name: every character but letters and digits
// becomes '_'.
std::string file_test_name(const testing::TestParamInfo<std::string>& info);

// ---- Cases of parameterised tests.

// The name of a case in test reports, from its own name field: the last
// argument of INSTANTIATE_TEST_SUITE_P for a table of named cases.
inline constexpr auto case_name = [](const auto& info) {
  return std::string(info.param.name);
};

// A run that ends before any picture is read: the words after the
// invocation name, and the status and standard error it must end with.
struct early_case {
  const char* name;
  std::vector<std::string> words;
  int status;
  std::string err;
  bool posixly_correct = false;  // run with POSIXLY_CORRECT set
};

// Names the case in test reports, instead of its bytes.
void PrintTo(const early_case& c, std::ostream* os);

// Runs the program file at path as name with the case's words, in a
// scratch folder of its own (relative names in the words resolve there),
// and expects the case's status and standard error, nothing on standard
// output and no file left in the folder.
void expect_early_ending(const std::string& path, const std::string& name,
                         const early_case& c);

// ---- PNG files broken on purpose (png_bytes.h makes and reads them).

// Breaks the CRC of the first chunk of that type and nothing else, so that
// libpng meets intact data under a wrong check value. Fails the test when
// there is no such chunk.
void flip_crc(std::string* bytes, const std::string& type);

// ---- Label pictures of known dimension.

// Pascal's triangle modulo 2 of side 2^n, its top-left pixel at (x0, y0)
// of a picture of w pixels a row, set to label: a Sierpinski triangle,
// 3^(n - k) boxes of side 2^k wherever it lies.
void draw_sierpinski(std::vector<uint16_t>* picture, int64_t w, int64_t x0,
                     int64_t y0, int n, uint16_t label);

// A w x w label picture of 64 objects, one in each cell of an 8 x 8 grid of
// cells, at an offset within its cell drawn from seed: label k + 1 for the
// k-th cell in row order, the even k a Sierpinski triangle of side 2^n
// (draw_sierpinski), the odd k a filled square of side square. Each
// offset leaves the triangle's side of room in the cell.
std::vector<uint16_t> triangles_and_squares(int64_t w, int n, int64_t square,
                                            uint32_t seed);
