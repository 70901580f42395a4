// The safe open of every file a program writes: what stands at the name
// before the open, and what is left there after it.
#include "util/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string precious = "precious bytes\n";

// What a refused name is: how the test plants it in a scratch folder (the
// name is dir/out; a planted file may hold open what it needs while the
// open is tried), the errno of the refusal, and a check that what stood
// there is as it was.
struct planted_case {
  const char* name;
  std::function<std::shared_ptr<void>(const scratch_dir&)> plant;
  int error;
  std::function<void(const scratch_dir&)> unchanged;
};

void PrintTo(const planted_case& c, std::ostream* os) { *os << c.name; }

std::shared_ptr<void> nothing_held() { return nullptr; }

void precious_intact(const scratch_dir& dir) {
  EXPECT_EQ(read_file(dir.file("precious.txt")), precious);
}

const planted_case planted_cases[] = {
    {"LinkToAFile",
     [](const scratch_dir& dir) {
       write_file(dir.file("precious.txt"), precious);
       fs::create_symlink("precious.txt", dir.file("out"));
       return nothing_held();
     },
     ELOOP, precious_intact},
    {"DanglingLink",
     [](const scratch_dir& dir) {
       fs::create_symlink("created.txt", dir.file("out"));
       return nothing_held();
     },
     ELOOP,
     [](const scratch_dir& dir) {
       EXPECT_FALSE(fs::exists(dir.file("created.txt")));
       EXPECT_TRUE(fs::is_symlink(dir.file("out")));
     }},
    {"LinkToAFolder",
     [](const scratch_dir& dir) {
       fs::create_directory(dir.file("folder"));
       fs::create_symlink("folder", dir.file("out"));
       return nothing_held();
     },
     ELOOP,
     [](const scratch_dir& dir) {
       EXPECT_TRUE(fs::is_empty(dir.file("folder")));
     }},
    // The open that waits for a reader would never return.
    {"FifoWithoutReader",
     [](const scratch_dir& dir) {
       EXPECT_EQ(mkfifo(dir.file("out").c_str(), 0600), 0);
       return nothing_held();
     },
     ENXIO,
     [](const scratch_dir& dir) {
       EXPECT_TRUE(fs::is_fifo(dir.file("out")));
     }},
    // A reader is there, so the open succeeds; nothing may reach it.
    {"FifoWithReader",
     [](const scratch_dir& dir) -> std::shared_ptr<void> {
       EXPECT_EQ(mkfifo(dir.file("out").c_str(), 0600), 0);
       return std::make_shared<descriptor>(
           open(dir.file("out").c_str(), O_RDONLY | O_NONBLOCK));
     },
     EINVAL,
     [](const scratch_dir& dir) {
       descriptor reader(open(dir.file("out").c_str(), O_RDONLY | O_NONBLOCK));
       char byte;
       EXPECT_LE(read(reader.get(), &byte, 1), 0);
     }},
    {"Folder",
     [](const scratch_dir& dir) {
       fs::create_directory(dir.file("out"));
       return nothing_held();
     },
     EISDIR,
     [](const scratch_dir& dir) { EXPECT_TRUE(fs::is_empty(dir.file("out"))); }},
    // Another writer holds the file: it is neither written nor emptied.
    {"LockedFile",
     [](const scratch_dir& dir) -> std::shared_ptr<void> {
       write_file(dir.file("out"), precious);
       auto holder = std::make_shared<descriptor>(
           open(dir.file("out").c_str(), O_RDONLY));
       EXPECT_EQ(flock(holder->get(), LOCK_EX), 0);
       return holder;
     },
     EWOULDBLOCK,
     [](const scratch_dir& dir) {
       EXPECT_EQ(read_file(dir.file("out")), precious);
     }},
};

class PlantedName : public testing::TestWithParam<planted_case> {};

TEST_P(PlantedName, IsRefusedAndLeftAsItWas) {
  scratch_dir dir;
  const std::shared_ptr<void> held = GetParam().plant(dir);
  errno = 0;
  FILE* file = open_output(dir.file("out").c_str());
  const int error = errno;
  EXPECT_EQ(file, nullptr);
  if (file)
    fclose(file);
  EXPECT_EQ(error, GetParam().error) << strerror(error);
  GetParam().unchanged(dir);
}

INSTANTIATE_TEST_SUITE_P(OpenOutput, PlantedName,
                         testing::ValuesIn(planted_cases), case_name);

