// gridmere-count's batches end to end: many pictures in one run, one row
// each in their order (or one a picture and object), the fit of
// gridmere-fit over gridmere-count's own table, the same bytes for any
// number of threads, and a row for every picture, those that fail
// included. Names with spaces, commas, quotes
// and UTF-8 are the rule here, not the exception.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "png/png_io.h"
#include "test_support.h"
#include "util/image.h"

namespace {

run_result count(const std::vector<std::string>& words,
                 const run_options& options = {}) {
  return run_as(GRIDMERE_COUNT_PROGRAM, "gridmere-count", words, options);
}

const char csv_header[] =
    "file,width,height,foreground_pixels,foreground_share,rule,threshold,"
    "grid,dimension,r_squared,standard_error,low_95,high_95,min_side,"
    "max_side,points,fewest_boxes,min_local_slope,max_local_slope,warning,"
    "error\n";

// Black specks on white, as many as density says, drawn from seed.
void save_specks(const std::string& path, int64_t w, int64_t h,
                 double density, uint32_t seed) {
  image_ptr im = solid_rgb(w, h, 255, 255, 255);
  std::mt19937 bits(seed);
  std::bernoulli_distribution on(density);
  for (int64_t i = 0; i < w * h; ++i)
    if (on(bits))
      memset(im->pixels + 3 * i, 0, 3);
  ASSERT_EQ(write_png(im.get(), path.c_str()), 0);
}

// The fields of a CSV line, quotes undone.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t k = 0; k < line.size(); ++k) {
    const char c = line[k];
    if (quoted && c == '"' && k + 1 < line.size() && line[k + 1] == '"') {
      out.back() += '"';
      ++k;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      out.emplace_back();
    } else if (c != '\n' || quoted) {
      out.back() += c;
    }
  }
  return out;
}

// Lines of text, each with its newline; a quoted newline stays inside.
std::vector<std::string> csv_lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  bool quoted = false;
  for (const char c : text) {
    line += c;
    if (c == '"')
      quoted = !quoted;
    if (c == '\n' && !quoted) {
      out.push_back(line);
      line.clear();
    }
  }
  return out;
}

// The awkward names of a batch, and one that is no picture at all.
class Batch : public testing::Test {
 protected:
  void SetUp() override {
    options_.dir = dir_.path();
    for (size_t k = 0; k < names_.size(); ++k)
      save_specks(dir_.file(names_[k]), 40 + 7 * k, 50, 0.2 + 0.1 * k,
                  static_cast<uint32_t>(k));
    write_file(dir_.file(broken_), "not a picture");
  }
  run_result run(const std::vector<std::string>& words) {
    return count(words, options_);
  }
  scratch_dir dir_;
  run_options options_;
  const std::vector<std::string> names_ = {"a b.png", "c,d.png",
                                           "say \"hi\".png", "é ü 日本.png"};
  const std::string broken_ = "broken 'x'.png";
};

// Every row's fit is gridmere-fit's over the picture's own table, with the
// default range --auto --min-side 4, field for field.
TEST_F(Batch, RowsAreGridmereFitsOverTheTables) {
  const run_result r = run({"--csv", "-i", names_[0], "-i", names_[1],
                            names_[2], names_[3]});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = csv_lines(r.out);
  ASSERT_EQ(lines.size(), names_.size() + 1);
  EXPECT_EQ(lines[0], csv_header);
  for (size_t k = 0; k < names_.size(); ++k) {
    SCOPED_TRACE(names_[k]);
    const std::vector<std::string> row = fields(lines[k + 1]);
    ASSERT_EQ(row.size(), 21u);
    EXPECT_EQ(row[0], names_[k]);
    EXPECT_EQ(row[1], std::to_string(40 + 7 * k));
    EXPECT_EQ(row[2], "50");
    EXPECT_EQ(row[5] + " " + row[6] + " " + row[7], "colour #ffffff all");
    EXPECT_EQ(row[20], "");
    const run_result f = shell(
        "cd \"$1\" && \"$2\" -i \"$3\" | \"$4\" --csv -H --auto --min-side 4",
        {dir_.path(), GRIDMERE_COUNT_PROGRAM, names_[k], GRIDMERE_FIT_PROGRAM});
    ASSERT_EQ(f.status, 0) << f.err;
    const std::vector<std::string> fit = fields(f.out);
    // dimension, r^2, standard error and interval; the sides fitted.
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(row[8 + i], fit[3 + i]) << i;
    EXPECT_EQ(row[13] + "," + row[14], fit[1] + "," + fit[2]);
    EXPECT_EQ(row[19], fit[8]);  // the same warning
  }
}

