// gridmere-mass on pictures read by their samples, end to end: 32-bit
// TIFFs and stacks made here through libtiff, a 16-bit PNG through libpng,
// the foreground rules' notes, and the refusals, byte for byte; the
// cascades' spectra against their closed forms.

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "png/png_io.h"
#include "test_support.h"
#include "util/image.h"

namespace {

run_result mass(const std::vector<std::string>& words) {
  return run_as(GRIDMERE_MASS_PROGRAM, "gridmere-mass", words);
}

std::string error_line(const std::string& message) {
  return "gridmere-mass: error: " + message + "\n";
}

std::string note_line(const std::string& message) {
  return "gridmere-mass: " + message + "\n";
}

// A grey TIFF of pages of w x h samples of the given bits (8, 16 or 32),
// unsigned unless format says otherwise, page after page.
void write_tiff(const std::string& path, uint32_t w, uint32_t h, uint16_t bits,
                const std::vector<std::vector<uint32_t>>& pages,
                uint16_t format = SAMPLEFORMAT_UINT) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  for (const auto& page : pages) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    std::vector<uint8_t> bytes;
    for (const uint32_t v : page) {
      uint8_t b[4];
      if (bits == 8) {
        b[0] = static_cast<uint8_t>(v);
      } else if (bits == 16) {
        const uint16_t v16 = static_cast<uint16_t>(v);
        memcpy(b, &v16, 2);
      } else {
        memcpy(b, &v, 4);
      }
      bytes.insert(bytes.end(), b, b + bits / 8);
    }
    ASSERT_GE(TIFFWriteEncodedStrip(tif, 0, bytes.data(),
                                    static_cast<tmsize_t>(bytes.size())), 0);
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
}

// A 16-bit grey PNG of w x h values, rows top to bottom. Holds no object
// with a destructor, for libpng's longjmp.
bool write_png16(const char* path, uint32_t w, uint32_t h,
                 const uint16_t* values) {
  FILE* f = fopen(path, "wb");
  if (!f)
    return false;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_swap(png);  // the values are in the machine's order
  for (uint32_t y = 0; y < h; ++y)
    png_write_row(png, reinterpret_cast<png_const_bytep>(values + y * w));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0;
}

// The masses of a 2^levels cascade in d dimensions (2 or 3): each cell's
// mass the product, over the levels, of the weight of the quadrant
// (octant) it lies in, weights indexed by x bit + 2 y bit (+ 4 z bit).
std::vector<uint32_t> cascade(const std::vector<uint32_t>& w, int32_t levels,
                              int32_t d) {
  const int64_t n = int64_t{1} << levels;
  const int64_t cells = d == 3 ? n * n * n : n * n;
  std::vector<uint32_t> m(static_cast<size_t>(cells));
  for (int64_t k = 0; k < cells; ++k) {
    const int64_t x = k % n, y = k / n % n, z = k / (n * n);
    uint32_t v = 1;
    for (int32_t l = 0; l < levels; ++l)
      v *= w[((x >> l) & 1) + 2 * ((y >> l) & 1) + 4 * ((z >> l) & 1)];
    m[static_cast<size_t>(k)] = v;
  }
  return m;
}

// Checks each row of a spectrum table against the closed form of the
// cascade of the probabilities p: every level obeys the power law.
void expect_closed_form(const std::string& out, const std::vector<double>& p,
                        size_t rows_expected) {
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("q tau dq alpha f ", 0), 0u) << line;
  size_t rows = 0;
  while (std::getline(lines, line)) {
    ++rows;
    std::istringstream fields(line);
    double q, tau, dq, alpha, f;
    fields >> q >> tau >> dq >> alpha >> f;
    double z = 0, a = 0;
    for (const double v : p) {
      z += std::pow(v, q);
      a -= std::pow(v, q) * std::log2(v);
    }
    const double closed_dq = q == 1 ? a / z : std::log2(z) / (1 - q);
    const double closed_tau = q == 1 ? 0 : (q - 1) * closed_dq;
    EXPECT_NEAR(tau, closed_tau, 1e-12) << "q " << q;
    EXPECT_NEAR(dq, closed_dq, 1e-12) << "q " << q;
    EXPECT_NEAR(alpha, a / z, 1e-12) << "q " << q;
    EXPECT_NEAR(f, q * a / z - closed_tau, 1e-12) << "q " << q;
  }
  EXPECT_EQ(rows, rows_expected);
}

// Every pixel weighs, by the threshold 0 on the light side: what the
// rules then say on standard error.
std::string every_pixel_notes() {
  return note_line("threshold 0 (given): the foreground is grey > 0") +
         note_line("warning: the foreground covers 100.0 % of the picture: "
                   "is the background colour (-m), the threshold (-t) or the "
                   "side (--foreground) right?");
}

TEST(MassSamples, CascadeIn32BitTiffMatchesItsClosedForm) {
  // Ten levels of weights 4, 3, 2, 1: masses up to 4^10, 32-bit samples.
  scratch_dir dir;
  const std::string in = dir.file("cascade.tif");
  write_tiff(in, 1024, 1024, 32, {cascade({4, 3, 2, 1}, 10, 2)});
  const run_result r =
      mass({"-w", "grey", "-t", "0", "--foreground", "light", "-s",
            "1,2,4,8,16,32,64,128,256,512", "-i", in});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, every_pixel_notes());
  expect_closed_form(r.out, {0.4, 0.3, 0.2, 0.1}, 21);
}

