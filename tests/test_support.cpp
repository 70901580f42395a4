/*
 * Makes the inputs of the tests in memory, works out expected answers by brute force, and runs
 * programs with their output captured. Random masks, volumes and label pictures come from a seed
 * or a generator passed in, so a failing case can be repeated. Program runs end in run_program,
 * which forks a child, sends its output to files in a scratch folder and reads them back once the
 * child has ended; the shell, bash and named runs just prepare its words and options. Several
 * helpers hold gtest expectations themselves and so report failures into the calling test.
 */
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <stdexcept>
#include <tuple>


image_ptr mask_from_text(const std::vector<std::string>& rows) {
  const int64_t h = static_cast<int64_t>(rows.size());
  // The first row sets the width, and without rows the mask is 0 x 0.
  const int64_t w = h ? static_cast<int64_t>(rows[0].size()) : 0;
  image_ptr im = image_new(w, h, 1);
  int64_t y = 0;
  for (const std::string& row : rows) {
    // Checked before the row is copied: a shorter row would be read past its end, and a longer one
    // would lose its tail unnoticed.
    if (static_cast<int64_t>(row.size()) != w)
      throw std::invalid_argument("mask rows differ in length");
    for (int64_t x = 0; x < w; ++x)
      im->pixels[y * w + x] = (row[x] == 'F' || row[x] == '#') ? 0 : 255;
    ++y;
  }
  return im;
}

