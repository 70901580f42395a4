#include "fractals.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// A white RGB image; the examples paint their shape black into it.
image_ptr white(int64_t width, int64_t height) {
  image_ptr im = image_new(width, height, 3);
  for (int64_t i = 0; i < width * height * 3; ++i)
    im->pixels[i] = 255;
  return im;
}

void paint(image* im, int64_t x, int64_t y) {
  uint8_t* p = im->pixels + (y * im->width + x) * 3;
  p[0] = p[1] = p[2] = 0;
}

// Pascal's triangle mod 2 on 512 rows: C(y, x) is odd exactly when the bits
// of x are a subset of those of y (Lucas). Each halving keeps 3 of 4 boxes.
image_ptr sierpinski_triangle() {
  const int64_t side = 512;
  image_ptr im = white(side, side);
  for (int64_t y = 0; y < side; ++y)
    for (int64_t x = 0; x <= y; ++x)
      if ((x & ~y) == 0)
        paint(im.get(), x, y);
  return im;
}

// Which of the 3 x 3 cells (dx, dy) of a square the shape keeps.
using keep_test = bool (*)(int64_t dx, int64_t dy);

// The shapes from thirds are drawn 1024 pixels across, eight subdivisions
// deep: cells of 1024 / 3^8, under a sixth of a pixel. A pixel is painted
// when it meets a kept cell, so every level of gridmere's pyramid counts
// the boxes that the fractal itself meets, not the pixels of a coarser
// drawing. Integer arithmetic only, so every machine paints the same.
const int64_t ternary_side = 1024;
const int ternary_depth = 8;

// Paints the pixels met by what the shape keeps of cell (cx, cy) of stage
// depth, whose grid has cells = 3^depth cells per side. A cell is the
// half-open square it covers: one that ends on a pixel border does not
// meet the pixel beyond it.
void cover(image* im, keep_test keep, int depth, int64_t cells, int64_t cx,
           int64_t cy) {
  const int64_t side = ternary_side;
  const int64_t x0 = cx * side / cells;
  const int64_t x1 = ((cx + 1) * side + cells - 1) / cells;  // rounded up
  const int64_t y0 = cy * side / cells;
  const int64_t y1 = ((cy + 1) * side + cells - 1) / cells;
  // A cell inside one pixel keeps something in it at every later stage, so
  // looking deeper would change nothing.
  if (depth == ternary_depth || (x1 - x0 == 1 && y1 - y0 == 1)) {
    for (int64_t y = y0; y < y1; ++y)
      for (int64_t x = x0; x < x1; ++x)
        paint(im, x, y);
    return;
  }
  for (int64_t dy = 0; dy < 3; ++dy)
    for (int64_t dx = 0; dx < 3; ++dx)
      if (keep(dx, dy))
        cover(im, keep, depth + 1, cells * 3, cx * 3 + dx, cy * 3 + dy);
}

// The shape that keeps, at every stage, the cells that keep accepts.
image_ptr ternary(keep_test keep) {
  image_ptr im = white(ternary_side, ternary_side);
  cover(im.get(), keep, 0, 1, 0, 0);
  return im;
}

// 8 of 9 cells: all but the middle one.
image_ptr sierpinski_carpet() {
  return ternary([](int64_t dx, int64_t dy) { return dx != 1 || dy != 1; });
}

// 4 of 9 cells: the corners, the square of the middle-thirds Cantor set.
image_ptr cantor_dust() {
  return ternary([](int64_t dx, int64_t dy) { return dx != 1 && dy != 1; });
}

// 5 of 9 cells: the middle one and its four side neighbours, a cross.
image_ptr vicsek_fractal() {
  return ternary([](int64_t dx, int64_t dy) { return dx == 1 || dy == 1; });
}

// A point of the triangular lattice, a * (1, 0) + b * (1/2, sqrt(3)/2):
// the Koch curve's vertices lie on it, so they are found in integers.
struct lattice_point {
  int64_t a;
  int64_t b;
};

// The six unit steps of the lattice, counterclockwise from (1, 0).
const lattice_point unit_steps[6] = {{1, 0}, {0, 1}, {-1, 1},
                                     {-1, 0}, {0, -1}, {1, -1}};