TEST(MassSamples, CascadeStackIsMeasuredInCubes) {
  // Six levels of octant weights 1 to 8 at 64^3, one page a plane: the
  // cubes' spectrum is the closed form of p = w / 36.
  scratch_dir dir;
  const std::string in = dir.file("cascade.tif");
  const std::vector<uint32_t> m =
      cascade({1, 2, 3, 4, 5, 6, 7, 8}, 6, 3);
  std::vector<std::vector<uint32_t>> pages;
  for (size_t z = 0; z < 64; ++z)
    pages.emplace_back(m.begin() + z * 4096, m.begin() + (z + 1) * 4096);
  write_tiff(in, 64, 64, 32, pages);
  std::vector<double> p;
  for (int k = 1; k <= 8; ++k)
    p.push_back(k / 36.0);
  const run_result r = mass({"--stack", "-w", "grey", "-t", "0",
                             "--foreground", "light", "-s", "1,2,4,8,16,32",
                             "-q", "-5,-2,0,1,2,5", "-i", in});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, every_pixel_notes());
  expect_closed_form(r.out, p, 6);

  // Without --stack the first page alone, with the warning that says so.
  const run_result first = mass({"-w", "grey", "-t", "0", "--foreground",
                                 "light", "-c", "0,0", "-s", "1", "-i", in});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "side mass\n1 1\n");
  EXPECT_EQ(first.err,
            note_line("warning: " + in +
                      " has 64 pages: the first is measured (--stack "
                      "measures them as one volume)") +
                every_pixel_notes());
}

TEST(MassSamples, StackSandboxAndMassRadiusOfAFilledCubeAreThree) {
  // A filled 8^3 cube, binary masses: the box about a voxel holds s^3.
  scratch_dir dir;
  const std::string in = dir.file("cube.tif");
  write_tiff(in, 8, 8, 8, std::vector<std::vector<uint32_t>>(
                              8, std::vector<uint32_t>(64, 0)));
  expect_run(mass({"--stack", "-c", "3,3,3", "-s", "1,2,3", "-i", in}), 0,
             "side mass\n1 1\n2 8\n3 27\n",
             note_line("warning: the foreground covers 100.0 % of the "
                       "picture: is the background colour (-m), the "
                       "threshold (-t) or the side (--foreground) right?"));
  const run_result r = mass({"--stack", "-b", "-s", "1,2,4,8", "-i", in});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "side mass centres\n1 1 512\n2 8 343\n4 64 125\n8 512 1\n");
}

TEST(MassSamples, SixteenBitGreyPngWeighsItsSamplesExactly) {
  // Black is the background; 255 and less have high byte 0 and are black
  // by the exact-colour rule, so weigh nothing.
  scratch_dir dir;
  const std::string in = dir.file("grey16.png");
  const uint16_t v[9] = {60000, 255, 300, 1000, 65535, 0, 40000, 256, 12345};
  ASSERT_TRUE(write_png16(in.c_str(), 3, 3, v));
  expect_run(mass({"-w", "grey", "-m", "#000000", "-c", "1,1", "-s", "1,3",
                   "-i", in}),
             0, "side mass\n1 65535\n3 179436\n", "");
  // Binary weights read as gridmere reads the PNG: 7 foreground pixels.
  expect_run(mass({"-m", "#000000", "-c", "1,1", "-s", "1,3", "-i", in}), 0,
             "side mass\n1 1\n3 7\n", "");
}

TEST(MassSamples, ThirtyTwoBitWeightsAreExact) {
  scratch_dir dir;
  const std::string in = dir.file("heavy.tif");
  write_tiff(in, 2, 2, 32, {{4294967295u, 4294967294u, 1, 4000000000u}});
  expect_run(mass({"-w", "grey", "-t", "0", "--foreground", "light", "-c",
                   "0,0", "-s", "1,2", "-i", in}),
             0, "side mass\n1 4294967295\n2 12589934590\n",
             every_pixel_notes());
}

TEST(MassSamples, Refusals) {
  scratch_dir dir;
  const std::string floats = dir.file("floats.tif");
  {
    const float v[4] = {0.5f, 0.25f, 0, 1};
    std::vector<uint32_t> bits(4);
    memcpy(bits.data(), v, sizeof v);
    write_tiff(floats, 2, 2, 32, {bits}, SAMPLEFORMAT_IEEEFP);
  }
  const std::string grey = dir.file("grey.tif");
  write_tiff(grey, 2, 2, 8, {{0, 1, 2, 3}});
  struct {
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {{"-w", "grey", "-t", "0.3", "-i", floats},
       error_line(floats +
                  ": --weights grey takes unsigned whole samples, not float32")},
      {{"-v", "-t", "otsu", "-i", grey},
       error_line("--variogram and --madogram take no --threshold, "
                  "--foreground, --alpha or --stack")},
      {{"-d", "--stack", "-i", grey},
       error_line("--variogram and --madogram take no --threshold, "
                  "--foreground, --alpha or --stack")},
      {{"-c", "0,0,0", "-i", grey}, error_line("a point X,Y,Z needs --stack")},
      {{"--stack", "-c", "0,0", "-i", grey},
       error_line("the point of a stack is X,Y,Z")},
      // The point is checked once the stack is read, after its notes.
      {{"--stack", "-c", "0,0,1", "-i", grey},
       note_line("warning: the foreground covers 100.0 % of the picture: "
                 "is the background colour (-m), the threshold (-t) or the "
                 "side (--foreground) right?") +
           error_line("point 0,0,1 lies outside the stack (2 x 2 x 1)")},
      {{"-t", "bright", "-i", grey},
       error_line("bad threshold 'bright': a number, otsu or percentile:P "
                  "(P from 0 to 100)")},
      {{"--foreground", "up", "-i", grey},
       error_line("bad foreground 'up': dark or light")},
      {{"-t", "0", "-i", dir.file("none.tif")},
       error_line("cannot open " + dir.file("none.tif") +
                  ": No such file or directory")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.back());
    expect_run(mass(c.words), 1, "", c.err);
  }
}

}  // namespace