std::vector<std::string> mask_to_text(const image* mask) {
  std::vector<std::string> rows;
  for (int64_t y = 0; y < mask->height; ++y) {
    std::string row;
    for (int64_t x = 0; x < mask->width; ++x) {
      uint8_t v = mask->pixels[y * mask->width + x];
      row += v == 0 ? 'F' : v == 255 ? '.' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

image_ptr mask_with(int64_t width, int64_t height,
                    std::initializer_list<std::pair<int64_t, int64_t>> fg) {
  image_ptr m = image_new(width, height, 1);
  // Everything starts as background, one byte a pixel. The pairs then index the pixels directly,
  // so they must lie inside the mask.
  memset(m->pixels, 255, width * height);
  for (auto [x, y] : fg)
    m->pixels[y * width + x] = 0;
  return m;
}

image_ptr full_mask(int64_t width, int64_t height) {
  return image_new(width, height, 1);  // zero-filled: all foreground
}

scale_ptr counted_scales(const image* mask) {
  // build_scales takes its image over, while the mask is only borrowed here and is needed again
  // for the padding below, so it gets a copy.
  scale_ptr list = build_scales(copy_of(mask));
  count_boxes(list.get());
  scale_ptr padded = build_scales(pad_square(mask));
  count_boxes(padded.get());
  // Padding to a square adds no foreground, so both ways must give the same counts at each level.
  // The list built from the unpadded mask is the one returned.
  EXPECT_EQ(level_counts(list.get()), level_counts(padded.get()))
      << mask->width << " x " << mask->height;
  return list;
}

image_ptr copy_of(const image* m) {
  image_ptr copy = image_new(m->width, m->height, m->channels);
  memcpy(copy->pixels, m->pixels, m->width * m->height * m->channels);
  return copy;
}

image_ptr random_mask(int64_t w, int64_t h, double density,
                      std::mt19937& bits) {
  std::bernoulli_distribution fg(density);
  image_ptr m = image_new(w, h, 1);
  for (int64_t i = 0; i < w * h; ++i)
    m->pixels[i] = fg(bits) ? 0 : 255;
  return m;
}

image_ptr random_mask(int64_t w, int64_t h, double density, uint32_t seed) {
  std::mt19937 bits(seed);
  return random_mask(w, h, density, bits);
}

void expect_windows(const foreground_bits& bits, int64_t n,
                    const std::function<const uint64_t*(int64_t)>& row) {
  // Windows hang over both ends of the picture. With 5 rows and n = 3, r runs from 0 to 6: window
  // 0 covers row 0 alone, window 3 rows 1 to 3, window 6 row 4 alone.
  for (int64_t r = 0; r < bits.height + n - 1; ++r)
    for (int64_t i = 0; i < bits.words; ++i) {
      uint64_t want = 0;
      for (int64_t y = std::max<int64_t>(0, r - n + 1);
           y <= std::min(r, bits.height - 1); ++y)
        want |= bits.row(y)[i];
      // A mismatch ends this function at once, but the test that called it goes on.
      ASSERT_EQ(row(r)[i], want) << "window row " << r << " of " << n;
    }
}

volume_bytes random_volume(int64_t w, int64_t h, int64_t d, double density,
                           uint32_t seed) {
  std::mt19937 random(seed);
  std::bernoulli_distribution foreground(density);
  // Zero is left out, since a foreground cell given 0 would turn into background. The distribution
  // is over int because the standard does not provide one for uint8_t.
  std::uniform_int_distribution<int> value(1, 255);
  volume_bytes v{w, h, d, std::vector<uint8_t>(w * h * d)};
  for (uint8_t& b : v.bytes)
    b = foreground(random) ? static_cast<uint8_t>(value(random)) : 0;
  return v;
}

int64_t cubes_at(const volume_bytes& v, int64_t s, int64_t x0, int64_t y0,
                 int64_t z0) {
  // The set keeps one entry per cube however many of its cells are foreground. Cells before the
  // origin need an index below 0: with x0 = 1 and s = 4, x = 0 belongs to cube -1, where plain
  // integer division would give 0 and merge it with cells 1 to 4.
  std::set<std::tuple<int64_t, int64_t, int64_t>> cubes;
  for (int64_t z = 0; z < v.d; ++z)
    for (int64_t y = 0; y < v.h; ++y)
      for (int64_t x = 0; x < v.w; ++x)
        if (v.at(x, y, z))
          cubes.insert({floor_div(x - x0, s), floor_div(y - y0, s),
                        floor_div(z - z0, s)});
  return static_cast<int64_t>(cubes.size());
}

image_ptr solid_rgb(int64_t width, int64_t height, uint8_t r, uint8_t g,
                    uint8_t b) {
  image_ptr im = image_new(width, height, 3);
  for (int64_t i = 0; i < width * height; ++i) {
    im->pixels[3 * i] = r;
    im->pixels[3 * i + 1] = g;
    im->pixels[3 * i + 2] = b;
  }
  return im;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A file that did not open inserts nothing, so the result is empty, just as for an empty file.
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

scratch_dir::scratch_dir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "gridmere-test-XXXXXX").string();
  // mkdtemp writes the name it chose over the six X's in place, so it needs the string's own
  // buffer, and path_ is taken afterwards.
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

scratch_dir::~scratch_dir() {
  // With an error code to fill, remove_all reports a failed removal there instead of throwing out
  // of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

run_result run_program(const std::string& path,
                       const std::vector<std::string>& argv,
                       const run_options& options) {
  // Output goes to files rather than pipes, so the child can write any amount without the parent
  // reading alongside. The folder goes when this function returns, after both files have been
  // read.
  scratch_dir capture;
  const std::string out_path = capture.file("stdout");
  const std::string err_path = capture.file("stderr");

  std::vector<char*> words;
  for (const std::string& w : argv)
    words.push_back(const_cast<char*>(w.c_str()));
  // execv finds the end of the words by this null pointer.
  words.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The files are opened before the chdir and the limits below, so neither affects opening them.
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit leaves without running the exit handlers or flushing the stdio buffers that the fork
    // copied from the test process. Failed set-up shows as status 126, a failed execv as 127.
    if (in < 0 || out < 0 || err < 0)
      _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!options.dir.empty() && chdir(options.dir.c_str()) != 0)
      _exit(126);
    // Removals come before settings, so a name given in both unset and env ends up set.
    for (const std::string& name : options.unset)
      unsetenv(name.c_str());
    for (const auto& [name, value] : options.env)
      setenv(name.c_str(), value.c_str(), 1);
    if (options.file_size_limit >= 0) {
      // An ignored signal stays ignored across execv, so a write past the limit then fails with
      // EFBIG instead of ending the program.
      signal(SIGXFSZ, options.ignore_file_size_signal ? SIG_IGN : SIG_DFL);
      // Soft and hard limit are set alike, so an unprivileged program cannot raise its limit
      // again.
      rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                   static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.address_space_limit >= 0) {
      rlimit limit{static_cast<rlim_t>(options.address_space_limit),
                   static_cast<rlim_t>(options.address_space_limit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    // There is no PATH search, and a relative path is resolved from options.dir, as the chdir has
    // already happened. execv returns only when it fails.
    execv(path.c_str(), words.data());
    _exit(127);
  }
  int wstatus = 0;
  // A signal caught by the test process can interrupt the wait, which is then simply started
  // again.
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR)
      throw std::runtime_error("waitpid failed");
  }
  run_result r;
  // A program ended by SIGKILL, signal 9, gives 137, the same number a shell would report.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus)
                                : 128 + WTERMSIG(wstatus);
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

run_result run_as(const std::string& path, const std::string& name,
                  const std::vector<std::string>& words, run_options options) {
  std::vector<std::string> argv{name};
  argv.insert(argv.end(), words.begin(), words.end());
  // options is a copy, so the caller's list of names is left as it was.
  if (!options.env.count("POSIXLY_CORRECT"))
    options.unset.push_back("POSIXLY_CORRECT");
  return run_program(path, argv, options);
}

run_result shell(const std::string& script,
                 const std::vector<std::string>& params,
                 const run_options& options) {
  // The word after the script becomes $0; without the second "sh" the first param would land there
  // instead of in $1.
  std::vector<std::string> argv{"sh", "-c", script, "sh"};
  argv.insert(argv.end(), params.begin(), params.end());
  return run_program("/bin/sh", argv, options);
}

run_result bash(const std::string& script,
                const std::vector<std::string>& params, run_options options) {
  std::vector<std::string> argv{"bash", "--norc", "--noprofile", "-c", script,
                                "bash"};
  argv.insert(argv.end(), params.begin(), params.end());
  options.unset.push_back("BASH_ENV");
  options.unset.push_back("ENV");
  return run_program("/bin/bash", argv, options);
}

run_result man_page(const std::string& path) {
  run_options quiet;
  quiet.env = {{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}};
  return shell("exec man --warnings -l \"$1\"", {path}, quiet);
}

bool have_command(const std::string& name) {
  return shell("command -v \"$1\" >/dev/null", {name}).status == 0;
}

void expect_run(const run_result& r, int status, const std::string& out,
                const std::string& err) {
  // Standard error is compared first, so when a run fails, the program's own message heads the
  // report.
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.status, status);
}

std::string test_data(const std::string& name) {
  return std::string(GRIDMERE_TEST_DATA) + "/" + name;
}

std::string example(const std::string& name) {
  return std::string(GRIDMERE_SOURCE_DIR) + "/examples/" + name + ".png";
}

run_result install_to(const std::string& prefix) {
  return run_program(GRIDMERE_CMAKE, {"cmake", "--install", GRIDMERE_BUILD_DIR,
                                      "--prefix", prefix});
}

std::vector<usage_option> usage_options(const std::string& usage) {
  std::vector<usage_option> options;
  std::istringstream text(usage);
  for (std::string line; std::getline(text, line);) {
    // "  -x --long ..." or, for a long option alone, "     --long ...".
    const size_t at = line.find_first_not_of(' ');
    // npos is the largest size_t and passes the test for at < 2, so a blank line needs its own
    // test before line[at] is read.
    if (at < 2 || at == std::string::npos || line[at] != '-')
      continue;
    std::istringstream words(line);
    usage_option o;
    o.line = line;
    // Extraction skips the indent and stops at a space: "  -i --input in.png" gives "-i" and
    // "--input", and a line starting with "--" leaves short_name empty.
    if (line.compare(at, 2, "--") == 0)
      words >> o.long_name;
    else
      words >> o.short_name >> o.long_name;
    options.push_back(o);
  }
  return options;
}

std::string roff(const std::string& option) {
  std::string out;
  for (char ch : option)
    out += ch == '-' ? std::string("\\-") : std::string(1, ch);
  return out;
}

// Folder iteration has no set order; the set sorts the names, and suite_files relies on that.
std::set<std::string> files_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

std::vector<std::string> data_files(const std::string& folder) {
  std::vector<std::string> names;
  const std::filesystem::path dir = test_data(folder);
  // The iterator would throw on a missing folder; this test turns that case into an empty list.
  if (std::filesystem::is_directory(dir))
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with("README") && !name.starts_with("PngSuite"))
        names.push_back(name);
    }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> suite_files(bool broken) {
  std::vector<std::string> names;
  // Not data_files: the suite's own picture of itself, PngSuite.png, is
  // one of its well-formed files.
  for (const std::string& name : files_in(test_data("pngsuite")))
    if (name.ends_with(".png") && (name[0] == 'x') == broken)
      names.push_back(name);
  return names;
}

std::string suite_test_name(const testing::TestParamInfo<std::string>& info) {
  return info.param.substr(0, info.param.find('.'));
}

std::string file_test_name(const testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char c : info.param)
    name += isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

void PrintTo(const early_case& c, std::ostream* os) { *os << c.name; }

void expect_early_ending(const std::string& path, const std::string& name,
                         const early_case& c) {
  scratch_dir work;
  run_options options;
  options.dir = work.path();
  if (c.posixly_correct)
    options.env["POSIXLY_CORRECT"] = "1";
  expect_run(run_as(path, name, c.words, options), c.status, "", c.err);
  // The captured output lies in run_program's own scratch folder, so anything found here was left
  // by the program.
  EXPECT_TRUE(files_in(work.path()).empty());
}

void flip_crc(std::string* bytes, const std::string& type) {
  // A PNG chunk is a 4-byte length, a 4-byte type, the data and the CRC, so the CRC begins 8 +
  // data size bytes after the start. IHDR at offset 8 with 13 bytes of data has its CRC at 8 + 8 +
  // 13 = 29.
  const chunk c = find_chunk(*bytes, type);
  ASSERT_EQ(c.type, type);
  (*bytes)[c.start + 8 + c.data.size()] ^= 1;
}

void draw_sierpinski(std::vector<uint16_t>* picture, int64_t w, int64_t x0,
                     int64_t y0, int n, uint16_t label) {
  // The entry of row y and column x is odd exactly when the bits of x are among those of y. For n
  // = 2 the four rows get 1, 2, 2 and 4 pixels, 9 = 3^2 in all. Other pixels keep what they held.
  for (int64_t y = 0; y < (int64_t{1} << n); ++y)
    for (int64_t x = 0; x <= y; ++x)
      if ((x & y) == x)
        (*picture)[(y0 + y) * w + x0 + x] = label;
}

std::vector<uint16_t> triangles_and_squares(int64_t w, int n, int64_t square,
                                            uint32_t seed) {
  // room is the modulus of the offsets, so w / 8 must exceed 2^n. With w = 256 and n = 4, cells
  // are 32 wide, offsets run from 0 to 15, and a triangle ends at column 30 of its cell at the
  // latest. A square no wider than 2^n fits too.
  const int64_t cell = w / 8, room = cell - (int64_t{1} << n);
  std::vector<uint16_t> picture(static_cast<size_t>(w * w), 0);
  std::mt19937 bits(seed);
  for (int k = 0; k < 64; ++k) {
    const int64_t x0 = (k % 8) * cell + bits() % room;
    const int64_t y0 = (k / 8) * cell + bits() % room;
    const uint16_t label = static_cast<uint16_t>(k + 1);
    // With eight cells a row, the parity of k is that of its column, so shapes alternate by
    // column: k = 10 is row 1, column 2, a triangle labelled 11.
    if (k % 2 == 0) {
      draw_sierpinski(&picture, w, x0, y0, n, label);
    } else {
      for (int64_t y = y0; y < y0 + square; ++y)
        std::fill_n(picture.begin() + y * w + x0, square, label);
    }
  }
  return picture;
}
