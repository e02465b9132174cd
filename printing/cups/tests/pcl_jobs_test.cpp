#include "printing/cups/pcl_jobs.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tavex {
namespace {

// An envelope job as the envelope printing sends it.
const std::string kEnvelope =
    "\x1b(s1P\r\n\x1b(s4101T\r\n\x1b&l1O\r\n\r\n\r\n\x1b&a 40 L\r\n"
    "Ms A. Jones\r\n12 High St\r\nUpton\r\nKent\r\nCT1 2AB\r\n\x1b&l0H\r\n\x1b"
    "E\r\n";

TEST(PclJobSplitterTest, AJobEndsWithTheLineOfItsReset) {
  PclJobSplitter splitter;
  EXPECT_EQ(splitter.Add(kEnvelope + kEnvelope), (std::vector<std::string>{kEnvelope, kEnvelope}));
  EXPECT_EQ(splitter.TakeRest(), "");
}

TEST(PclJobSplitterTest, PiecesOfAnyLengthGiveTheSameJobs) {
  for (std::size_t size : {1, 2, 3, 7}) {
    PclJobSplitter splitter;
    std::vector<std::string> jobs;
    const std::string both = kEnvelope + kEnvelope;
    for (std::size_t i = 0; i < both.size(); i += size) {
      for (std::string& job : splitter.Add(both.substr(i, size))) jobs.push_back(job);
    }
    EXPECT_EQ(jobs, (std::vector<std::string>{kEnvelope, kEnvelope})) << size;
  }
}

struct SplitCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> jobs;
  std::string rest;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.what;
}

class PclJobSplitterCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(PclJobSplitterCases, Splits) {
  const SplitCase& c = GetParam();
  PclJobSplitter splitter;
  EXPECT_EQ(splitter.Add(c.bytes), c.jobs) << c.what;
  EXPECT_EQ(splitter.TakeRest(), c.rest) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, PclJobSplitterCases,
    ::testing::Values(SplitCase{"a leading reset opens the job",
                                "\x1b"
                                "EHi\r\n\x1b"
                                "E\r\n",
                                {"\x1b"
                                 "EHi\r\n\x1b"
                                 "E\r\n"},
                                ""},
                      SplitCase{"the next job starts on the reset's line",
                                "A\x1b"
                                "EB\r\n",
                                {"A\x1b"
                                 "E"},
                                "B\r\n"},
                      SplitCase{"a reset ends a job without a line end at the close",
                                "A\x1b"
                                "E",
                                {},
                                "A\x1b"
                                "E"},
                      SplitCase{"no reset: the close ends it", "Hi\r\n", {}, "Hi\r\n"},
                      SplitCase{"line ends alone would print a blank sheet",
                                "\r\n\r\n\x1b"
                                "E\r\n",
                                {},
                                ""},
                      SplitCase{"ESC ESC E: the second ESC is the reset",
                                "\x1b\x1b"
                                "E\r\n",
                                {"\x1b\x1b"
                                 "E\r\n"},
                                ""},
                      SplitCase{"a lone ESC is kept", "\x1b", {}, "\x1b"},
                      SplitCase{"a reset inside a command's data ends nothing",
                                "\x1b*b2W\x1b"
                                "EA\r\n",
                                {},
                                "\x1b*b2W\x1b"
                                "EA\r\n"}));

struct TitleCase {
  const char* what;
  std::string job;
  std::string title;
};

void PrintTo(const TitleCase& c, std::ostream* os) {
  *os << c.what;
}

class JobTitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(JobTitleTest, Names) {
  const TitleCase& c = GetParam();
  EXPECT_EQ(JobTitle(c.job), c.title) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, JobTitleTest,
    ::testing::Values(
        TitleCase{"the envelope's record", kEnvelope, "Ms A. Jones"},
        TitleCase{"an empty name gives the next line", "\x1b&a 40 L\r\n   \r\n12 High St\r\n",
                  "12 High St"},
        TitleCase{"blanks trimmed", "\x1b&l1O  JOHN SMITH  \r\n", "JOHN SMITH"},
        TitleCase{"a combined command", "\x1b(s1p12v4101T\r\nAnn\r\n", "Ann"},
        TitleCase{"a command's data is not text", "\x1b*b3WABC\x1b&p2XDEFG\r\n", "FG"},
        TitleCase{"code page 437 in UTF-8", "Jos\x82 M\x81ller\r\n", "José Müller"},
        TitleCase{"control bytes dropped",
                  "A\x07"
                  "B\tC\r\n",
                  "ABC"},
        TitleCase{"nothing printed",
                  "\x1b&l0H\r\n\x1b"
                  "E\r\n",
                  "envelope"},
        TitleCase{"a cut-off command", "\x1b(s12", "envelope"},
        TitleCase{"a long name is cut to 255 bytes", std::string(300, 'x'), std::string(255, 'x')},
        TitleCase{"never inside a character", std::string(254, 'x') + "\x82",
                  std::string(254, 'x')}));

}  // namespace
}  // namespace tavex
