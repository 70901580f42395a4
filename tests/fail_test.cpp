// The one way to fail and how messages show the words they echo: every
// failure is one line, whatever bytes a word or a file name brings in.
#include "util/fail.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace {

struct shown_case {
  const char* name;
  std::string text;
  std::string shown;
};

// Names the case in test reports, instead of its bytes.
void PrintTo(const shown_case& c, std::ostream* os) { *os << c.name; }

class Printable : public testing::TestWithParam<shown_case> {};

TEST_P(Printable, EscapesControlCharactersOnly) {
  EXPECT_EQ(printable(GetParam().text), GetParam().shown);
}

const shown_case shown_cases[] = {
    {"Empty", "", ""},
    {"FileName", "leaf.png", "leaf.png"},
    {"ForgedErrorLine", "#ff\ngridmere: error: injected",
     "#ff\\ngridmere: error: injected"},
    {"Tab", "tab\there", "tab\\there"},
    {"CarriageReturn", "cr\r", "cr\\r"},
    {"EscapeSequence", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
    {"Nul", std::string("nul\0byte", 8), "nul\\x00byte"},
    {"OtherControls", "\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
    {"FirstAndLastPrintable", " ~", " ~"},
    // Ordinary text as it is: a backslash, UTF-8, any byte above 0x7f.
    {"Backslash", "a\\nb", "a\\nb"},
    {"Utf8", "f\xc3\xa9uille-\xe8\x91\x89.png", "f\xc3\xa9uille-\xe8\x91\x89.png"},
    {"HighBytes", "\x80\x9b\xff", "\x80\x9b\xff"},
};
INSTANTIATE_TEST_SUITE_P(Words, Printable, testing::ValuesIn(shown_cases),
                         case_name);

// Every byte from 0 to 255 alone, against the rule written out.
TEST(Printable, EveryByteAgainstTheRule) {
  const char digits[] = "0123456789abcdef";
  for (int c = 0; c < 256; ++c) {
    const std::string byte(1, static_cast<char>(c));
    std::string want;
    if (c == '\t')
      want = "\\t";
    else if (c == '\n')
      want = "\\n";
    else if (c == '\r')
      want = "\\r";
    else if (c < 0x20 || c == 0x7f)
      want = std::string("\\x") + digits[c >> 4] + digits[c & 15];
    else
      want = byte;
    EXPECT_EQ(printable(byte), want) << "byte " << c;
  }
}

// What fail() left in a child process: its status and standard error.
struct failure {
  int status;
  std::string err;
};

failure fail_in_child(const char* name, const std::string& word) {
  scratch_dir dir;
  const std::string err_path = dir.file("stderr");
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || dup2(err, 2) < 0)
      _exit(126);
    fail(name, "failed writing %s", word.c_str());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
          read_file(err_path)};
}

TEST(Fail, OneLineWhateverTheWordsHold) {
  const failure f = fail_in_child("grid\nmere", "out\n\x1b[2Jx.00.png");
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.err,
            "grid\\nmere: error: failed writing out\\n\\x1b[2Jx.00.png\n");
}

// Messages longer than the stack buffers are escaped whole.
TEST(Fail, LongMessageIsWholeAndEscaped) {
  std::string word, shown;
  for (int k = 0; k < 3000; ++k) {
    word += k % 7 ? 'a' : '\n';
    shown += k % 7 ? "a" : "\\n";
  }
  const failure f = fail_in_child("gridmere", word);
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.err, "gridmere: error: failed writing " + shown + "\n");
}

}  // namespace
