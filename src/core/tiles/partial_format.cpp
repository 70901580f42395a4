/*
 * Turns a tile_partial into bytes and back. partial_bytes writes text lines and little-endian
 * blocks in a fixed order, and read_partial walks the same order with a reader that holds the
 * unread rest and the first fault. Each value is checked before later ones lean on it: the
 * geometry before the request, the request before a side's layout, the layout before the size of
 * its counts. The result is built apart and moved to the caller only once the end line matches.
 * The two file functions wrap this pair.
 */
#include "tiles/partial_format.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <vector>

#include "grid/count_words.h"
#include "grid/grid_origins.h"
#include "util/fail.h"
#include "util/output_file.h"

namespace {

constexpr std::string_view magic = "gridmere-partial 1";

// Lowest byte first, by shifts, so the bytes do not depend on the machine's order: 258 gives 2, 1
// and six zeros.
void put_number(std::string* out, uint64_t v) {
  for (int k = 0; k < 8; ++k)
    out->push_back(static_cast<char>(static_cast<uint8_t>(v >> (8 * k))));
}

// The counts at the end of *out, 8 bytes each, little-endian: copied
// whole where the machine's own order is that.
void put_counts(std::string* out, const std::vector<int64_t>& counts) {
  if constexpr (std::endian::native == std::endian::little) {
    const size_t at = out->size();
    out->resize(at + counts.size() * 8);
    std::memcpy(out->data() + at, counts.data(), counts.size() * 8);
  } else {
    for (const int64_t c : counts)
      put_number(out, static_cast<uint64_t>(c));
  }
}

// The low half comes first, which is the order little_wide puts together again.
void put_wide(std::string* out, wide_sum v) {
  for (int k = 0; k < 16; ++k)
    out->push_back(static_cast<char>(static_cast<uint8_t>(v >> (8 * k))));
}

// "'TEXT' WHAT", built up so that no temporary is prepended to.
std::string quoted(std::string_view text, std::string_view what) {
  std::string out = "'";
  out += text;
  out += "' ";
  out += what;
  return out;
}

// Reads the bytes in order, each step refusing what it does not find.
struct reader {
  // The unread input; a step that succeeds drops what it took from the front. It is a view, so the
  // caller's bytes must outlive the reader.
  std::string_view rest;
  // Still empty when a line was read whole but held the wrong words, in which case the callers
  // return a message of their own.
  std::string fault;

  // Keeps the first reason and returns false whatever came before, so that a step can end on it
  // directly.
  bool fail(const std::string& why) {
    if (fault.empty())
      fault = why;
    return false;
  }

  // The next line's fields, parted by single spaces.
  bool line(std::vector<std::string_view>* fields) {
    fields->clear();
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos)
      return fail("it ends early");
    std::string_view l = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    // Every space parts two fields, so a doubled or trailing space makes an empty field, which
    // changes the number of fields the callers test. The last field is the one with no space after
    // it.
    while (true) {
      const size_t gap = l.find(' ');
      fields->push_back(l.substr(0, gap));
      if (gap == std::string_view::npos)
        break;
      l.remove_prefix(gap + 1);
    }
    return true;
  }

  bool number(std::string_view text, int64_t* v) {
    const char* end = text.data() + text.size();
    // from_chars stops at the first character that is no digit, so 12a leaves r.ptr short of the
    // end, and it reports a number past 2^63 - 1 as out of range. It would take a minus sign,
    // which the test of the first character refuses.
    const auto r = std::from_chars(text.data(), end, *v);
    // Digits alone, as they are written: no sign, no leading zero.
    if (text.empty() || text[0] < '0' || text[0] > '9' ||
        r.ec != std::errc() || r.ptr != end ||
        (text.size() > 1 && text[0] == '0'))
      return fail(quoted(text, "is no count"));
    return true;
  }

  // A line of a keyword and count numbers.
  bool keyed(std::string_view key, std::initializer_list<int64_t*> values) {
    std::vector<std::string_view> f;
    if (!line(&f))
      return false;
    // The keyword is a field too: a tile line with its four values must have five. Values stored
    // before a later one fails stay stored, so a caller must drop them all on false.
    if (f.size() != values.size() + 1 || f[0] != key)
      return fail("no line '" + std::string(key) + "' where it belongs");
    size_t k = 1;
    for (int64_t* v : values)
      if (!number(f[k++], v))
        return false;
    return true;
  }

