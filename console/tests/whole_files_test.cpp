#include "console/whole_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "console/testing/non_regular_files.h"
#include "console/testing/print_case.h"
#include "console/testing/temp_dir.h"

namespace tavex {
namespace {

TEST(WholeFiles, WriteNewFileTakesTheNameFromALinkWithoutFollowingIt) {
  testing::TempDir dir;
  dir.Write("target", "keep");
  std::filesystem::create_symlink(dir.File("target"), dir.File("new"));
  ASSERT_EQ(WriteNewFile(dir.File("new"), "fresh"), 0);
  EXPECT_EQ(dir.Read("new"), "fresh");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.File("new")));
  EXPECT_EQ(dir.Read("target"), "keep");
}

TEST(WholeFiles, AFailedReplaceLeavesTheFileAndNoTemporary) {
  testing::TempDir dir;
  dir.Write("file", "old");
  // The temporary's folder is missing: the write fails before the rename.
  EXPECT_EQ(ReplaceFileWith(dir.File("file"), dir.File("gone/file.tmp"), "new"), ENOENT);
  EXPECT_EQ(dir.Read("file"), "old");
  // A rename that fails (over a non-empty folder) takes its temporary away.
  std::filesystem::create_directories(dir.File("folder/inside"));
  EXPECT_NE(ReplaceFileWith(dir.File("folder"), dir.File("folder.tmp"), "new"), 0);
  EXPECT_FALSE(dir.Exists("folder.tmp"));
  ASSERT_EQ(ReplaceFileWith(dir.File("file"), dir.File("file.tmp"), "new"), 0);
  EXPECT_EQ(dir.Read("file"), "new");
  EXPECT_FALSE(dir.Exists("file.tmp"));
}

TEST(WholeFiles, AFullDeviceIsNoSpace) {
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(WriteAll(fd, "x"), ENOSPC);
  close(fd);
}

TEST(WholeFiles, ReadAllAppendsToTheEndOrStopsPastTheLimit) {
  testing::TempDir dir;
  dir.Write("file", std::string(100000, 'a'));
  const auto read_all = [&](std::size_t most, std::string& bytes) {
    const int fd = open(dir.File("file").c_str(), O_RDONLY | O_CLOEXEC);
    const int err = ReadAll(fd, bytes, most);
    close(fd);
    return err;
  };
  std::string bytes = "before";
  EXPECT_EQ(read_all(100000, bytes), 0);
  EXPECT_EQ(bytes, "before" + std::string(100000, 'a'));
  bytes.clear();
  EXPECT_EQ(read_all(99999, bytes), EFBIG);
  EXPECT_LE(bytes.size(), 99999u);
}

using testing::PrintTo;

class RegularFilesOnly : public ::testing::TestWithParam<testing::NonRegularFile> {};

// Refused at once, before a byte is read: the FIFO has no writer, so a plain open would wait
// for ever, and /dev/zero would be read until memory ran out.
TEST_P(RegularFilesOnly, IsRefusedAtOnceAndNamed) {
  testing::TempDir dir;
  MakeNonRegular(GetParam(), dir.File("data"));
  std::string bytes;
  struct stat st {};
  EXPECT_EQ(ReadRegularFile(dir.File("data"), bytes, 1 << 20, &st), kNotRegularFile);
  EXPECT_EQ(ReadFaultWords(kNotRegularFile, st), GetParam().words);
  EXPECT_TRUE(bytes.empty());
}

INSTANTIATE_TEST_SUITE_P(WholeFiles, RegularFilesOnly,
                         ::testing::ValuesIn(testing::NonRegularFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WholeFiles, ReadRegularFileReadsItWholeWithinTheLimit) {
  testing::TempDir dir;
  dir.Write("file", std::string(300000, 'a'));
  std::string bytes;
  EXPECT_EQ(ReadRegularFile(dir.File("file"), bytes, 300000), 0);
  EXPECT_EQ(bytes.size(), 300000u);
  bytes.clear();
  EXPECT_EQ(ReadRegularFile(dir.File("file"), bytes, 1000), EFBIG);
  EXPECT_LE(bytes.size(), 1000u + 64 * 1024);
  EXPECT_EQ(ReadRegularFile(dir.File("missing"), bytes, 1000), ENOENT);
  EXPECT_EQ(ReadFaultWords(ENOENT, {}), std::strerror(ENOENT));
}

// A file of /proc tells a size of 0 and still holds bytes: read, up to the slack.
TEST(WholeFiles, ReadRegularFileReadsAFileThatDoesNotTellItsSize) {
  std::string bytes;
  ASSERT_EQ(ReadRegularFile("/proc/self/status", bytes, 1 << 20), 0);
  EXPECT_NE(bytes.find("Name:"), std::string::npos);
}

}  // namespace
}  // namespace tavex
