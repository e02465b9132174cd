#include "programs/tavkey/names_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "console/testing/print_case.h"
#include "console/testing/temp_dir.h"

namespace tavex {
namespace {

using testing::PrintTo;
using testing::TempDir;

constexpr char kNames[] =
    "Mary Jones,2 Oak Ave,Chicago,IL,60601\r\n"
    "half a line\r\n"
    "Bob Brown,1 Elm St,Salem,OR,97301\r\n";

// What happens to names.dat once the check ahead has (most likely) read it, before it is
// taken.
struct AheadCase {
  const char* name;
  void (*change)(const TempDir& dir);
  bool unchanged;
};

class CheckedAhead : public ::testing::TestWithParam<AheadCase> {};

// A check is handed over only when it is the file as it is at that moment: else the start-up
// would list lines that are gone, miss new ones, and append by facts of another file.
TEST_P(CheckedAhead, IsTakenOnlyForTheFileAsItIs) {
  TempDir dir;
  dir.Write("names.dat", kNames);
  NamesCheckedAhead ahead(dir.path());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  GetParam().change(dir);
  NamesStore store(dir.path());
  const std::optional<NamesCheck> taken = ahead.Take(store);
  NamesStore fresh(dir.path());
  const NamesCheck now = CheckNames(fresh);
  if (GetParam().unchanged) {
    EXPECT_TRUE(taken);
  }
  if (!taken) return;
  ASSERT_TRUE(now.facts);
  EXPECT_EQ(taken->odd, now.odd);
  EXPECT_EQ(taken->unlisted, now.unlisted);
  EXPECT_EQ(taken->facts->size, now.facts->size);
  EXPECT_FALSE(ahead.Take(store)) << "taken twice";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, CheckedAhead,
    ::testing::Values(AheadCase{"none", [](const TempDir&) {}, true},
                      AheadCase{"a line appended",
                                [](const TempDir& dir) {
                                  dir.Write("names.dat", std::string(kNames) + "one more\r\n");
                                },
                                false},
                      AheadCase{"replaced by another of the same size",
                                [](const TempDir& dir) {
                                  std::string other = kNames;
                                  other[other.find("half")] = 'H';
                                  dir.Write("names.new", other);
                                  std::filesystem::rename(dir.File("names.new"),
                                                          dir.File("names.dat"));
                                },
                                false},
                      AheadCase{"removed",
                                [](const TempDir& dir) {
                                  std::filesystem::remove(dir.File("names.dat"));
                                },
                                false}),
    [](const auto& info) { return testing::CaseName(info.param.name); });

TEST(CheckedAheadTest, NothingForAFileThatIsNotThere) {
  TempDir dir;
  NamesCheckedAhead ahead(dir.path());
  dir.Write("names.dat", kNames);
  NamesStore store(dir.path());
  EXPECT_FALSE(ahead.Take(store));
}

// A FIFO is left to the check in its turn, which refuses it.
TEST(CheckedAheadTest, NothingForAFifo) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("names.dat").c_str(), 0600), 0);
  NamesCheckedAhead ahead(dir.path());
  NamesStore store(dir.path());
  EXPECT_FALSE(ahead.Take(store));
}

}  // namespace
}  // namespace tavex
