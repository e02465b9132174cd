// The line count made ahead on a thread: taken only for the file as it was counted, so that
// what the program counts is what SkipFileLines on that file would give, or nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "console/files/data_files.h"
#include "console/testing/print_case.h"
#include "console/testing/temp_dir.h"

namespace tavex {
namespace {

using testing::PrintTo;

// Lines of 60 bytes, CR LF ended, up to at least `bytes` bytes.
std::string Lines(std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += std::string(58, 'x') + "\r\n";
  return out;
}

struct AheadCase {
  const char* name;
  std::string bytes;  // names.dat before the count
  // What happens to the folder after the count has started (and, by then, ended) and before
  // names.dat is opened under its number.
  std::function<void(const testing::TempDir&)> meanwhile;
  bool taken;  // whether the count ahead is handed over
};

const AheadCase kAheadCases[] = {
    {"UnchangedFile", "A\r\nB\r\n\r\nlast", nullptr, true},
    {"CtrlZEndsTheCount",
     "A\r\nB\r\n\x1a"
     "C\r\n",
     nullptr, true},
    {"LfWithoutCrStaysInItsLine", "A\nB\r\nC\r\n", nullptr, true},
    // Large enough for the threads of the count.
    {"LargeFile", Lines(9u << 20), nullptr, true},
    {"EmptyFile", "", nullptr, true},
    // The count stops at the line, and the reading in its turn reports it.
    {"LineTooLong", std::string(40000, 'x') + "\r\n", nullptr, false},
    {"LineAppended", "A\r\nB\r\n",
     [](const testing::TempDir& dir) { dir.Write("names.dat", "A\r\nB\r\nC\r\n"); }, false},
    {"FileReplaced", "A\r\nB\r\n",
     [](const testing::TempDir& dir) {
       dir.Write("other.dat", "A\r\nB\r\n");
       std::filesystem::rename(dir / "other.dat", dir / "names.dat");
     },
     false},
};

class CountAhead : public ::testing::TestWithParam<AheadCase> {
 protected:
  ~CountAhead() override { CloseAllFiles(); }
  testing::TempDir dir_{"tavex_ahead"};
};

TEST_P(CountAhead, IsTakenOnlyForTheFileAsCounted) {
  const AheadCase& c = GetParam();
  dir_.Write("names.dat", c.bytes);
  testing::CurrentDirectory here(dir_.path());
  LinesCountedAhead ahead(Text("names.dat"));
  if (c.meanwhile) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c.meanwhile(dir_);
  }
  OpenInputFile(Text("names.dat"), 1);
  const std::optional<std::int64_t> taken = ahead.Take(1);
  ASSERT_EQ(taken.has_value(), c.taken);
  if (taken) {
    EXPECT_EQ(*taken, SkipFileLines(1));
  }
  CloseFile(1);
}

INSTANTIATE_TEST_SUITE_P(Cases, CountAhead, ::testing::ValuesIn(kAheadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CountAheadOnce, IsHandedOverOnceAndOnlyBeforeAnythingIsRead) {
  testing::TempDir dir("tavex_ahead");
  dir.Write("names.dat", "A\r\nB\r\n");
  testing::CurrentDirectory here(dir.path());
  LinesCountedAhead ahead(Text("names.dat"));
  OpenInputFile(Text("names.dat"), 1);
  Text line;
  ReadFileLine(1, line);
  EXPECT_EQ(ahead.Take(1), std::nullopt);
  CloseFile(1);
  LinesCountedAhead again(Text("names.dat"));
  OpenInputFile(Text("names.dat"), 1);
  EXPECT_EQ(again.Take(1), std::optional<std::int64_t>(2));
  EXPECT_EQ(again.Take(1), std::nullopt);
  CloseFile(1);
}

// A FIFO is read only once, in its turn: the count ahead neither waits on it nor reads it.
TEST(CountAheadOnce, LeavesAFifoAlone) {
  testing::TempDir dir("tavex_ahead");
  ASSERT_EQ(::mkfifo(dir.File("names.dat").c_str(), 0600), 0);
  testing::CurrentDirectory here(dir.path());
  LinesCountedAhead ahead(Text("names.dat"));
  EXPECT_EQ(ahead.Take(1), std::nullopt);
}

TEST(CountAheadOnce, GivesNothingForAMissingFile) {
  testing::TempDir dir("tavex_ahead");
  testing::CurrentDirectory here(dir.path());
  LinesCountedAhead ahead(Text("names.dat"));
  EXPECT_EQ(ahead.Take(1), std::nullopt);
}

}  // namespace
}  // namespace tavex