// A surface's row is gridmere-fit's over the surface's table, its method
// and G in the rule and threshold columns, no foreground; its long form is
// the table.
TEST_F(Batch, SurfaceRowsAreGridmereFitsOverTheirTables) {
  struct surface_case {
    std::vector<std::string> words;
    std::string rule_and_levels;  // the rule and threshold columns
  } cases[] = {
      {{"-z", "dbc"}, "dbc 256"},
      {{"--surface=sdbc", "-G", "auto", "-g", "corner"}, "sdbc 256"},
      {{"-z", "dbc", "--levels", "40", "-s", "2,3,5,8,13"}, "dbc 40"},
  };
  for (const surface_case& c : cases) {
    SCOPED_TRACE(c.rule_and_levels);
    std::vector<std::string> words = c.words;
    words.insert(words.end(), {"--csv", names_[0], names_[3]});
    const run_result r = run(words);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = csv_lines(r.out);
    ASSERT_EQ(lines.size(), 3u);
    for (size_t k = 0; k < 2; ++k) {
      const std::string& name = names_[k == 0 ? 0 : 3];
      const std::vector<std::string> row = fields(lines[k + 1]);
      ASSERT_EQ(row.size(), 21u);
      EXPECT_EQ(row[0] + "|" + row[3] + "|" + row[4], name + "||");
      EXPECT_EQ(row[5] + " " + row[6], c.rule_and_levels);
      std::string table_words;
      for (const std::string& w : c.words)
        table_words += " '" + w + "'";
      const run_result f = shell(
          "cd \"$1\" && \"$2\"" + table_words +
              " -i \"$3\" | \"$4\" --csv -H --auto --min-side 4",
          {dir_.path(), GRIDMERE_COUNT_PROGRAM, name, GRIDMERE_FIT_PROGRAM});
      ASSERT_EQ(f.status, 0) << f.err;
      const std::vector<std::string> fit = fields(f.out);
      for (int i = 0; i < 5; ++i)
        EXPECT_EQ(row[8 + i], fit[3 + i]) << i;
      EXPECT_EQ(row[13] + "," + row[14], fit[1] + "," + fit[2]);
      EXPECT_EQ(row[19], fit[8]);
    }
  }
  // The long form: the surface's table, its remarks left out.
  const run_result table = run({"-z", "dbc", "-s", "2,4", "-i", names_[1]});
  const std::vector<std::string> rows = csv_lines(table.out);
  std::string expected = "file,side,count,mean,sd,lacunarity,error\n";
  for (const std::string& line : rows) {
    if (line[0] == '#' || line.starts_with("side"))
      continue;
    std::string csv = line.substr(0, line.size() - 1);
    std::replace(csv.begin(), csv.end(), ' ', ',');
    expected += "\"c,d.png\"," + csv + ",,\n";
  }
  expect_run(run({"--long", "-z", "dbc", "-s", "2,4", names_[1]}), 0, expected,
             "");
  // A rule the picture cannot take is that picture's error row.
  const std::string why = names_[0] + ": integer samples need a whole number "
                          "of levels from 1 to 4294967296";
  const run_result bad = run({"--csv", "-z", "dbc", "-G", "2.5", names_[0]});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, csv_header + names_[0] + std::string(20, ',') + why +
                         "\n");
  EXPECT_EQ(bad.err, "gridmere-count: error: " + why + "\n");
}

