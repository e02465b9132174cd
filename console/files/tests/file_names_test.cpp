// Opening files by name: checks, case-insensitive resolution and the errors of the system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "console/base/fatal.h"
#include "console/files/data_files.h"
#include "console/files/file_names.h"
#include "console/testing/fatal_code.h"
#include "console/testing/temp_dir.h"

namespace tavex {
namespace {

int ErrorOf(void (*open)(const Text&), const Text& name) {
  return testing::FatalCodeOf([&] { open(name); });
}

void OpenAsOne(const Text& name) {
  OpenInputFile(name, 1);
  CloseFile(1);
}

// Each test runs in a fresh directory of its own, which it is inside of.
class OpeningFiles : public ::testing::Test {
 protected:
  void TearDown() override { CloseAllFiles(); }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static Text FirstLine(const Text& name, int number = 1) {
    OpenInputFile(name, number);
    Text line;
    ReadFileLine(number, line);
    CloseFile(number);
    return line;
  }
  testing::TempDir temp_{"tavex_files"};
  testing::CurrentDirectory in_temp_{temp_.path()};
  const std::string dir_ = temp_.path();
};

TEST_F(OpeningFiles, NamesAreChecked) {
  Write("ok", "ok\r\n");
  const struct {
    Text name;
    int code;
  } cases[] = {
      {"", 52},
      {"a+b", 64},
      {"a,b", 64},
      {"a;b", 64},
      {"a<b", 64},
      {"a=b", 64},
      {"a>b", 64},
      {"a[b", 64},
      {"a]b", 64},
      {"a|b", 64},
      {"a\"b", 64},
      {"1:ok", 64},
      {"ab:ok", 64},
      {"C:d:ok", 64},
      {"*.dat", 64},
      {"ok?", 64},
      {"ok\t", 64},
      {"\x1B"
       "ok",
       64},
      {"C:ok", 0},
      {"c:ok", 0},
      {"\x80ok", 53},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(OpenAsOne, c.name), c.code) << c.name;
}

TEST_F(OpeningFiles, NameErrorsComeBeforeNumberErrors) {
  EXPECT_EQ(ErrorOf([](const Text& n) { OpenInputFile(n, 0); }, ""), 52);
  EXPECT_EQ(ErrorOf([](const Text& n) { OpenInputFile(n, 300); }, "a*"), 64);
  EXPECT_EQ(ErrorOf([](const Text& n) { OpenInputFile(n, 256); }, "ok"), 52);
}

TEST_F(OpeningFiles, CaseOfTheNameDoesNotMatter) {
  Write("names.DAT", "from disk\r\n");
  ASSERT_EQ(mkdir("Sub", 0755), 0);
  Write("Sub/Env.Dat", "settings\r\n");
  EXPECT_EQ(FirstLine("names.DAT"), "from disk");
  EXPECT_EQ(FirstLine("names.dat"), "from disk");
  EXPECT_EQ(FirstLine("NAMES.DAT"), "from disk");
  EXPECT_EQ(FirstLine("sub\\env.dat"), "settings");
  EXPECT_EQ(FirstLine("SUB/ENV.DAT"), "settings");
  EXPECT_EQ(FirstLine("C:sub\\env.dat"), "settings");
  EXPECT_EQ(FirstLine(dir_ + "/SUB\\env.dat"), "settings");
  EXPECT_EQ(FirstLine("C:" + dir_ + "\\sub\\.\\..\\Sub\\env.dat"), "settings");
}

TEST_F(OpeningFiles, ExactSpellingWinsThenByteOrder) {
  Write("a.txt", "lower\r\n");
  Write("A.TXT", "upper\r\n");
  Write("a.TXT", "mixed\r\n");
  EXPECT_EQ(FirstLine("a.txt"), "lower");
  EXPECT_EQ(FirstLine("a.TXT"), "mixed");
  EXPECT_EQ(FirstLine("A.txt"), "upper");  // "A.TXT" sorts first
}

TEST_F(OpeningFiles, SameFileUnderTwoNumbersAndReopened) {
  Write("names.dat", "one\r\ntwo\r\n");
  Text a, b;
  OpenInputFile("names.dat", 1);
  OpenInputFile("NAMES.DAT", 2);
  ReadFileLine(1, a);
  ReadFileLine(1, a);
  ReadFileLine(2, b);
  EXPECT_EQ(a, "two");
  EXPECT_EQ(b, "one");
  CloseFile(1);
  EXPECT_EQ(FirstLine("names.dat"), "one");  // from the first byte again
}

TEST_F(OpeningFiles, FailuresOfTheSystem) {
  Write("names.dat", "x");
  ASSERT_EQ(mkdir("dir.dat", 0755), 0);
  const struct {
    Text name;
    int code;
  } cases[] = {
      {"missing.dat", 53},      {"nodir\\names.dat", 76},
      {"names.dat\\inner", 76},  // a file where a directory should be
      {"dir.dat", 75},          {"C:", 75},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(OpenAsOne, c.name), c.code) << c.name;
}

TEST_F(OpeningFiles, AlreadyOpenNumberIsLeftAlone) {
  Write("names.dat", "first\r\n");
  Write("env.dat", "second\r\n");
  OpenInputFile("names.dat", 1);
  EXPECT_EQ(ErrorOf([](const Text& n) { OpenInputFile(n, 1); }, "env.dat"), 55);
  Text line;
  ReadFileLine(1, line);
  EXPECT_EQ(line, "first");
}

TEST_F(OpeningFiles, OpeningNeverCreates) {
  EXPECT_EQ(ErrorOf(OpenAsOne, "new.dat"), 53);
  struct stat st;
  EXPECT_NE(stat("new.dat", &st), 0);
}

TEST_F(OpeningFiles, EmptyFileOpens) {
  Write("empty.dat", "");
  OpenInputFile("empty.dat", 1);
  EXPECT_TRUE(EndOfFile(1));
}

// Root reads whatever the mode bits say, so there the check runs in a child that has given
// up root first.
TEST_F(OpeningFiles, UnreadableFileIsAnAccessError) {
  Write("secret.dat", "x");
  Write("public.dat", "x");
  ASSERT_EQ(chmod("secret.dat", 0), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  if (geteuid() != 0) {
    EXPECT_EQ(ErrorOf(OpenAsOne, "secret.dat"), 75);
    return;
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(254);
    if (ErrorOf(OpenAsOne, "public.dat") != 0) _exit(253);  // the directory itself is fine
    _exit(ErrorOf(OpenAsOne, "secret.dat"));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 254) GTEST_SKIP() << "cannot give up root here";
  EXPECT_EQ(WEXITSTATUS(status), 75);
}

}  // namespace
}  // namespace tavex
