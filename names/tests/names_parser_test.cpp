#include "names/names_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavex {
namespace {

using namespace std::string_literals;

struct ParseCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;  // each line's bytes without its line end
  std::vector<std::size_t> field_counts;
  std::size_t data_end;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.what;
}

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, SplitsLinesWhereTavfindDoes) {
  const ParseCase& c = GetParam();
  const NamesFile file = ParseNames(c.bytes);
  std::vector<std::string> lines;
  std::vector<std::size_t> counts;
  for (const NamesLine& line : file.lines) {
    lines.push_back(file.LineText(line));
    counts.push_back(line.fields.size());
    EXPECT_EQ(line.number, static_cast<int>(lines.size()));
  }
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(counts, c.field_counts);
  EXPECT_EQ(file.data_end, c.data_end);
  // The lines and their line ends cover the data without a gap.
  std::size_t at = 0;
  for (const NamesLine& line : file.lines) {
    EXPECT_EQ(line.begin, at);
    at = line.end;
  }
  EXPECT_EQ(at, file.data_end);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTable,
    ::testing::Values(
        ParseCase{
            "CrLfLines", "a,b,c,d,e\r\nf,g,h,i,j\r\n", {"a,b,c,d,e", "f,g,h,i,j"}, {5, 5}, 22},
        // A dropped NUL still stands between the LF and the CR, so the CR ends the line.
        ParseCase{"NulBetweenLfAndCr", "A\n\0\rB,c,d,e,f"s, {"A\n\0"s, "B,c,d,e,f"}, {1, 5}, 13},
        ParseCase{"CrAfterLfStays", "A\n\rB\r\n", {"A\n\rB"}, {1}, 6},
        ParseCase{"LfLinesAreOne", "a,b\nc,d\n", {"a,b\nc,d\n"}, {3}, 8},
        ParseCase{"CtrlZEndsTheData",
                  "a,b,c,d,e\r\n\x1A"
                  "f\r\n",
                  {"a,b,c,d,e"},
                  {5},
                  11},
        ParseCase{"OpenLastLineAfterComma", "a,b,c,d,", {"a,b,c,d,"}, {5}, 8}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(SplitFields, ReadsQuotesBlanksAndNulAsTavfind) {
  const std::string line = "\"Smith, J.\" ,  12 Main St ,\"A\0B\",\tx,\"\"\r\n"s;
  EXPECT_EQ(SplitFields(line, 0), (std::vector<Text>{"Smith, J.", "12 Main St", "AB", "x", ""}));
}

}  // namespace
}  // namespace tavex