// A picture that cannot be read has its row in its place and its line on
// standard error; the batch goes on, the header first, status 1.
TEST_F(Batch, AFailedPictureKeepsItsRow) {
  const run_result r = run({"--csv", broken_, names_[0], "missing.png"});
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> lines = csv_lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], csv_header);
  EXPECT_EQ(lines[1], broken_ + std::string(20, ',') + "couldn't read " +
                          broken_ + "\n");
  EXPECT_EQ(fields(lines[2])[0], names_[0]);
  EXPECT_EQ(lines[3], "missing.png" + std::string(20, ',') +
                          "couldn't read missing.png\n");
  EXPECT_EQ(r.err, "gridmere-count: error: couldn't read " + broken_ +
                       "\ngridmere-count: error: couldn't read missing.png\n");
}

// The list file: one name a line, standard input for "-", empty lines
// passed over, after the names of the command line.
TEST_F(Batch, NamesFromAListFileOrStandardInput) {
  std::string list;
  for (const std::string& name : names_)
    list += name + "\n\n";
  write_file(dir_.file("list.txt"), list);
  const run_result words = run({"--csv", "-i", names_[0], names_[1],
                                names_[2], names_[3], names_[0]});
  const run_result file =
      run({"--csv", "-i", names_[0], "--files-from", "list.txt", names_[0]});
  // -i's names, then those after the options, then the list.
  std::vector<std::string> w = csv_lines(words.out), f = csv_lines(file.out);
  ASSERT_EQ(w.size(), 6u);
  ASSERT_EQ(f.size(), 7u);
  EXPECT_EQ(f[1], w[1]);
  EXPECT_EQ(f[2], w[1]);
  for (size_t k = 0; k < names_.size(); ++k)
    EXPECT_EQ(f[3 + k], w[1 + k]);
  const run_result piped =
      shell("cd \"$1\" && \"$2\" --csv --files-from - < list.txt",
            {dir_.path(), GRIDMERE_COUNT_PROGRAM});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, csv_header + w[1] + w[2] + w[3] + w[4]);
}

// A NUL byte cannot be in a file name: its line is refused, not cut short
// into another name.
TEST_F(Batch, ANulByteInAListedNameIsRefused) {
  write_file(dir_.file("list.txt"),
             names_[0] + "\n" + names_[1] + std::string(1, '\0') + "x\n");
  const run_result r = run({"--long", "--files-from", "list.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with(
      "\n\"c,d.png\\x00x\",,,,,,list.txt:2: a NUL byte in the name\n"))
      << r.out;
  EXPECT_EQ(r.err,
            "gridmere-count: error: list.txt:2: a NUL byte in the name\n");
}