TEST(OpenOutput, DeviceIsRefused) {
  errno = 0;
  EXPECT_EQ(open_output("/dev/null"), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

TEST(OpenOutput, MissingFileIsCreatedAsFopenCreatesIt) {
  scratch_dir dir;
  const mode_t mask = umask(022);
  FILE* file = open_output(dir.file("new").c_str());
  umask(mask);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(fputs("new bytes", file), 1);
  EXPECT_EQ(fclose(file), 0);
  EXPECT_EQ(read_file(dir.file("new")), "new bytes");
  struct stat status;
  ASSERT_EQ(stat(dir.file("new").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

// The file is replaced in place, as fopen's "wb" replaces it: emptied,
// then written from its start.
TEST(OpenOutput, ExistingFileIsEmptiedAndWrittenFromTheStart) {
  scratch_dir dir;
  write_file(dir.file("old"), std::string(100000, 'x'));
  struct stat before, after;
  ASSERT_EQ(stat(dir.file("old").c_str(), &before), 0);
  FILE* file = open_output(dir.file("old").c_str());
  ASSERT_NE(file, nullptr);
  fputs("short", file);
  EXPECT_EQ(fclose(file), 0);
  EXPECT_EQ(read_file(dir.file("old")), "short");
  ASSERT_EQ(stat(dir.file("old").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// A file of several names (a snapshot made with cp -al) is not written
// through: the name written gets a new file, of the mode a new file gets,
// and every other name keeps its bytes and its mode; the same when the
// name written is the last one made or the first.
TEST(OpenOutput, HardLinkedFileKeepsItsOtherNames) {
  for (const char* written : {"twin", "old"}) {
    scratch_dir dir;
    write_file(dir.file("old"), precious);
    ASSERT_EQ(chmod(dir.file("old").c_str(), 0600), 0);
    fs::create_hard_link(dir.file("old"), dir.file("twin"));
    fs::create_hard_link(dir.file("old"), dir.file("third"));
    const std::string kept = written == std::string("old") ? "twin" : "old";
    const mode_t mask = umask(022);
    FILE* file = open_output(dir.file(written).c_str());
    umask(mask);
    ASSERT_NE(file, nullptr) << strerror(errno);
    fputs("new bytes", file);
    EXPECT_EQ(fclose(file), 0);
    EXPECT_EQ(read_file(dir.file(written)), "new bytes");
    EXPECT_EQ(read_file(dir.file(kept)), precious);
    EXPECT_EQ(read_file(dir.file("third")), precious);
    struct stat w, k;
    ASSERT_EQ(stat(dir.file(written).c_str(), &w), 0);
    ASSERT_EQ(stat(dir.file(kept).c_str(), &k), 0);
    EXPECT_NE(w.st_ino, k.st_ino);
    EXPECT_EQ(w.st_nlink, 1u);
    EXPECT_EQ(k.st_nlink, 2u);
    EXPECT_EQ(w.st_mode & 0777, 0644u);
    EXPECT_EQ(k.st_mode & 0777, 0600u);
  }
}

// A file of several names that another writer holds is refused like any
// locked file: no name is removed, none written.
TEST(OpenOutput, LockedHardLinkedFileIsLeftWhole) {
  scratch_dir dir;
  write_file(dir.file("old"), precious);
  fs::create_hard_link(dir.file("old"), dir.file("out"));
  descriptor holder(open(dir.file("old").c_str(), O_RDONLY));
  ASSERT_EQ(flock(holder.get(), LOCK_EX), 0);
  errno = 0;
  EXPECT_EQ(open_output(dir.file("out").c_str()), nullptr);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(read_file(dir.file("out")), precious);
  EXPECT_EQ(fs::hard_link_count(dir.file("out")), 2u);
}

// While a stream is open the file is locked against every other open of
// it, from this process as from another; the close releases it.
TEST(OpenOutput, StreamHoldsTheLockUntilItIsClosed) {
  scratch_dir dir;
  const std::string path = dir.file("out");
  FILE* first = open_output(path.c_str());
  ASSERT_NE(first, nullptr);
  fputs("first", first);
  fflush(first);
  errno = 0;
  EXPECT_EQ(open_output(path.c_str()), nullptr);
  EXPECT_EQ(errno, EWOULDBLOCK);
  descriptor other(open(path.c_str(), O_RDONLY));
  EXPECT_NE(flock(other.get(), LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(read_file(path), "first");
  EXPECT_EQ(fclose(first), 0);
  FILE* second = open_output(path.c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(fclose(second), 0);
}

// Writers in several threads at one name, over and over: every file left
// is one writer's bytes whole, never a mix, and every writer that was
// refused was refused because another held the file.
TEST(OpenOutput, ConcurrentWritersNeverMix) {
  scratch_dir dir;
  const std::string path = dir.file("out");
  constexpr int writers = 4, rounds = 50;
  constexpr size_t size = 64 * 1024;
  std::vector<std::string> bytes;
  for (int w = 0; w < writers; ++w)
    bytes.push_back(std::string(size, static_cast<char>('a' + w)));
  std::vector<int> unexpected(writers, 0);
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w)
    threads.emplace_back([&, w] {
      for (int round = 0; round < rounds; ++round) {
        FILE* file = open_output(path.c_str());
        if (!file) {
          unexpected[w] += errno != EWOULDBLOCK;
          continue;
        }
        // Unbuffered and in pieces, as the PNG writer writes, so that the
        // writes of two unlocked writers would interleave.
        setvbuf(file, nullptr, _IONBF, 0);
        for (size_t at = 0; at < size; at += 4096)
          fwrite(bytes[w].data() + at, 1, 4096, file);
        unexpected[w] += fclose(file) != 0;
      }
    });
  for (std::thread& t : threads)
    t.join();
  for (int w = 0; w < writers; ++w)
    EXPECT_EQ(unexpected[w], 0) << "writer " << w;
  const std::string left = read_file(path);
  ASSERT_EQ(left.size(), size);
  EXPECT_EQ(left, std::string(size, left[0]));
}

}  // namespace