// Appends the directions (indices into unit_steps) of the segments of a
// Koch curve of the given depth, one lattice step each, that sets out in
// direction dir: each segment becomes four, the middle two turned by 60
// degrees to the left and to the right.
void koch_steps(int depth, int dir, std::vector<int>* steps) {
  if (depth == 0) {
    steps->push_back(dir);
    return;
  }
  koch_steps(depth - 1, dir, steps);
  koch_steps(depth - 1, (dir + 1) % 6, steps);
  koch_steps(depth - 1, (dir + 5) % 6, steps);
  koch_steps(depth - 1, dir, steps);
}

// floor(sqrt(n)) for n >= 0, exact: the rounded root corrected by one.
int64_t isqrt(int64_t n) {
  int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
  while (r * r > n)
    --r;
  while ((r + 1) * (r + 1) <= n)
    ++r;
  return r;
}

// The Koch curve over a base of 1024 pixels, nine stages deep: 4^9
// segments of 1024 / 3^9 pixels, about a twentieth of one. Each segment
// paints the pixel of its start. A lattice point lies at x = (2a + b) / 2
// and y = b * sqrt(3) / 2 steps, so in pixels x = (2a + b) * side / (2 * 3^9)
// and y = sqrt(3 * b^2 * side^2 / (4 * 9^9)), both rounded down in integers.
image_ptr koch_curve() {
  const int depth = 9;
  const int64_t side = 1024;
  int64_t steps_across = 1;  // 3^depth, the base in lattice steps
  for (int i = 0; i < depth; ++i)
    steps_across *= 3;
  auto rise = [&](int64_t b) {  // the height of lattice row b in pixels
    return isqrt(3 * b * b * side * side / (4 * steps_across * steps_across));
  };
  const int64_t height = rise(steps_across / 3) + 1;  // the highest vertex
  image_ptr im = white(side, height);
  std::vector<int> steps;
  koch_steps(depth, 0, &steps);
  lattice_point p = {0, 0};
  for (int dir : steps) {
    const int64_t x = (2 * p.a + p.b) * side / (2 * steps_across);
    paint(im.get(), x, height - 1 - rise(p.b));
    p = {p.a + unit_steps[dir].a, p.b + unit_steps[dir].b};
  }
  return im;
}

// Every pixel: each halving keeps all 4 boxes.
image_ptr filled_square() {
  return image_new(512, 512, 3);  // zero-filled: black
}

// The diagonal of a 512 square: each halving keeps 2 of the 4 boxes that
// the line crosses, one box per box along it.
image_ptr straight_line() {
  const int64_t side = 512;
  image_ptr im = white(side, side);
  for (int64_t i = 0; i < side; ++i)
    paint(im.get(), i, i);
  return im;
}

// Several shapes apart on one page, at offsets no power of two divides,
// for measuring each object on its own: a diagonal line of 256 pixels, a
// Sierpinski triangle of side 256, a filled square of 128, a Sierpinski
// carpet of 3^5 = 243 and a square of 5, too small for a fit.
image_ptr several_shapes() {
  image_ptr im = white(768, 512);
  for (int64_t i = 0; i < 256; ++i)
    paint(im.get(), 500 + i, 13 + i);
  for (int64_t y = 0; y < 256; ++y)
    for (int64_t x = 0; x <= y; ++x)
      if ((x & ~y) == 0)
        paint(im.get(), 21 + x, 37 + y);
  for (int64_t y = 0; y < 128; ++y)
    for (int64_t x = 0; x < 128; ++x)
      paint(im.get(), 330 + x, 70 + y);
  for (int64_t y = 0; y < 243; ++y)
    for (int64_t x = 0; x < 243; ++x) {
      bool kept = true;
      for (int64_t a = x, b = y; a || b; a /= 3, b /= 3)
        kept = kept && !(a % 3 == 1 && b % 3 == 1);
      if (kept)
        paint(im.get(), 300 + x, 250 + y);
    }
  for (int64_t y = 0; y < 5; ++y)
    for (int64_t x = 0; x < 5; ++x)
      paint(im.get(), 650 + x, 420 + y);
  return im;
}

}  // namespace

const fractal object_pictures[] = {
    {"several-shapes", several_shapes},
};
const int object_picture_count =
    sizeof object_pictures / sizeof object_pictures[0];

const fractal fractals[] = {
    {"sierpinski-triangle", sierpinski_triangle},
    {"sierpinski-carpet", sierpinski_carpet},
    {"koch-curve", koch_curve},
    {"cantor-dust", cantor_dust},
    {"vicsek-fractal", vicsek_fractal},
    {"filled-square", filled_square},
    {"straight-line", straight_line},
};
const int fractal_count = sizeof fractals / sizeof fractals[0];