  bool grid(std::string_view text, grid_layout* layout) {
    // As written: --grid's words also take "lattice:02".
    if (!read_grid(text, layout).empty() || layout_text(*layout) != text)
      return fail(quoted(text, "is no grid"));
    return true;
  }

  // Gives a view into the input, not a copy; on failure rest stays as it was.
  bool bytes(size_t n, std::string_view* out) {
    if (rest.size() < n)
      return fail("it ends early");
    *out = rest.substr(0, n);
    rest.remove_prefix(n);
    return true;
  }
};

// Runs from the highest byte down, so the byte at position at ends lowest: 2, 1 and zeros give 258
// again. The cast to uint8_t matters where char is signed, as a byte of 128 or more would
// otherwise set all the higher bits.
uint64_t little(std::string_view b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int k = bytes - 1; k >= 0; --k)
    v = v << 8 | static_cast<uint8_t>(b[at + k]);
  return v;
}

wide_sum little_wide(std::string_view b, size_t at) {
  return static_cast<wide_sum>(little(b, at + 8, 8)) << 64 | little(b, at, 8);
}

// Reads the histograms' section into p, whose sides are read.
std::string read_masses(reader* r, tile_partial* p) {
  std::vector<std::string_view> f;
  // The first word is not tested because read_partial calls this only after seeing it, without
  // consuming the line.
  if (!r->line(&f) || f.size() != 2 || (f[1] != "binary" && f[1] != "grey"))
    return "no masses line where it belongs";
  p->request.masses =
      f[1] == "grey" ? tile_weights::grey : tile_weights::binary;
  // Goes by the sides already read, one histogram each in their order, so that p->masses runs
  // parallel to the sides, as the merge needs when it pairs them by index.
  for (const int64_t side : p->request.sides) {
    side_masses m;
    int64_t n = 0;
    if (!r->line(&f) || f.size() != 4 || f[0] != "side" || f[2] != "masses")
      return r->fault.empty() ? "no side line where it belongs" : r->fault;
    if (!r->number(f[1], &m.side) || !r->number(f[3], &n))
      return r->fault;
    if (m.side != side)
      return "the masses' sides are not the counts' sides";
    std::string_view data;
    // Divides instead of multiplying, since n * 16 could wrap for a huge n. It also limits the
    // resize below to what the input can fill: 40 bytes left admit at most 2 pairs.
    if (static_cast<uint64_t>(n) > r->rest.size() / 16 ||
        !r->bytes(static_cast<size_t>(n) * 16, &data))
      return "it ends early";
    m.counts.resize(static_cast<size_t>(n));
    wide_sum total = 0;
    for (size_t i = 0; i < m.counts.size(); ++i) {
      const uint64_t mass = little(data, i * 16, 8);
      const uint64_t boxes = little(data, i * 16 + 8, 8);
      // Being below 2^62 keeps the boxes positive as an int64_t and each product of mass and boxes
      // below 2^124.
      if (mass == 0 || boxes == 0 || (mass >> 62) || (boxes >> 62) ||
          (i > 0 && mass <= m.counts[i - 1].mass))
        return "the masses of side " + std::to_string(side) +
               " are not ascending, each once, 1 to 2^62 - 1 in 1 to "
               "2^62 - 1 boxes";
      total += static_cast<wide_sum>(mass) * boxes;
      // Tested after each pair: the total was below 2^64 before it, so adding one product cannot
      // wrap the wide sum unnoticed.
      if (total >> 64)
        return "the masses of side " + std::to_string(side) +
               " sum past 64 bits";
      m.counts[i] = {mass, static_cast<int64_t>(boxes)};
    }
    // A block of binary has no mark of its own end; the newline shows that the stated number of
    // pairs and the data agree.
    if (!r->bytes(1, &data) || data[0] != '\n')
      return "the masses of side " + std::to_string(side) +
             " do not end where they should";
    p->masses.push_back(std::move(m));
  }
  return "";
}

}  // namespace

std::string layout_text(const grid_layout& layout) {
  switch (layout.kind) {
    case grid_kind::corner:
      return "corner";
    case grid_kind::shape:
      return "shape";
    case grid_kind::lattice:
      return "lattice:" + std::to_string(layout.lattice);
    case grid_kind::all:
      break;
  }
  return "all";
}

