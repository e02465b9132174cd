#include "programs/tavfind/names_file.h"

#include "programs/tavfind/search_pass.h"
#include "search_fixture.h"

namespace tavex::testing {
namespace {

using NamesFileTest = SearchTest;

struct CountCase {
  const char* what;
  std::string bytes;
  int lines;
};

TEST_F(NamesFileTest, CountsLinesAsRecords) {
  const std::string three = "a,b,c,d,e\r\nf,g,h,i,j\r\nk,l,m,n,o";
  const CountCase cases[] = {
      {"empty file", "", 0},
      {"last line without a line end", three, 3},
      {"every line ended", three + "\r\n", 3},
      {"Ctrl-Z after the last line end", three + "\r\n\x1a", 3},
      {"data after Ctrl-Z is not counted", "x\r\n\x1ay\r\nz\r\n", 1},
      {"an empty line counts", three + "\r\n\r\n", 4},
      {"LF alone does not end a line", "a\nb\nc\n", 1},
  };
  for (const auto& c : cases) {
    WriteNames(c.bytes);
    CountRecords(session);
    EXPECT_EQ(session.record_total, c.lines) << c.what;
  }
}

TEST_F(NamesFileTest, StartUpClearsTheScreenInStartUpColoursAndLeavesTheFileClosed) {
  WriteText("left over from before");
  WriteNames(Lines({"a,b,c,d,e"}));
  StartTavfind(session);
  EXPECT_EQ(session.record_total, 1);
  for (int r = 1; r <= Screen::kRows; ++r) {
    EXPECT_EQ(Row(r), "") << r;
    EXPECT_TRUE(AttrRun(screen(), r, 1, 80, 0x07));
  }
  EXPECT_EQ(screen().Row(), 1);
  EXPECT_EQ(screen().Column(), 1);
  OpenNamesFile();  // would be "File already open" had the count left it open
}

TEST_F(NamesFileTest, MissingNamesFileIsFileNotFound) {
  const auto end = Run([&] { CountRecords(session); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->kind, ProgramEnd::Kind::kFatal);
  EXPECT_EQ(end->code, 53);
}

TEST_F(NamesFileTest, UpperCaseSpellingOnDiskIsFound) {
  WriteFile("NAMES.DAT", Lines({"a,b,c,d,e", "f,g,h,i,j"}));
  CountRecords(session);
  EXPECT_EQ(session.record_total, 2);
}

TEST_F(NamesFileTest, ReadsFiveFieldsARecordInFileOrder) {
  WriteNames(Lines({"\"Smith, J.\",  12 Main St ,,\"\",x", "Jones,1,2,3,4"}));
  OpenNamesFile();
  NameRecord r;
  ReadNameRecord(r);
  EXPECT_EQ(r.name, "Smith, J.");
  EXPECT_EQ(r.address1, "12 Main St");
  EXPECT_EQ(r.address2, "");
  EXPECT_EQ(r.address3, "");
  EXPECT_EQ(r.address4, "x");
  ReadNameRecord(r);
  EXPECT_EQ(r.name, "Jones");
  EXPECT_EQ(r.address4, "4");
  const auto end = Run([&] { ReadNameRecord(r); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->code, 62);
}

// A float stops counting by one at 2^24; the count must neither stall nor come out short.
TEST_F(NamesFileTest, CountsPastTwoToTheTwentyFour) {
  constexpr std::int64_t kLines = (std::int64_t{1} << 24) + 3;
  WriteNames(std::string(static_cast<std::size_t>(kLines), '\r'));
  CountRecords(session);
  EXPECT_EQ(session.record_total, kLines);
}

}  // namespace
}  // namespace tavex::testing
