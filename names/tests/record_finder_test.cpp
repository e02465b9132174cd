#include "names/record_finder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "console/files/parallel_prefilter.h"
#include "console/testing/temp_dir.h"
#include "names/names_parser.h"
#include "names/names_stream.h"

namespace tavex {
namespace {

using namespace std::string_literals;
using testing::TempDir;

NameRecord Record(const std::string& name, const std::string& a1 = "", const std::string& a2 = "",
                  const std::string& a3 = "", const std::string& a4 = "") {
  return {name, a1, a2, a3, a4};
}

FoundRecords Find(const std::string& bytes, const std::vector<NameRecord>& sought) {
  TempDir dir;
  dir.Write("names.dat", bytes);
  const int fd = open(dir.File("names.dat").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  FoundRecords found = FindRecords(fd, bytes.size(), sought.size(),
                                   [&](std::size_t i) -> const NameRecord& { return sought[i]; });
  close(fd);
  return found;
}

// The check the import made before: every line read through TAVKEY's stream, taken apart
// whole when it is a record, and compared with each record sought.
FoundRecords FindLineByLine(const std::string& bytes, const std::vector<NameRecord>& sought) {
  FoundRecords found;
  found.first_lines.assign(sought.size(), 0);
  std::size_t at = 0;
  NamesStream stream([&](std::uint8_t* into, std::size_t n) {
    const std::size_t take = std::min(n, bytes.size() - at);
    std::memcpy(into, bytes.data() + at, take);
    at += take;
    return take;
  });
  StreamLine line;
  while (stream.Next(line)) {
    found.lines = line.number;
    if (!line.IsRecord()) continue;
    const std::string key = RecordKey(line.Record());
    for (std::size_t i = 0; i < sought.size(); ++i) {
      if (found.first_lines[i] == 0 && RecordKey(sought[i]) == key) {
        found.first_lines[i] = line.number;
      }
    }
  }
  found.data_end = stream.DataEnd();
  found.bare_line_feeds = stream.BareLineFeeds();
  found.last_line_open = stream.LastLineOpen();
  return found;
}

void ExpectSame(const FoundRecords& found, const FoundRecords& expected) {
  EXPECT_EQ(found.first_lines, expected.first_lines);
  EXPECT_EQ(found.lines, expected.lines);
  EXPECT_EQ(found.data_end, expected.data_end);
  EXPECT_EQ(found.bare_line_feeds, expected.bare_line_feeds);
  EXPECT_EQ(found.last_line_open, expected.last_line_open);
}

struct FixtureCase {
  const char* name;
  std::string names;
  std::vector<NameRecord> sought;
  std::vector<std::int64_t> first_lines;
};

void PrintTo(const FixtureCase& c, std::ostream* os) {
  *os << c.name;
}

class FindRecordsFixtures : public ::testing::TestWithParam<FixtureCase> {};

// A record is found where the line's fields read as its own, however the line writes them.
TEST_P(FindRecordsFixtures, FindTheFirstLineThatReadsAsEachRecord) {
  const FixtureCase& c = GetParam();
  const FoundRecords found = Find(c.names, c.sought);
  EXPECT_EQ(found.first_lines, c.first_lines);
  ExpectSame(found, FindLineByLine(c.names, c.sought));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FindRecordsFixtures,
    ::testing::Values(
        FixtureCase{"quoted_comma",
                    "A,1,,,\r\n\"Smith, John\",1 Main,,,\r\n",
                    {Record("Smith, John", "1 Main"), Record("Smith", "1 Main")},
                    {2, 0}},
        FixtureCase{"blanks_and_tab_around_the_name",
                    "\t Ann  ,1 Main,,,\r\n  \"Bo\"  ,2 Oak,,,\r\n",
                    {Record("Ann", "1 Main"), Record("Bo", "2 Oak")},
                    {1, 2}},
        FixtureCase{"blanks_that_only_quotes_keep",
                    "\"Ann \",1,,,\r\nAnn ,2,,,\r\n",
                    {Record("Ann ", "1"), Record("Ann", "1"), Record("Ann", "2")},
                    {1, 0, 2}},
        FixtureCase{"the_first_of_two", "B,2,,,\r\nA,1,,,\r\nB,2,,,\r\n", {Record("B", "2")}, {1}},
        FixtureCase{"open_last_line", "A,1,,,\r\nB,2,,,", {Record("B", "2")}, {2}},
        FixtureCase{"nothing_after_the_end_mark",
                    "A,1,,,\r\n\x1a"
                    "B,2,,,\r\n",
                    {Record("A", "1"), Record("B", "2")},
                    {1, 0}},
        FixtureCase{"nul_dropped", "A\0nn,1,,,\r\n"s, {Record("Ann", "1")}, {1}},
        FixtureCase{
            "no_record_of_four_or_six_fields", "A,1,,\r\nA,1,,,,\r\n", {Record("A", "1")}, {0}}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) { return std::string(info.param.name); });

// Lines of every shape that the reading rules and the record prefilter tell apart, with the
// records sought taken from some of them.
struct Generated {
  std::string bytes;
  std::vector<NameRecord> sought;
};

Generated Generate(unsigned seed, bool odd, bool end_mark) {
  std::mt19937 random(seed);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::vector<std::string> values = {"Ann",
                                           "Bo Lee",
                                           "M\x81ller J\x82r\x94me",
                                           "",
                                           "Smith, John",
                                           "12 Main St",
                                           "ANN",
                                           "Ann ",
                                           "x",
                                           "\x8e"
                                           "rnst"};
  // How a field may be written: the shapes the prefilter proves, then those it leaves to the
  // reader.
  const auto field = [&](const std::string& v) -> std::string {
    const std::size_t shape = odd ? pick(9) : pick(5);
    switch (shape) {
      case 0:
        return v.find(',') == std::string::npos ? v : "\"" + v + "\"";
      case 1:
        return "\"" + v + "\"";
      case 2:
        return "  " + v + "  ";
      case 3:
        return "\t" + v;
      case 4:
        return "";
      case 5:
        return "  \"" + v + "\"";
      case 6:
        return "\"" + v + "\"x";
      case 7:
        return v.substr(0, 1) + "\0"s + v.substr(std::min<std::size_t>(1, v.size()));
      default:
        return "\"" + v + "\r\n" + v + "\"";
    }
  };
  const std::vector<std::string> ends = {"\r\n", "\r", "\n", "\n\r", "\r\r\n"};
  Generated g;
  for (int line = 0; line < 12000; ++line) {
    const std::size_t fields = odd && pick(10) == 0 ? 4 + 2 * pick(2) : 5;
    for (std::size_t f = 0; f < fields; ++f) {
      if (f > 0) g.bytes += ',';
      // Names from a few, so that many lines share a name with a record sought.
      g.bytes += field(f == 0 ? values[pick(4)] : values[pick(values.size())]);
    }
    g.bytes += odd && pick(20) == 0 ? ends[1 + pick(ends.size() - 1)] : ends[0];
    if (end_mark && line == 9000) g.bytes += "\x1a";
  }
  if (pick(2) == 0) g.bytes.resize(g.bytes.size() - 2);  // the last line open
  // Half the records sought are records of the file, half made from the values.
  std::vector<NameRecord> records;
  std::size_t at = 0;
  NamesStream stream([&](std::uint8_t* into, std::size_t n) {
    const std::size_t take = std::min(n, g.bytes.size() - at);
    std::memcpy(into, g.bytes.data() + at, take);
    at += take;
    return take;
  });
  StreamLine line;
  while (stream.Next(line)) {
    if (line.IsRecord()) records.push_back(line.Record());
  }
  for (int i = 0; i < 30; ++i) {
    g.sought.push_back(records[pick(records.size())]);
    g.sought.push_back(Record(values[pick(4)], values[pick(values.size())],
                              values[pick(values.size())], values[pick(values.size())],
                              values[pick(values.size())]));
  }
  return g;
}

struct GeneratedCase {
  const char* name;
  bool odd;       // lines the prefilter cannot prove among the records
  bool end_mark;  // a 1Ah three quarters in
  ParallelPlan plan;
};

void PrintTo(const GeneratedCase& c, std::ostream* os) {
  *os << c.name;
}

class FindRecordsAsTheLineByLineCheck : public ::testing::TestWithParam<GeneratedCase> {
 protected:
  void SetUp() override { saved_ = CurrentParallelPlan(); }
  void TearDown() override { CurrentParallelPlan() = saved_; }
  ParallelPlan saved_;
};

// The same lines found, numbered the same, and the same facts of the file, on files of about
// 400 KiB: on one thread across the blocks of the reads, and in regions read on threads.
TEST_P(FindRecordsAsTheLineByLineCheck, FindsTheSameLines) {
  const GeneratedCase& c = GetParam();
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Generated g = Generate(seed, c.odd, c.end_mark);
    const FoundRecords expected = FindLineByLine(g.bytes, g.sought);
    ASSERT_GT(std::count_if(expected.first_lines.begin(), expected.first_lines.end(),
                            [](std::int64_t l) { return l != 0; }),
              10);
    CurrentParallelPlan() = c.plan;
    ExpectSame(Find(g.bytes, g.sought), expected);
    CurrentParallelPlan() = saved_;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, FindRecordsAsTheLineByLineCheck,
    ::testing::Values(GeneratedCase{"records_one_thread", false, false, {1}},
                      GeneratedCase{"records_threads", false, false, {5, 4096, 8192, 1024}},
                      GeneratedCase{"odd_lines_one_thread", true, false, {1}},
                      GeneratedCase{"odd_lines_threads", true, false, {5, 4096, 8192, 1024}},
                      GeneratedCase{"end_mark_one_thread", true, true, {1}},
                      GeneratedCase{"end_mark_threads", true, true, {7, 4096, 8192, 1024}}),
    [](const ::testing::TestParamInfo<GeneratedCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace tavex
