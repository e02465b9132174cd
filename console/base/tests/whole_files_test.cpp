#include "console/base/whole_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "console/testing/held_child.h"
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

std::set<std::string> Entries(const testing::TempDir& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.insert(e.path().filename().string());
  }
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct PutCase {
  const char* name;
  std::function<void(const testing::TempDir&)> before;
  mode_t umask_then;
  mode_t mode;  // of out.csv after
};

using testing::PrintTo;

class PutFile : public ::testing::TestWithParam<PutCase> {};

// The file is replaced whole; the files beside it, whatever their names, are left alone, and
// the mode of the file replaced is kept.
TEST_P(PutFile, ReplacesOnlyItsFileAndKeepsItsMode) {
  const PutCase& c = GetParam();
  testing::TempDir dir;
  dir.Write("out.csv.tmp", "the user's own");
  dir.Write("out.csv.new", "the user's own");
  c.before(dir);
  const std::set<std::string> before = Entries(dir);
  const mode_t mask = umask(c.umask_then);
  const int err = PutFileInPlace(dir.File("out.csv"), "new");
  umask(mask);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(dir.Read("out.csv"), "new");
  EXPECT_EQ(ModeOf(dir.File("out.csv")), c.mode);
  EXPECT_EQ(dir.Read("out.csv.tmp"), "the user's own");
  std::set<std::string> after = before;
  after.insert("out.csv");
  EXPECT_EQ(Entries(dir), after);
}

INSTANTIATE_TEST_SUITE_P(Targets, PutFile,
                         ::testing::Values(PutCase{"new_file_takes_the_umask",
                                                   [](const testing::TempDir&) {}, 027, 0640},
                                           PutCase{"private_file_stays_private",
                                                   [](const testing::TempDir& d) {
                                                     d.Write("out.csv", "old");
                                                     chmod(d.File("out.csv").c_str(), 0600);
                                                   },
                                                   022, 0600},
                                           PutCase{"shared_file_stays_shared",
                                                   [](const testing::TempDir& d) {
                                                     d.Write("out.csv", "old");
                                                     chmod(d.File("out.csv").c_str(), 0664);
                                                   },
                                                   077, 0664}));

// What a writer killed with SIGKILL left is removed by the next writer of the same file,
// and only that: a temporary that a live writer holds, and names that merely look alike, stay.
TEST(PutFileInPlace, RemovesOnlyTheTemporariesKilledWritersLeft) {
  testing::TempDir dir;
  dir.Write("out.csv", "old");
  for (const char* other : {".out.csv.tavex-abc", "out.csv.tavex-abcdef", ".out.csv.tavex-abc_ef",
                            ".other.csv.tavex-abcdef", ".out.csv.tavex-live01"}) {
    dir.Write(other, "not a leftover");
  }
  dir.Write(".out.csv.tavex-dead01", "left by a killed export");
  testing::HeldChild live([&](const testing::HeldChild::Hold& hold) {
    const int fd = open(dir.File(".out.csv.tavex-live01").c_str(), O_RDONLY | O_CLOEXEC);
    flock(fd, LOCK_EX);
    hold();
  });
  ASSERT_TRUE(live.WaitUntilHeld());
  ASSERT_EQ(PutFileInPlace(dir.File("out.csv"), "new"), 0);
  EXPECT_EQ(Entries(dir),
            (std::set<std::string>{"out.csv", ".out.csv.tavex-abc", "out.csv.tavex-abcdef",
                                   ".out.csv.tavex-abc_ef", ".other.csv.tavex-abcdef",
                                   ".out.csv.tavex-live01"}));
}

// Killed half way through the write, or stopped by a full disk: the old file and nothing else.
TEST(PutFileInPlace, AnInterruptedWriteLeavesTheOldFileAndNoTemporary) {
  testing::TempDir dir;
  dir.Write("out.csv", "old");
  const pid_t pid = fork();
  if (pid == 0) {
    PutFileInPlace(dir.File("out.csv"), std::string(1 << 20, 'x'),
                   [](int fd, const void* b, std::size_t n) {
                     const ssize_t done = write(fd, b, n / 2);
                     kill(getpid(), SIGKILL);
                     return done;
                   });
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Entries(dir), std::set<std::string>{"out.csv"});
  EXPECT_EQ(dir.Read("out.csv"), "old");
  const WriteCall full = [](int, const void*, std::size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  EXPECT_EQ(PutFileInPlace(dir.File("out.csv"), "new", full), ENOSPC);
  EXPECT_EQ(Entries(dir), std::set<std::string>{"out.csv"});
  EXPECT_EQ(dir.Read("out.csv"), "old");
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

// Scratch bytes go where they are written and read back, under no name in the folder at any
// moment, so that no exit can leave them there.
TEST(WholeFiles, AScratchFileIsReadBackAndNeverNamed) {
  testing::TempDir dir;
  int fd = -1;
  ASSERT_EQ(OpenScratchFile(dir.path(), &fd), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  ASSERT_EQ(WriteAll(fd, "scratch"), 0);
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  std::string bytes;
  EXPECT_EQ(ReadAll(fd, bytes), 0);
  EXPECT_EQ(bytes, "scratch");
  close(fd);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(OpenScratchFile(dir.File("missing"), &fd), ENOENT);
}

}  // namespace
}  // namespace tavex
