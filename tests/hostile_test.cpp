// Hostile input: the built program run on files that no one made to be
// read, from the fuzzers' findings to headers that promise absurd sizes.
// Whatever it is given, a run ends with status 0 and a well-formed result,
// or with status 1 and one final "gridmere: error: ..." line; never with a
// signal, and never slowly (each test has a CTest timeout).

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "util/image.h"
#include "levels/overlay.h"
#include "png/png_io.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define GRIDMERE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GRIDMERE_ASAN 1
#endif
#endif

namespace {

constexpr int64_t sixteen_gib = int64_t{16} << 30;
const std::string unreadable = "gridmere: error: couldn't read input\n";
const std::string out_of_memory = "gridmere: error: out of memory\n";

// ---------------------------------------------------------------------------
// Running the program.

// A run under a 16 GiB address-space limit, the most a batch job would get.
// AddressSanitizer reserves far more address space than that for its shadow
// memory, so a sanitized build runs without the limit, and a failed
// allocation comes back as null there as it does in the plain program.
run_options limited() {
  run_options options;
#ifdef GRIDMERE_ASAN
  const char* asan = getenv("ASAN_OPTIONS");
  options.env["ASAN_OPTIONS"] =
      std::string(asan ? asan : "") + ":allocator_may_return_null=1";
#else
  options.address_space_limit = sixteen_gib;
#endif
  return options;
}

run_result gridmere(const std::vector<std::string>& words,
                    const run_options& options = limited()) {
  return run_as(GRIDMERE_PROGRAM, "gridmere", words, options);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Standard error without the sanitizer's own lines (a sanitized build
// reports each allocation it refuses).
std::string program_lines(const std::string& err) {
  std::string kept;
  for (const std::string& line : lines_of(err))
    if (!line.starts_with("WARNING: AddressSanitizer") && !line.starts_with("=="))
      kept += line + "\n";
  return kept;
}

// The one result line of a run without -v: a %g number or "nan".
bool is_dimension(const std::string& out) {
  if (out == "nan\n")
    return true;
  if (out.empty() || out.back() != '\n' ||
      std::count(out.begin(), out.end(), '\n') != 1)
    return false;
  char* end = nullptr;
  const double d = strtod(out.c_str(), &end);
  return *end == '\n' && d >= 0;
}

// The table of a run with -v: "level count" lines, levels 0, 1, ... and
// counts that never grow.
bool is_table(const std::string& out) {
  if (out.empty() || out.back() != '\n')
    return false;
  long long level = 0, previous = -1;
  for (const std::string& line : lines_of(out)) {
    long long l, count;
    char tail;
    if (sscanf(line.c_str(), "%lld %lld%c", &l, &count, &tail) != 2 ||
        l != level || count < 0 || (previous >= 0 && count > previous))
      return false;
    ++level;
    previous = count;
  }
  return true;
}

// Status 1 ends with one "gridmere: error: " line; everything before it is
// libpng's. Status 0 prints only libpng's warnings. Nothing else ends a run.
void expect_clean_ending(const run_result& r) {
  ASSERT_TRUE(r.status == 0 || r.status == 1)
      << "status " << r.status << ", stderr:\n" << r.err;
  const std::vector<std::string> lines = lines_of(program_lines(r.err));
  const size_t own = r.status == 1 ? 1 : 0;
  ASSERT_GE(lines.size(), own) << r.err;
  for (size_t i = 0; i + own < lines.size(); ++i)
    EXPECT_TRUE(lines[i].starts_with("libpng ")) << r.err;
  if (own) {
    EXPECT_TRUE(lines.back().starts_with("gridmere: error: ")) << r.err;
  }
}

// Runs the program on the file at path twice, as a batch job would: once
// for the table with edges and overlays (written into work), once for the
// dimension alone. Both end cleanly; a table comes with one overlay per
// level, each the size of the picture, and a dimension is a number.
void expect_clean_runs(const std::string& path, const scratch_dir& work) {
  const std::string prefix = work.file("out");
  const run_result table = gridmere({"-e", "-v", "-i", path, "-o", prefix});
  expect_clean_ending(table);
  if (table.status == 0) {
    EXPECT_TRUE(is_table(table.out)) << table.out;
    image_ptr picture = read_png(path.c_str());
    ASSERT_TRUE(picture);
    const int32_t levels = static_cast<int32_t>(lines_of(table.out).size());
    for (int32_t level = 0; level < levels; ++level) {
      const std::string file = output_filename(prefix.c_str(), level);
      image_ptr overlay = read_png(file.c_str());
      ASSERT_TRUE(overlay) << file;
      EXPECT_EQ(overlay->width, picture->width);
      EXPECT_EQ(overlay->height, picture->height);
      std::filesystem::remove(file);
    }
  }
  const run_result plain = gridmere({"-i", path});
  expect_clean_ending(plain);
  if (plain.status == 0) {
    EXPECT_TRUE(is_dimension(plain.out)) << plain.out;
  }
}

// ---------------------------------------------------------------------------
// Headers that promise absurd sizes over a few bytes of data: libpng's own
// limits (left as they are) refuse some, the decoding buffer that cannot be
// had refuses the rest, and data that runs out refuses what is left.

struct absurd_case {
  const char* name;
  header promised;
  std::string libpng_says;
};

const std::string width_limit =
    "libpng warning: Image width exceeds user limit in IHDR\n"
    "libpng error: Invalid IHDR data\n";
const std::string height_limit =
    "libpng warning: Image height exceeds user limit in IHDR\n"
    "libpng error: Invalid IHDR data\n";
const std::string out_of_range = "libpng error: PNG unsigned integer out of range\n";
const std::string data_runs_out = "libpng error: Not enough image data\n";

const absurd_case absurd_cases[] = {
    {"MillionByMillion", {1000000, 1000000}, ""},
    {"MillionByMillionOneBitGrey", {1000000, 1000000, 1, 0}, ""},
    {"Width2To31Minus1", {2147483647, 1}, width_limit},
    {"Height2To31Minus1", {1, 2147483647}, height_limit},
    {"WidthJustOverLibpngsLimit", {1000001, 1}, width_limit},
    {"Width2To31", {2147483648u, 1}, out_of_range},
    {"BothSidesAllOnes", {4294967295u, 4294967295u}, out_of_range},
    {"Square60000", {60000, 60000}, data_runs_out},
    {"Square60000Rgba16Interlaced", {60000, 60000, 16, 6, 1}, data_runs_out},
    {"MillionWideOneHigh", {1000000, 1}, data_runs_out},
    {"OneWideMillionHigh", {1, 1000000}, data_runs_out},
};

void PrintTo(const absurd_case& c, std::ostream* os) { *os << c.name; }

class AbsurdHeader : public ::testing::TestWithParam<absurd_case> {};

TEST_P(AbsurdHeader, IsRefusedAsUnreadable) {
  scratch_dir work;
  const std::string path = work.file("absurd.png");
  write_file(path, png_file(GetParam().promised, std::string(16, '\0')));
  const run_result r = gridmere({"-e", "-v", "-i", path, "-o", work.file("out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(program_lines(r.err), GetParam().libpng_says + unreadable);
  EXPECT_FALSE(std::filesystem::exists(work.file("out.00.png")));
}

INSTANTIATE_TEST_SUITE_P(Hostile, AbsurdHeader, ::testing::ValuesIn(absurd_cases),
                         case_name);

// A chunk whose length field promises 2^31 - 1 bytes that the file does not
// have. libpng warns and reads on until the file ends; for the text chunks,
// pCAL and sPLT it first takes and clears a buffer of that size, so this
// 45-byte file costs 2 GiB for a second or two, and is refused all the same.

class LyingChunkLength : public ::testing::TestWithParam<const char*> {};

TEST_P(LyingChunkLength, IsRefusedAsUnreadable) {
  const std::string type = GetParam();
  const std::string ihdr_end = png_file({32, 32}, "").substr(0, 8 + 25);
  scratch_dir work;
  const std::string path = work.file("lying.png");
  write_file(path, ihdr_end + be32(2147483647) + type + std::string(8, '\0'));
  const run_result r = gridmere({"-i", path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(program_lines(r.err), "libpng warning: " + type +
                                      ": chunk data is too large\n"
                                      "libpng error: Read Error\n" +
                                      unreadable);
}

INSTANTIATE_TEST_SUITE_P(Hostile, LyingChunkLength,
                         ::testing::Values("IDAT", "PLTE", "tEXt", "prVt"),
                         [](const auto& info) { return std::string(info.param); });

// ---------------------------------------------------------------------------
// Whole, valid pictures far longer than wide, whose padded square could not
// be held (1 x 900000 lies in a square of 2^20 pixels a side, a TiB of
// mask): the pyramid holds only the boxes that meet the picture, so they
// are measured with edges, table and an overlay per level, within the
// memory of the picture. A black line has no outline (nothing beyond the
// picture counts), so every count is 0 and every overlay is the picture.

struct thin_case {
  const char* name;
  uint32_t width;
  uint32_t height;
  bool address_limit;
};

const thin_case thin_cases[] = {
    {"OneBy900000", 1, 900000, false},
    {"OneBy900000Limit16GiB", 1, 900000, true},
    {"300000ByOne", 300000, 1, false},
    {"300000ByOneLimit16GiB", 300000, 1, true},
};

void PrintTo(const thin_case& c, std::ostream* os) { *os << c.name; }

class ThinPicture : public ::testing::TestWithParam<thin_case> {};

TEST_P(ThinPicture, IsMeasuredWithItsOverlays) {
  const thin_case& c = GetParam();
  run_options options = limited();
  if (!c.address_limit)
    options.address_space_limit = -1;
#ifdef GRIDMERE_ASAN
  if (c.address_limit)
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space";
#endif
  // Black rows under filter type 0.
  std::string raw;
  for (uint32_t y = 0; y < c.height; ++y)
    raw += '\0' + std::string(size_t{c.width} * 3, '\0');
  scratch_dir work;
  const std::string path = work.file("thin.png");
  write_file(path, png_file({c.width, c.height}, raw));
  const int32_t levels = c.height > c.width ? 21 : 20;  // 2^20, 2^19
  std::string table;
  for (int32_t level = 0; level < levels; ++level)
    table += std::to_string(level) + " 0\n";
  const run_result r =
      gridmere({"-e", "-v", "-i", path, "-o", work.file("out")}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, table);
  EXPECT_EQ(program_lines(r.err), "");
  for (int32_t level = 0; level <= levels; ++level) {
    const std::string file = output_filename(work.file("out").c_str(), level);
    if (level == levels) {
      EXPECT_FALSE(std::filesystem::exists(file)) << file;
      continue;
    }
    image_ptr overlay = read_png(file.c_str());
    ASSERT_TRUE(overlay) << file;
    EXPECT_EQ(overlay->width, c.width);
    EXPECT_EQ(overlay->height, c.height);
    EXPECT_EQ(std::count(overlay->pixels,
                         overlay->pixels + size_t{c.width} * c.height * 3, 0),
              int64_t{c.width} * c.height * 3)
        << file << " is not the black picture";
  }
}

INSTANTIATE_TEST_SUITE_P(Hostile, ThinPicture, ::testing::ValuesIn(thin_cases),
                         case_name);

// ---------------------------------------------------------------------------
// Every cut and every single-byte change of small suite files, with the
// CRCs made right again so that the change reaches the decoder. The size
// fields of the header are left alone: the absurd headers above cover them,
// and a changed size byte mostly asks for a large but honest picture.

const char* const sweep_files[] = {"s03i3p01.png", "basn4a08.png", "tm3n3p02.png"};

class DamagedSuiteFile : public ::testing::TestWithParam<const char*> {};

TEST_P(DamagedSuiteFile, EveryCutIsUnreadable) {
  const std::string whole = read_file(test_data(std::string("pngsuite/") + GetParam()));
  ASSERT_FALSE(whole.empty());
  scratch_dir work;
  const std::string path = work.file("cut.png");
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE("first " + std::to_string(length) + " bytes");
    write_file(path, whole.substr(0, length));
    const run_result r = gridmere({"-v", "-i", path});
    expect_clean_ending(r);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.ends_with(unreadable)) << r.err;
  }
}

TEST_P(DamagedSuiteFile, EveryChangedByteEndsCleanly) {
  const std::string whole = read_file(test_data(std::string("pngsuite/") + GetParam()));
  ASSERT_FALSE(whole.empty());
  scratch_dir work;
  const std::string path = work.file("changed.png");
  for (size_t at = 8; at < whole.size(); ++at) {
    if (at >= 16 && at < 24)
      continue;
    std::string bytes = whole;
    bytes[at] = static_cast<char>(bytes[at] ^ 0xa5);
    reseal(&bytes);
    SCOPED_TRACE("byte " + std::to_string(at));
    write_file(path, bytes);
    expect_clean_runs(path, work);
  }
}

INSTANTIATE_TEST_SUITE_P(Hostile, DamagedSuiteFile, ::testing::ValuesIn(sweep_files),
                         [](const auto& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

// ---------------------------------------------------------------------------
// Chunks the program never uses are skipped unread: what a file costs is
// bounded by its picture. Ten zTXt chunks beside a 16 x 16 picture, each
// inflating to 7 MB, once cost 80 MB and more and, under a limit, a
// warning line for each chunk; now the run fits in a tenth of that.

TEST(UnusedChunks, CompressedTextIsNeitherHeldNorWarnedAbout) {
#ifdef GRIDMERE_ASAN
  GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space";
#endif
  std::string raw;
  for (int y = 0; y < 16; ++y)
    raw += '\0' + std::string(16 * 3, '\0');
  const std::string text =
      std::string("Comment\0\0", 9) + deflated(std::string(7000000, 'x'));
  std::string bytes = png_file({16, 16}, raw);
  const size_t after_ihdr = 8 + 25;
  for (int i = 0; i < 10; ++i)
    bytes.insert(after_ihdr, png_chunk("zTXt", text));
  ASSERT_LT(bytes.size(), size_t{100000});
  scratch_dir work;
  const std::string path = work.file("text.png");
  write_file(path, bytes);
  run_options options = limited();
  options.address_space_limit = int64_t{32} << 20;
  expect_run(gridmere({"-i", path}, options), 0, "2\n", "");
}

// ---------------------------------------------------------------------------
// What the fuzzers found. Each finding is kept in tests/data/crashers:
// png/ holds files for the program to read, words/ command lines in the
// options fuzzer's form (a flag byte, bit 0 setting POSIXLY_CORRECT, then
// words each ended by a 0 byte).

class PngCrasher : public ::testing::TestWithParam<std::string> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PngCrasher);

TEST_P(PngCrasher, EndsCleanly) {
  scratch_dir work;
  expect_clean_runs(test_data("crashers/png/" + GetParam()), work);
}

INSTANTIATE_TEST_SUITE_P(Hostile, PngCrasher, ::testing::ValuesIn(data_files("crashers/png")),
                         file_test_name);

class WordsCrasher : public ::testing::TestWithParam<std::string> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WordsCrasher);

TEST_P(WordsCrasher, EndsCleanly) {
  const std::string bytes = read_file(test_data("crashers/words/" + GetParam()));
  ASSERT_FALSE(bytes.empty());
  std::vector<std::string> words;
  for (size_t at = 1; at < bytes.size();) {
    const size_t end = std::min(bytes.find('\0', at), bytes.size());
    words.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  scratch_dir work;
  run_options options = limited();
  options.dir = work.path();
  options.unset.clear();
  if (bytes[0] & 1)
    options.env["POSIXLY_CORRECT"] = "1";
  else
    options.unset.push_back("POSIXLY_CORRECT");
  expect_clean_ending(gridmere(words, options));
}

INSTANTIATE_TEST_SUITE_P(Hostile, WordsCrasher, ::testing::ValuesIn(data_files("crashers/words")),
                         file_test_name);

// ---------------------------------------------------------------------------
// A write cut off inside the image data, at the start of IEND or inside its
// CRC: the file on disk is exactly the part of the whole overlay that fit,
// and the run says so and fails after printing its result. (The limit also
// holds for the files that capture the program's output, so no cut lies
// before their 70-odd bytes.)

TEST(PartialWrite, EveryCutLeavesThePartThatFit) {
  scratch_dir whole_dir;
  const std::string in = test_data("pngsuite/ccwn2c08.png");
  run_options unlimited = limited();
  unlimited.dir = whole_dir.path();
  // Clear boxes keep the picture's detail, so the overlay has some size.
  const std::vector<std::string> words{"-i", in, "-o", "P", "-b", "#0000",
                                       "-B", "#0000"};
  const run_result full = gridmere(words, unlimited);
  ASSERT_EQ(full.status, 0) << full.err;
  const std::string whole = read_file(whole_dir.file("P.00.png"));
  ASSERT_GT(whole.size(), 1024u);

  const size_t cuts[] = {128, 256, whole.size() / 2, whole.size() - 12,
                         whole.size() - 1};
  for (const size_t cut : cuts) {
    SCOPED_TRACE("file-size limit " + std::to_string(cut));
    scratch_dir work;
    run_options options = limited();
    options.dir = work.path();
    options.file_size_limit = static_cast<int64_t>(cut);
    const run_result r = gridmere(words, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, full.out);
    EXPECT_EQ(r.err,
              "libpng error: Write Error\n"
              "gridmere: error: failed writing P.00.png\n");
    EXPECT_EQ(read_file(work.file("P.00.png")), whole.substr(0, cut));
    EXPECT_FALSE(std::filesystem::exists(work.file("P.01.png")));
  }
}

// ---------------------------------------------------------------------------
// Output names that someone else prepared, as anyone can in a shared folder
// such as /tmp: the run never writes through a symbolic link, never into
// anything but a regular file, never waits on a FIFO (the CTest timeout of
// these tests is short), and never writes a file another writer holds. It
// says which file it could not write and fails, after its result.

struct planted_case {
  const char* name;
  const char* level;  // the level whose file is planted, "00" or "01"
  // Plants the file in the folder of the run and returns what it must hold
  // open while the program runs.
  std::function<std::shared_ptr<descriptor>(const scratch_dir&,
                                           const std::string&)> plant;
  // Checks that what was planted is as it was.
  std::function<void(const scratch_dir&, const std::string&)> unchanged;
};

void PrintTo(const planted_case& c, std::ostream* os) { *os << c.name; }

const std::string precious = "precious, not a picture\n";

std::shared_ptr<descriptor> link_to_precious(const scratch_dir& dir,
                                             const std::string& file) {
  write_file(dir.file("precious.txt"), precious);
  std::filesystem::create_symlink("precious.txt", dir.file(file));
  return nullptr;
}

void precious_unchanged(const scratch_dir& dir, const std::string&) {
  EXPECT_EQ(read_file(dir.file("precious.txt")), precious);
}

const planted_case planted_cases[] = {
    {"LinkToAFile", "00", link_to_precious, precious_unchanged},
    {"LinkAtALaterLevel", "01", link_to_precious, precious_unchanged},
    {"DanglingLink", "00",
     [](const scratch_dir& dir, const std::string& file) {
       std::filesystem::create_symlink("created.txt", dir.file(file));
       return std::shared_ptr<descriptor>();
     },
     [](const scratch_dir& dir, const std::string&) {
       EXPECT_FALSE(std::filesystem::exists(dir.file("created.txt")));
     }},
    {"FifoWithoutReader", "00",
     [](const scratch_dir& dir, const std::string& file) {
       EXPECT_EQ(mkfifo(dir.file(file).c_str(), 0600), 0);
       return std::shared_ptr<descriptor>();
     },
     [](const scratch_dir& dir, const std::string& file) {
       EXPECT_TRUE(std::filesystem::is_fifo(dir.file(file)));
     }},
    {"FifoWithReader", "00",
     [](const scratch_dir& dir, const std::string& file) {
       EXPECT_EQ(mkfifo(dir.file(file).c_str(), 0600), 0);
       return std::make_shared<descriptor>(
           open(dir.file(file).c_str(), O_RDONLY | O_NONBLOCK));
     },
     [](const scratch_dir& dir, const std::string& file) {
       descriptor reader(open(dir.file(file).c_str(), O_RDONLY | O_NONBLOCK));
       char byte;
       EXPECT_LE(read(reader.get(), &byte, 1), 0) << "bytes reached the FIFO";
     }},
    {"Folder", "00",
     [](const scratch_dir& dir, const std::string& file) {
       std::filesystem::create_directory(dir.file(file));
       return std::shared_ptr<descriptor>();
     },
     [](const scratch_dir& dir, const std::string& file) {
       EXPECT_TRUE(std::filesystem::is_empty(dir.file(file)));
     }},
    // Another run is writing the file: it is neither waited for, nor
    // emptied, nor written into.
    {"FileLockedByAnotherWriter", "00",
     [](const scratch_dir& dir, const std::string& file) {
       write_file(dir.file(file), precious);
       auto holder = std::make_shared<descriptor>(
           open(dir.file(file).c_str(), O_RDONLY));
       EXPECT_EQ(flock(holder->get(), LOCK_EX), 0);
       return holder;
     },
     [](const scratch_dir& dir, const std::string& file) {
       EXPECT_EQ(read_file(dir.file(file)), precious);
     }},
};

class PlantedOutput : public ::testing::TestWithParam<planted_case> {};

TEST_P(PlantedOutput, IsRefusedAfterTheResult) {
  const planted_case& c = GetParam();
  scratch_dir pictures, work;
  const std::string in = pictures.file("in.png");
  image_ptr picture = solid_rgb(3, 2, 0, 0, 0);
  ASSERT_EQ(write_png(picture.get(), in.c_str()), 0);
  const std::string file = std::string("P.") + c.level + ".png";
  const std::shared_ptr<descriptor> held = c.plant(work, file);
  run_options options = limited();
  options.dir = work.path();
  expect_run(gridmere({"-v", "-i", in, "-o", "P"}, options), 1,
             "0 6\n1 2\n2 1\n",
             "gridmere: error: failed writing " + file + "\n");
  c.unchanged(work, file);
  // The levels before it are written, none after it.
  if (std::string(c.level) == "01") {
    EXPECT_TRUE(read_png(work.file("P.00.png").c_str()));
  }
  EXPECT_FALSE(std::filesystem::exists(work.file("P.02.png")));
}

INSTANTIATE_TEST_SUITE_P(Hostile, PlantedOutput, ::testing::ValuesIn(planted_cases),
                         case_name);

// An overlay's name that is one of several names of a file, as in a
// snapshot made with cp -al or rsync --link-dest: the run writes its
// overlay under the name, and the file's other names keep their bytes.
TEST(HardLinkedOutput, OtherNamesKeepTheirBytes) {
  scratch_dir pictures, work;
  const std::string in = pictures.file("in.png");
  image_ptr picture = solid_rgb(3, 2, 0, 0, 0);
  ASSERT_EQ(write_png(picture.get(), in.c_str()), 0);
  run_options options = limited();
  options.dir = work.path();
  // What the run writes where nothing stood.
  scratch_dir alone;
  run_options alone_options = limited();
  alone_options.dir = alone.path();
  expect_run(gridmere({"-v", "-i", in, "-o", "P"}, alone_options), 0,
             "0 6\n1 2\n2 1\n", "");
  write_file(work.file("keep.txt"), precious);
  std::filesystem::create_hard_link(work.file("keep.txt"), work.file("P.02.png"));
  std::filesystem::create_hard_link(work.file("keep.txt"), work.file("P.00.png"));
  expect_run(gridmere({"-v", "-i", in, "-o", "P"}, options), 0,
             "0 6\n1 2\n2 1\n", "");
  EXPECT_EQ(read_file(work.file("keep.txt")), precious);
  EXPECT_EQ(std::filesystem::hard_link_count(work.file("keep.txt")), 1u);
  for (const char* level : {"00", "01", "02"}) {
    const std::string file = std::string("P.") + level + ".png";
    EXPECT_EQ(read_file(work.file(file)), read_file(alone.file(file))) << file;
  }
}

// Two runs on different pictures of one size, writing one prefix at the
// same time, round after round: a run either completes or fails on a file
// the other holds, and every file left is one run's overlay, whole.
TEST(ConcurrentRuns, NeverLeaveAMixedOverlay) {
  scratch_dir pictures;
  // Noise that deflate cannot shrink, so that the writes take a while and
  // overlap; the two pictures differ in every overlay.
  std::vector<std::string> inputs, outputs;
  for (int k = 0; k < 2; ++k) {
    image_ptr noise = image_new(256, 256, 3);
    uint32_t state = 1234567u + 7654321u * k;
    for (int64_t i = 0; i < 256 * 256 * 3; ++i) {
      state = state * 1103515245u + 12345u;
      noise->pixels[i] = static_cast<uint8_t>(state >> 24) & 0xfe;
    }
    inputs.push_back(pictures.file("in" + std::to_string(k) + ".png"));
    ASSERT_EQ(write_png(noise.get(), inputs.back().c_str()), 0);
  }
  // What each run writes alone.
  std::vector<std::vector<std::string>> alone(2);
  for (int k = 0; k < 2; ++k) {
    scratch_dir dir;
    run_options options = limited();
    options.dir = dir.path();
    const run_result r = gridmere({"-i", inputs[k], "-o", "P"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    outputs.push_back(r.out);
    for (int32_t level = 0; level <= 8; ++level)
      alone[k].push_back(read_file(dir.file(output_filename("P", level))));
  }
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    scratch_dir work;
    run_options options = limited();
    options.dir = work.path();
    run_result results[2];
    std::thread other([&] {
      results[1] = gridmere({"-i", inputs[1], "-o", "P"}, options);
    });
    results[0] = gridmere({"-i", inputs[0], "-o", "P"}, options);
    other.join();
    for (int k = 0; k < 2; ++k) {
      const run_result& r = results[k];
      EXPECT_EQ(r.out, outputs[k]);
      if (r.status != 0) {
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.starts_with("gridmere: error: failed writing P.") &&
                    r.err.ends_with(".png\n") &&
                    std::count(r.err.begin(), r.err.end(), '\n') == 1)
            << r.err;
      } else {
        EXPECT_EQ(r.err, "");
      }
    }
    for (int32_t level = 0; level <= 8; ++level) {
      const std::string bytes = read_file(work.file(output_filename("P", level)));
      if (bytes.empty())
        continue;  // both runs failed before this level
      EXPECT_TRUE(bytes == alone[0][level] || bytes == alone[1][level])
          << "level " << level << " mixes the runs";
    }
  }
}

}  // namespace