std::string partial_bytes(const tile_partial& p) {
  const tile_geometry& g = p.geometry;
  std::string out(magic);
  out += "\npicture " + std::to_string(g.width) + " " +
         std::to_string(g.height) + "\ntile " + std::to_string(g.x) + " " +
         std::to_string(g.y) + " " + std::to_string(g.tile_width) + " " +
         std::to_string(g.tile_height) + "\ngrid " +
         layout_text(p.request.layout) + "\npositions " +
         std::to_string(p.request.positions_most) + "\nlacunarity " +
         (p.request.lacunarity ? "yes" : "no") + "\nsides " +
         std::to_string(p.sides.size()) + "\n";
  for (const side_partial& s : p.sides) {
    out += "side " + std::to_string(s.side) + " grid " +
           layout_text(s.layout) + " columns " + std::to_string(s.columns) +
           " rows " + std::to_string(s.rows) + "\n";
    // The 40 bytes cover the two sums, 32 bytes when they follow, and the closing newline, so
    // these appends need no further growth.
    out.reserve(out.size() + s.counts.size() * 8 + 40);
    put_counts(&out, s.counts);
    if (p.request.lacunarity) {
      put_wide(&out, s.gliding_sum);
      put_wide(&out, s.gliding_squares);
    }
    out += "\n";
  }
  // Without histograms nothing is written here, and the end line follows the last side directly;
  // read_partial tells the two forms apart by that next word.
  if (p.request.masses != tile_weights::none) {
    out += p.request.masses == tile_weights::grey ? "masses grey\n"
                                                  : "masses binary\n";
    for (const side_masses& m : p.masses) {
      out += "side " + std::to_string(m.side) + " masses " +
             std::to_string(m.counts.size()) + "\n";
      out.reserve(out.size() + m.counts.size() * 16 + 40);
      for (const mass_count& c : m.counts) {
        put_number(&out, c.mass);
        put_number(&out, static_cast<uint64_t>(c.boxes));
      }
      out += "\n";
    }
  }
  out += "end\n";
  return out;
}

