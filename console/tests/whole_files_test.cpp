#include "console/whole_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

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

// The backup is the file as it was, also when the file is a link: the file it leads to is the
// one kept, so replacing the link afterwards cannot change the backup.
TEST(WholeFiles, KeepAsBackupKeepsTheFileItselfAndAnOldBackupOnlyForANewOne) {
  testing::TempDir dir;
  dir.Write("target", "old");
  dir.Write("file.bak", "older");
  std::filesystem::create_symlink(dir.File("target"), dir.File("file"));
  ASSERT_EQ(KeepAsBackup(dir.File("file"), dir.File("file.bak")), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(dir.File("file.bak")));
  EXPECT_TRUE(std::filesystem::equivalent(dir.File("file.bak"), dir.File("target")));
  ASSERT_EQ(ReplaceFileWith(dir.File("file"), dir.File("file.tmp"), "new"), 0);
  EXPECT_EQ(dir.Read("file.bak"), "old");
  // Nothing to keep: the backup there stays.
  EXPECT_EQ(KeepAsBackup(dir.File("missing"), dir.File("file.bak")), ENOENT);
  EXPECT_EQ(dir.Read("file.bak"), "old");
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

}  // namespace
}  // namespace tavex
