// The record prefilter against the plain reader: a search with it must find the same records,
// leave the same last record and fail with the same error at the same record as one without.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "console/base/text.h"
#include "console/files/record_prefilter.h"
#include "console/testing/print_case.h"
#include "console/testing/record_search.h"

namespace tavex {
namespace {

using namespace std::string_literals;
using testing::CountRecords;
using testing::SearchRecords;

struct Query {
  int field;
  const char* text;
};

// Texts that match some records, none, every record in another field, and one-byte texts.
const Query kQueries[] = {
    {0, "SMITH"}, {0, "QQXQJZ"}, {0, "STREET"}, {1, "STREET"}, {0, "7"}, {3, ", O"},
    {2, "APT 1"}, {4, "USA"},    {4, "Q"},      {0, "\""},     {1, ","}, {0, "A"},
};

// Plain records of the kind a search meets: quoted names and quoted places among them.
std::string PlainLines(int from, int count) {
  static const char* const kLast[] = {"Smith", "Jones", "Miller", "Brown", "Wilson"};
  std::string out;
  auto add = [&out](const auto&... parts) { (out.append(parts), ...); };
  for (int i = from; i < from + count; ++i) {
    const std::string n = std::to_string(i);
    const char* last = kLast[i % 5];
    if (i % 7 == 0) {
      add("\"", last, ", Margaret ", n, "\"");
    } else {
      add("Margaret ", n, " ", last);
    }
    add(",", std::to_string(i % 900), " Oak Street,Apt ", std::to_string(i % 30), ",");
    if (i % 3 == 0) {
      add("\"Salem, OR 1", n, "\"");
    } else {
      add("Springfield OH 1", n);
    }
    add(",USA\r\n");
  }
  return out;
}

// Every query, with as many records as the start-up counts, one more than that (the search
// then runs out of fields), and half as many; in large blocks and in blocks a line or two long.
void ExpectSameSearches(const std::string& bytes) {
  const std::int64_t lines = CountRecords(bytes);
  for (const Query& q : kQueries) {
    for (const std::int64_t records : {lines, lines + 1, lines / 2}) {
      for (const std::size_t block : {std::size_t{64 * 1024}, std::size_t{150}, std::size_t{3}}) {
        const auto plain = SearchRecords(bytes, records, q.field, q.text, block, false);
        const auto fast = SearchRecords(bytes, records, q.field, q.text, block, true);
        ASSERT_EQ(fast, plain) << "field " << q.field << " text " << q.text << ", " << records
                               << " records, blocks of " << block;
      }
    }
  }
}

TEST(RecordPrefilter, AgreesOnAGeneratedFile) {
  ExpectSameSearches(PlainLines(1, 3000));
}

// Each odd line among plain ones, so that the prefilter runs into it from a proven run.
struct OddLine {
  const char* name;
  std::string bytes;
};

const OddLine kOddLines[] = {
    {"QuoteOpeningMidField", "Jo\"hn,\"a,b\",c,d,e\r\n"},
    {"QuoteOpeningMidFieldSpansFields", "Jo\"hn, Smith\",b,c,d,e\r\n"},
    {"CrInsideQuotes", "\"Smith\r\nJohn\",b,c,d,e\r\n"},
    {"LastFieldOpensQuotesOverTheLineEnd", "a,b,c,d,\"e\r\nf\"\r\n"},
    {"LoneCrInsideQuotes", "a,\"b\rc\",c,d,e\r\n"},
    {"LfWithoutCr", "Smith,b,c,d,e\nf,g,h,i,j\r\n"},
    {"LfWithoutCrInAField", "Sm\nith,b,c,d,e\r\n"},
    {"CrWithoutLf", "Smith,b,c,d,e\rf,g,h,i,j\r\n"},
    {"CrWithoutLfInAField", "Sm\rith,b,c,d,e\r\n"},
    {"NulInAField", "Sm\0ith,b,c,d,e\r\n"s},
    {"NulInTheLineEnd", "Smith,b,c,d,e\r\0\n"s},
    {"CtrlZMidRecord", "Smith,b,c\x1A,d,e\r\nJohn Smith,b,c,d,e\r\n"},
    {"FourFields", "Smith,b,c,d\r\n"},
    {"SixFields", "a,b,c,d,e,Smith\r\n"},
    {"EmptyLine", "\r\n"},
    {"FieldStartingWithBlanks", "  \"Smith, J\",b,c,d,e\r\n"},
    {"FieldStartingWithTab", "\t\"Smith, J\",b,c,d,e\r\n"},
    {"BlanksAfterClosingQuote", "\"Smith\"  ,b,c,d,e\r\n"},
    {"TextAfterClosingQuote", "\"Sm\"ith,b,c,d,e\r\n"},
    {"DoubledQuotes", "\"a\"\"b\",c,d,e,f\r\n"},
    {"LongestField", std::string(kMaxTextLength, 's') + ",b,c,d,e\r\n"},
    {"LongestFieldQuoted", "\"" + std::string(kMaxTextLength - 2, 's') + "\",b,c,d,e\r\n"},
    {"FieldTooLong", std::string(kMaxTextLength + 1, 's') + ",b,c,d,e\r\n"},
    {"LongLineOfShortFields", "a,b,c,d," + std::string(kMaxTextLength, 'e') + "\r\n"},
};

using testing::PrintTo;

class OddLines : public ::testing::TestWithParam<OddLine> {};

TEST_P(OddLines, AgreeWithThePlainReader) {
  const std::string& odd = GetParam().bytes;
  ExpectSameSearches(PlainLines(1, 40) + odd + PlainLines(41, 40));
  ExpectSameSearches(odd + PlainLines(41, 3));
  ExpectSameSearches(PlainLines(1, 3) + odd);
}

INSTANTIATE_TEST_SUITE_P(RecordPrefilter, OddLines, ::testing::ValuesIn(kOddLines),
                         [](const auto& info) { return std::string(info.param.name); });

// Random bytes, mostly those that give the reading rules something to decide.
TEST(RecordPrefilter, AgreesOnRandomFiles) {
  std::mt19937 random(11);
  const std::string alphabet = "aAsSmMtTiIhH7 ,,,,\"\"\r\n\r\n\t\0\x1A.xyzQ"s;
  for (int file = 0; file < 150; ++file) {
    std::string bytes;
    const int length = static_cast<int>(random() % 1500);
    // Stretches of plain records let the prefilter start; random bytes stop it.
    while (static_cast<int>(bytes.size()) < length) {
      if (random() % 3 == 0) {
        bytes += PlainLines(static_cast<int>(random() % 100), 1 + static_cast<int>(random() % 4));
      } else {
        for (int k = static_cast<int>(random() % 12); k > 0; --k) {
          bytes += alphabet[random() % alphabet.size()];
        }
      }
    }
    SCOPED_TRACE(file);
    ExpectSameSearches(bytes);
    if (HasFatalFailure()) return;
  }
}

// The run it proves, seen directly: whole lines only, never more than asked for, and where it
// stopped because the bytes ended.
TEST(RecordPrefilter, ProvesWholeLinesUpToTheLimit) {
  const std::string lines = PlainLines(1, 10);
  std::string buffer = lines + std::string(128, '\0');
  const auto* p = reinterpret_cast<const std::uint8_t*>(buffer.data());
  const RecordQuery query{0, "QQXQJZ"};

  const ProvenRun all = ProveUnmatchedRecords(p, p + lines.size(), 100, query);
  EXPECT_EQ(all.records, 10);
  EXPECT_EQ(all.bytes, lines.size());
  EXPECT_TRUE(all.ran_out);

  const ProvenRun three = ProveUnmatchedRecords(p, p + lines.size(), 3, query);
  EXPECT_EQ(three.records, 3);
  EXPECT_EQ(three.bytes, PlainLines(1, 3).size());
  EXPECT_FALSE(three.ran_out);

  const ProvenRun cut = ProveUnmatchedRecords(p, p + lines.size() - 5, 100, query);
  EXPECT_EQ(cut.records, 9);
  EXPECT_TRUE(cut.ran_out);

  // Record 5 holds the text: the run stops before it.
  const ProvenRun found = ProveUnmatchedRecords(p, p + lines.size(), 100, {0, "MARGARET 5 "});
  EXPECT_EQ(found.records, 4);
  EXPECT_FALSE(found.ran_out);
}

// How far it proves: every plain record, wherever the chunks of 64 bytes cut the lines (a line
// end, a quoted field, a closing quote or a separator at a chunk's last byte), and no further.
// A state the chunks hand on and lose stops the proof early or lets it run on past a line it
// cannot prove, which a search result rarely shows.
TEST(RecordPrefilter, ProvesEveryPlainRecordAtEveryAlignment) {
  const std::string lines = PlainLines(1, 200);
  for (std::size_t shift = 0; shift < 64; ++shift) {
    const std::string bytes = std::string(shift, 'x') + ",a,b,c,d\r\n" + lines;
    std::string buffer = bytes + std::string(128, '\0');
    const auto* p = reinterpret_cast<const std::uint8_t*>(buffer.data());
    for (const RecordQuery& query : {RecordQuery{0, "QQXQJZ"}, RecordQuery{3, "SALEMX"}}) {
      const ProvenRun run = ProveUnmatchedRecords(p, p + bytes.size(), 1000, query);
      ASSERT_EQ(run.records, 201) << "shift " << shift << ", field " << query.field;
      EXPECT_EQ(run.bytes, bytes.size());
      EXPECT_TRUE(run.ran_out);
    }
  }
  // Nor does it prove a line with more after a closing quote, wherever the chunks cut it: the
  // reader reads that one its own way.
  for (std::size_t shift = 0; shift < 64; ++shift) {
    const std::string first = std::string(shift, 'x') + ",a,b,c,d\r\n";
    const std::string bytes = first + "\"Q\"Z,a,b,c,d\r\n" + lines;
    std::string buffer = bytes + std::string(128, '\0');
    const auto* p = reinterpret_cast<const std::uint8_t*>(buffer.data());
    const ProvenRun run = ProveUnmatchedRecords(p, p + bytes.size(), 1000, {0, "QQXQJZ"});
    ASSERT_EQ(run.records, 1) << "shift " << shift;
    EXPECT_EQ(run.bytes, first.size());
  }
}

TEST(HoldsUpperCased, FoldsOnlyTheText) {
  struct Case {
    const char* text;
    const char* needle;
    bool holds;
  };
  const Case cases[] = {
      {"John Smith", "SMITH", true},
      {"John Smith", "SMITHS", false},
      {"", "", false},
      {"x", "", true},
      {"abc", "ABC", true},
      {"ABC", "abc", false},
      {"caf\x82", "CAF\x82", true},
      {"caf\x82", "CAF\x90", false},
      {"@[`{", "@[`{", true},
      {"`", "@", false},
      {"0123456789abcdefghij_klmnop smith", "SMITH", true},
      {"0123456789abcdefghij_klmnop smit", "SMITH", false},
      {"ssssssssssssssssssssssssssssssssssm", "SM", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HoldsUpperCased(c.text, c.needle), c.holds) << c.text << " / " << c.needle;
  }
}

}  // namespace
}  // namespace tavex