std::string read_partial(std::string_view bytes, tile_partial* p) {
  reader r{bytes, ""};
  std::vector<std::string_view> f;
  if (!r.line(&f) || f.size() != 2 || f[0] != "gridmere-partial")
    return "not a partial count";
  if (f[1] != "1")
    return "a partial count of version " + std::string(f[1]) +
           ", not 1";
  tile_partial out;
  tile_geometry& g = out.geometry;
  partial_request& q = out.request;
  int64_t sides = 0;
  if (!r.keyed("picture", {&g.width, &g.height}) ||
      !r.keyed("tile", {&g.x, &g.y, &g.tile_width, &g.tile_height}))
    return r.fault;
  // Must pass before the loop below, which hands the picture's size to side_layout and origins_of.
  if (const std::string why = geometry_refusal(g); !why.empty())
    return why;
  if (!r.line(&f) || f.size() != 2 || f[0] != "grid" || !r.grid(f[1], &q.layout))
    return r.fault.empty() ? "no grid line" : r.fault;
  if (!r.keyed("positions", {&q.positions_most}))
    return r.fault;
  if (!r.line(&f) || f.size() != 2 || f[0] != "lacunarity" ||
      (f[1] != "yes" && f[1] != "no"))
    return r.fault.empty() ? "no lacunarity line" : r.fault;
  q.lacunarity = f[1] == "yes";
  if (!r.keyed("sides", {&sides}))
    return r.fault;
  // Each side takes a line: no more sides than bytes.
  if (sides < 1 || static_cast<uint64_t>(sides) > bytes.size())
    return "no sides, or more sides than the file holds";
  q.sides = {1};  // a stand-in while the request's other fields are checked
  if (const std::string why = request_refusal(q); !why.empty())
    return why;
  // The real sides are appended as their lines are checked, so q.sides.back() is the previous side
  // and the list ends up strictly ascending.
  q.sides.clear();
  for (int64_t k = 0; k < sides; ++k) {
    side_partial s;
    if (!r.line(&f) || f.size() != 8 || f[0] != "side" || f[2] != "grid" ||
        f[4] != "columns" || f[6] != "rows")
      return r.fault.empty() ? "no side line where it belongs" : r.fault;
    if (!r.number(f[1], &s.side) || !r.grid(f[3], &s.layout) ||
        !r.number(f[5], &s.columns) || !r.number(f[7], &s.rows))
      return r.fault;
    if (s.side < 1 || s.side > max_grid_side ||
        (!q.sides.empty() && s.side <= q.sides.back()))
      return "the sides are not ascending, each once, 1 to 2147483647";
    q.sides.push_back(s.side);
    // The layout follows from the request and the picture, so the written one only has to agree.
    // That is why the merge can compare requests alone and still add counts slot by slot.
    const grid_layout expected = side_layout(q, s.side, g.width, g.height);
    if (s.layout.kind != expected.kind || s.layout.lattice != expected.lattice)
      return "side " + std::to_string(s.side) + " takes the grid " +
             layout_text(expected) + ", not " + layout_text(s.layout);
    // The numbers of positions are likewise derived, not believed: partial_merge::finish walks
    // columns and rows with weights from the same origins_of call, and a different number would
    // pair counts with the wrong weights.
    if (s.columns != origins_of(s.side, g.width, s.layout, 0).taken() ||
        s.rows != origins_of(s.side, g.height, s.layout, 0).taken())
      return "side " + std::to_string(s.side) +
             " has the wrong number of positions";
    std::string_view data;
    const size_t n = static_cast<size_t>(s.columns) *
                     static_cast<size_t>(s.rows);
    // The division keeps n * 8 from wrapping and comes before the resize, so no more counts are
    // allocated than there are bytes for: 80 bytes left admit 10.
    if (n > r.rest.size() / 8 || !r.bytes(n * 8, &data))
      return "it ends early";
    s.counts.resize(n);
    uint64_t high = 0;  // the bits of every count, ORed
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(s.counts.data(), data.data(), n * 8);
      for (const int64_t c : s.counts)
        high |= static_cast<uint64_t>(c);
    } else {
      for (size_t i = 0; i < n; ++i) {
        const uint64_t v = little(data, i * 8, 8);
        high |= v;
        s.counts[i] = static_cast<int64_t>(v);
      }
    }
    // Bit 62 or 63 set in one count is set in high as well, so a single test after the loop covers
    // them all and no count is negative as an int64_t.
    if (high >> 62)
      return "a count of side " + std::to_string(s.side) + " is too large";
    if (q.lacunarity) {
      if (!r.bytes(32, &data))
        return "it ends early";
      s.gliding_sum = little_wide(data, 0);
      s.gliding_squares = little_wide(data, 16);
    }
    if (!r.bytes(1, &data) || data[0] != '\n')
      return "side " + std::to_string(s.side) + " does not end where it should";
    out.sides.push_back(std::move(s));
  }
  if (r.rest.starts_with("masses ")) {
    if (const std::string why = read_masses(&r, &out); !why.empty())
      return why;
  }
  // Compares the whole rest, not its start, so bytes after the end line are refused too.
  if (r.rest != "end\n")
    return "no end line where it belongs";
  *p = std::move(out);
  return "";
}

std::string read_partial_file(const char* path, tile_partial* p) {
  const std::string shown = printable(path);
  FILE* f = fopen(path, "rb");
  if (!f)
    return "couldn't read partial '" + shown + "'";
  std::string bytes;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.append(buffer, n);
  // fread gives 0 both at the end and on an error; ferror tells them apart and has to be asked
  // before fclose ends the stream.
  const bool ok = !ferror(f);
  fclose(f);
  if (!ok)
    return "couldn't read partial '" + shown + "'";
  if (const std::string why = read_partial(bytes, p); !why.empty())
    return shown + ": " + why;
  return "";
}

std::string write_partial_file(const char* path, const tile_partial& p) {
  const std::string bytes = partial_bytes(p);
  FILE* out = open_output(path);
  if (!out)
    return "couldn't write partial '" + printable(path) + "'";
  const bool written = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // fclose stands first so that the file is closed after a short write too. Its result counts
  // because buffered bytes may fail to be written only then.
  if (fclose(out) != 0 || !written)
    return "couldn't write partial '" + printable(path) + "'";
  return "";
}
