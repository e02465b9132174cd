#include "sync/sync_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "console/testing/print_case.h"
#include "console/testing/temp_dir.h"

namespace tavex {
namespace {

using ::testing::HasSubstr;
using testing::PrintTo;

TEST(SyncState, EveryByteOfARecordComesBack) {
  SyncState state;
  state.book = "https://h.example/dav/ann/contacts/";
  state.contacts.push_back({"a b%.vcf",
                            0xfedcba9876543210ull,
                            3,
                            {"Ann\tLee", "100%", std::string("\x01\x1a\xff", 3), "", "\"q\""}});
  state.contacts.push_back({"x.vcf", 0, 1, {}});
  const SyncState back = ReadSyncState(WriteSyncState(state));
  EXPECT_EQ(back.book, state.book);
  ASSERT_EQ(back.contacts.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back.contacts[i].file, state.contacts[i].file);
    EXPECT_EQ(back.contacts[i].card, state.contacts[i].card);
    EXPECT_EQ(back.contacts[i].line, state.contacts[i].line);
    for (int f = 0; f < kFieldCount; ++f) {
      EXPECT_EQ(FieldOf(back.contacts[i].record, f), FieldOf(state.contacts[i].record, f));
    }
  }
}

struct BadCase {
  const char* name;
  std::string bytes;
  const char* says;
};

class BadStates : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadStates, AreRefusedNamingTheLine) {
  try {
    ReadSyncState(GetParam().bytes);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr(GetParam().says));
  }
}

const std::string kHead = "TAVEX sync state 1\nbook\thttp://h/\n";

INSTANTIATE_TEST_SUITE_P(
    SyncState, BadStates,
    ::testing::Values(
        BadCase{"empty", "", "line 1: not a TAVEX sync state"},
        BadCase{"another_file", "JOHN,1 MAIN,,,\r\n", "line 1: not a TAVEX sync state"},
        BadCase{"cut_short", kHead + "card\tx.vcf\t00000000000000", "line 3: the file ends"},
        BadCase{"short_hash", kHead + "card\tx.vcf\t0\t1\ta\tb\tc\td\te\n",
                "line 3: a bad card hash"},
        BadCase{"too_few_fields", kHead + "card\tx.vcf\t0000000000000000\t1\ta\n",
                "line 3: an unknown line"},
        BadCase{"a_path", kHead + "card\t../x.vcf\t0000000000000000\t1\ta\tb\tc\td\te\n",
                "line 3: a bad file name"},
        BadCase{"broken_escape", kHead + "card\tx.vcf\t0000000000000000\t1\t%4\tb\tc\td\te\n",
                "line 3: a broken % escape"},
        BadCase{"not_a_number", kHead + "card\tx.vcf\t000000000000000g\t1\ta\tb\tc\td\te\n",
                "line 3: not a number"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SyncState, IsSavedByRenameAndReadBack) {
  testing::TempDir dir;
  EXPECT_FALSE(LoadSyncState(dir.path()));
  SyncState state;
  state.book = "http://h/";
  state.contacts.push_back({"x.vcf", 7, 2, {"A", "", "", "", ""}});
  SaveSyncState(dir.path(), state);
  EXPECT_EQ(dir.Read(kSyncStateFileName), WriteSyncState(state));
  EXPECT_FALSE(std::filesystem::exists(dir.File(std::string(kSyncStateFileName) + ".new")));
  EXPECT_EQ(LoadSyncState(dir.path())->contacts.size(), 1u);
}

}  // namespace
}  // namespace tavex