// A picture too small for the fit's range has an error row that says why.
TEST_F(Batch, APictureTheFitDoesNotSuitKeepsItsRow) {
  save_specks(dir_.file("tiny.png"), 3, 3, 0.5, 7);
  const std::string why =
      "tiny.png: fewer than two rows of this table have sides of at least 4";
  expect_run(run({"--csv", "tiny.png"}), 1,
             csv_header + std::string("tiny.png") + std::string(20, ',') +
                 why + "\n",
             "gridmere-count: error: " + why + "\n");
  // The range named as gridmere-fit takes it.
  const run_result r = run({"--csv", "-r", "0", "-R", "1", "tiny.png"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fields(csv_lines(r.out)[1])[13], "1");
  EXPECT_EQ(fields(csv_lines(r.out)[1])[14], "2");
}

// The long form is the tables of the pictures, a row a side, and an error
// row for the picture that failed.
TEST_F(Batch, LongFormHoldsEveryTable) {
  const run_result r =
      run({"--long", "-l", "-s", "1,2,3", names_[1], broken_});
  EXPECT_EQ(r.status, 1);
  const run_result table = run({"-l", "-s", "1,2,3", "-i", names_[1]});
  ASSERT_EQ(table.status, 0);
  std::string expected = "file,side,count,mean,sd,lacunarity,error\n";
  const std::vector<std::string> rows = csv_lines(table.out);
  for (size_t k = 1; k < rows.size(); ++k) {
    std::string line = rows[k].substr(0, rows[k].size() - 1);
    for (char& c : line)
      c = c == ' ' ? ',' : c;
    expected += "\"c,d.png\"," + line + ",\n";
  }
  expected += broken_ + ",,,,,,couldn't read " + broken_ + "\n";
  EXPECT_EQ(r.out, expected);
  // One grid: no mean and sd.
  const run_result corner = run({"--long", "-g", "corner", "-s", "2", names_[0]});
  const run_result table2 = run({"-g", "corner", "-s", "2", names_[0]});
  std::string side_count = csv_lines(table2.out)[1];  // "2 282\n"
  side_count[side_count.find(' ')] = ',';
  side_count.pop_back();
  EXPECT_EQ(corner.out, "file,side,count,mean,sd,lacunarity,error\na b.png," +
                            side_count + ",,,,\n");
}

// A picture of another kind (here a PGM) is read by the readers of samples
// under gridmere's own rule: its row is that of the same picture as a PNG.
TEST_F(Batch, APictureOfAnotherKindMeasuresAsItsPng) {
  image_ptr png = read_png(dir_.file(names_[0]).c_str());
  ASSERT_TRUE(png);
  std::string pgm = "P5\n" + std::to_string(png->width) + " " +
                    std::to_string(png->height) + "\n255\n";
  for (int64_t i = 0; i < png->width * png->height; ++i)
    pgm += static_cast<char>(png->pixels[3 * i]);
  write_file(dir_.file("same.pgm"), pgm);
  const run_result r = run({"--csv", names_[0], "same.pgm"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = csv_lines(r.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].substr(lines[2].find(',')),
            lines[1].substr(lines[1].find(',')));
}

// A picture much taller than wide, whose bits are counted turned, has its
// own width and height in its row, by either reader.
TEST_F(Batch, ATallPictureKeepsItsSize) {
  save_specks(dir_.file("tall.png"), 9, 300, 0.3, 3);
  const run_result r = run({"--csv", "-r", "0", "-R", "2", "tall.png", "-t",
                            "128"});
  const run_result own = run({"--csv", "-r", "0", "-R", "2", "tall.png"});
  for (const run_result* x : {&r, &own}) {
    ASSERT_EQ(x->status, 0) << x->err;
    const std::vector<std::string> row = fields(csv_lines(x->out)[1]);
    EXPECT_EQ(row[1] + "x" + row[2], "9x300");
  }
}

// The rows of a batch's objects are each picture's own --objects rows, in
// the pictures' order, the header once; the long form ends in an error
// column; a picture that fails has one error row, the batch status 1.
TEST_F(Batch, ObjectsOfEveryPictureAreItsOwnRows) {
  struct object_case {
    std::vector<std::string> words;  // the batch's form and options
    bool long_form;
  } cases[] = {
      {{"--csv"}, false},
      {{"--csv", "--connectivity", "4", "-g", "corner", "-r", "0", "-R", "2"},
       false},
      {{"--long", "-s", "1,3,5"}, true},
      {{"--long", "-g", "shape", "--connectivity", "4"}, true},
  };
  for (const object_case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words.back());
    std::vector<std::string> batch = {"-O"};
    batch.insert(batch.end(), c.words.begin(), c.words.end());
    std::vector<std::string> one(batch.begin(), batch.end());
    one.erase(one.begin() + 1);  // a picture alone takes no --csv
    if (!c.long_form)
      batch.push_back(names_[1]);
    std::string header, rows;
    for (const std::string& name :
         c.long_form ? std::vector<std::string>{names_[0], names_[2]}
                     : std::vector<std::string>{names_[1]}) {
      std::vector<std::string> words = one;
      if (c.long_form)
        words.push_back("--long");
      words.insert(words.end(), {"-i", name});
      const run_result alone = run(words);
      ASSERT_EQ(alone.status, 0) << alone.err;
      const size_t end = alone.out.find('\n') + 1;
      header = alone.out.substr(0, end);
      // The long form's rows end in their empty error field.
      for (const char ch : alone.out.substr(end))
        rows += c.long_form && ch == '\n' ? std::string(",\n")
                                           : std::string(1, ch);
      if (c.long_form)
        batch.push_back(name);
    }
    if (c.long_form)
      header = header.substr(0, header.size() - 1) + ",error\n";
    batch.push_back(broken_);
    const size_t commas = static_cast<size_t>(
        std::count(header.begin(), header.end(), ','));
    const std::string failed =
        broken_ + std::string(commas, ',') + "couldn't read " + broken_ + "\n";
    for (const char* threads : {"1", "7"}) {
      std::vector<std::string> words = batch;
      words.insert(words.begin(), {"-j", threads});
      expect_run(run(words), 1, header + rows + failed,
                 "gridmere-count: error: couldn't read " + broken_ + "\n");
    }
  }
  // A picture alone with --csv: the rows of --objects, byte for byte.
  const run_result alone = run({"-O", "-i", names_[3]});
  expect_run(run({"-O", "--csv", names_[3]}), 0, alone.out, "");
}

// Label pictures: each value its own object, the rows of each picture as
// it gives them alone; a picture of colours is refused in its row.
TEST_F(Batch, LabelsOfEveryPictureAreItsOwnRows) {
  std::string rows[2];  // the header with the first picture's rows
  for (int k = 0; k < 2; ++k) {
    std::string pgm = "P5\n7 5\n255\n";
    for (int i = 0; i < 35; ++i)
      pgm += static_cast<char>((i * (k + 3)) % 4 == 0 ? 0 : 1 + i % (k + 2));
    const std::string name = "labels " + std::to_string(k) + ".pgm";
    write_file(dir_.file(name), pgm);
    const run_result alone = run({"--labels", "-r", "0", "-R", "2", "-i", name});
    ASSERT_EQ(alone.status, 0) << alone.err;
    rows[k] = alone.out.substr(k == 0 ? 0 : alone.out.find('\n') + 1);
  }
  const std::string refusal = "labels must be one channel of unsigned "
                              "integers: " + names_[0] + " has 3 channels of "
                              "uint8";
  expect_run(run({"--labels", "--csv", "-r", "0", "-R", "2", "labels 0.pgm",
                  names_[0], "labels 1.pgm"}),
             1,
             rows[0] + names_[0] + std::string(17, ',') + refusal + "\n" +
                 rows[1],
             "gridmere-count: error: " + refusal + "\n");
}

// A picture whose sides cannot give the fit has its error row, as a row of
// the pictures' batch has.
TEST_F(Batch, ObjectsOfAPictureTheFitDoesNotSuit) {
  save_specks(dir_.file("tiny.png"), 3, 3, 0.5, 7);
  const run_result r = run({"-O", "--csv", "--min-side", "4", "tiny.png"});
  const std::string why =
      "tiny.png: fewer than two rows of this table have sides of at least 4";
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("\ntiny.png" + std::string(17, ',') + why + "\n"))
      << r.out;
  EXPECT_EQ(r.err, "gridmere-count: error: " + why + "\n");
}

// Many pictures, one a thread or all on one: the same bytes.
TEST(BatchThreads, TheSameBytesForAnyNumberOfThreads) {
  scratch_dir dir;
  std::string list;
  for (int k = 0; k < 40; ++k) {
    std::string name = "p";
    name += std::to_string(k) + ".png";
    save_specks(dir.file(name), 30 + k, 64 - k, 0.05 * (k % 10), k);
    list += name + "\n";
    if (k % 13 == 5)
      list += "missing" + std::to_string(k) + ".png\n";
  }
  write_file(dir.file("list.txt"), list);
  run_options options;
  options.dir = dir.path();
  const run_result one =
      count({"--csv", "-j", "1", "--files-from", "list.txt"}, options);
  const run_result many =
      count({"--csv", "-j", "15", "--files-from", "list.txt"}, options);
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(csv_lines(one.out).size(), 44u);
  expect_run(many, one.status, one.out, one.err);
  const run_result long_one =
      count({"--long", "-j", "1", "--files-from", "list.txt"}, options);
  expect_run(count({"--long", "-j", "15", "--files-from", "list.txt"}, options),
             long_one.status, long_one.out, long_one.err);
}

}  // namespace
