// The line count's proof of plain records against the plain reader: every record it proves
// must be one that ReadFields reads as one record up to its CR LF, from the start on; the
// count it makes meanwhile must be the count without the proof; and it must come up to the
// first line the prefilter's rules refuse, short of it by at most a run or two. On one thread
// and in regions cut where the count cuts them, with an odd line before, after or across a cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "console/base/fatal.h"
#include "console/files/data_files.h"
#include "console/files/data_reader.h"
#include "console/files/parallel_prefilter.h"
#include "console/files/scan_kernels.h"

namespace tavex {
namespace {

using namespace std::string_literals;

constexpr std::size_t kRun = LineRuns::kBytes;

// Records as names.dat holds them (a quoted field around a comma now and then, empty fields),
// `bytes` long exactly: the last one's first field takes up what is left.
std::string PlainRecords(std::size_t bytes, int first = 1) {
  std::string out;
  for (int i = first;; ++i) {
    const std::string n = std::to_string(i);
    std::string line = (i % 7 == 0 ? "\"Smith, Ann " + n + "\"" : "Ann " + n + " Smith") + "," +
                       std::to_string(i % 900) + " Oak Street," + (i % 2 == 0 ? "" : "Apt 4") +
                       "," + (i % 3 == 0 ? "\"Salem, OR 9" + n + "\"" : "Salem OR 9" + n) +
                       ",USA\r\n";
    if (out.size() + line.size() + 40 > bytes) {
      // The last one, of what is left (at least 10 bytes).
      const std::size_t left = bytes - out.size();
      out += std::string(left - 10, 'x') + ",a,b,c,d\r\n";
      return out;
    }
    out += line;
  }
}

// The plain reader's verdict: where each of the records from the start ends that ReadFields
// reads as the whole of one line ending in CR LF, up to the first that is not.
std::vector<std::uint64_t> OneLineRecords(const std::string& bytes) {
  const std::string buffer = bytes + std::string(kScanSlack, '\0');
  const auto* p = reinterpret_cast<const std::uint8_t*>(buffer.data());
  DataReader lines(p, bytes.size(), kScanSlack, kMaxTextLength);
  DataReader fields(p, bytes.size(), kScanSlack, kMaxTextLength);
  std::vector<std::uint64_t> ends;
  while (lines.ReadLine(nullptr)) {
    const std::uint64_t end = lines.position();
    if (end < 2 || bytes.compare(end - 2, 2, "\r\n") != 0) break;
    Text f[5];
    if (CatchFatalError([&] { fields.ReadFields({&f[0], &f[1], &f[2], &f[3], &f[4]}); })) break;
    if (fields.position() != end) break;
    ends.push_back(end);
  }
  return ends;
}

// The count and its proof, through the reader of a file in blocks of `block`.
struct Counted {
  std::optional<std::int64_t> lines;  // none when the count failed
  LinesProven proven;
};

Counted Count(const std::string& bytes, std::size_t block, bool prove) {
  Counted out;
  auto source = MemorySource(bytes);
  DataReader reader(*source, block, kMaxTextLength);
  if (!CatchFatalError([&] { out.lines = reader.SkipLines(prove ? &out.proven : nullptr); })) {
    return out;
  }
  out.lines.reset();
  return out;
}

enum class Where { kFirst, kMiddle, kLast, kBeforeCut, kAfterCut };

struct OddCase {
  const char* name;
  std::string odd;  // a line the proof must stop at; empty for none
  Where where;
};

void PrintTo(const OddCase& c, std::ostream* os) {
  *os << c.name;
}

// Records around the odd line; with `at_cut`, the two regions' cut (the first CR LF past the
// middle) comes right after the odd line (kBeforeCut) or right before it (kAfterCut).
struct Planted {
  std::string bytes;
  std::size_t odd_at;  // where the odd line begins
};

Planted Plant(const OddCase& c) {
  constexpr std::size_t kSide = 48 * 1024 + 77;
  const std::string before = PlainRecords(kSide);
  switch (c.where) {
    case Where::kFirst:
      return {c.odd + PlainRecords(kSide), 0};
    case Where::kMiddle:
      // Away from the cut, which comes in the records after it.
      return {before + c.odd + PlainRecords(kSide + 9000, 9000), before.size()};
    case Where::kLast:
      return {before + c.odd, before.size()};
    case Where::kBeforeCut:
      // The middle falls inside the odd line.
      return {before + c.odd + PlainRecords(kSide, 9000), before.size()};
    case Where::kAfterCut: {
      // The middle falls on the LF of the line before the odd one.
      const std::string line = "Cut,a,b,c,d\r\n";
      const std::size_t after = before.size() + line.size() - c.odd.size() - 2;
      return {before + line + c.odd + PlainRecords(after, 9000), before.size() + line.size()};
    }
  }
  return {};
}

class CountProof : public ::testing::TestWithParam<OddCase> {
 protected:
  void SetUp() override { saved_ = CurrentParallelPlan(); }
  void TearDown() override { CurrentParallelPlan() = saved_; }
  ParallelPlan saved_;
};

TEST_P(CountProof, ProvesWhatThePlainReaderReadsAsRecords) {
  const OddCase& c = GetParam();
  const Planted planted = Plant(c);
  const std::string& bytes = planted.bytes;
  const std::vector<std::uint64_t> ends = OneLineRecords(bytes);
  if (c.where == Where::kBeforeCut || c.where == Where::kAfterCut) {
    // The fixture puts the cut where it says.
    auto source = MemorySource(bytes);
    const std::vector<std::uint64_t> cuts = LineRegionStarts(*source, 0, bytes.size(), 2);
    ASSERT_EQ(cuts.size(), 2u);
    if (c.where == Where::kAfterCut) {
      ASSERT_EQ(cuts[1], planted.odd_at);
    } else {
      // Right after it, or after the next line where it holds no CR LF of its own.
      ASSERT_GT(cuts[1], planted.odd_at);
      ASSERT_LE(cuts[1], planted.odd_at + c.odd.size() + 128);
    }
  }
  struct Way {
    const char* what;
    ParallelPlan plan;
    std::size_t block;
  };
  const Way ways[] = {
      {"one thread, blocks of a run", {1}, kRun},
      {"one thread, 64 KiB blocks", {1}, kFileBlockSize},
      {"one thread, blocks that end mid-run", {1}, 3 * kRun + 100},
      {"two regions", {2, 4 * kRun, 0, 0}, kFileBlockSize},
      {"five regions, pieces of a run", {5, kRun, 0, 0}, kFileBlockSize},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    CurrentParallelPlan() = way.plan;
    const Counted plain = Count(bytes, way.block, false);
    const Counted proving = Count(bytes, way.block, true);
    EXPECT_EQ(proving.lines, plain.lines);
    if (!plain.lines) continue;  // no count, no proof taken
    const LinesProven& proven = proving.proven;
    // Every record proven is one the plain reader reads so, and the proof ends with the last.
    ASSERT_LE(static_cast<std::size_t>(proven.records), ends.size());
    EXPECT_EQ(proven.end, proven.records == 0 ? 0 : ends[proven.records - 1]);
    // Never at or past the odd line, and all the way up to it (or to the end) but for a run
    // or two where the kernel's runs end.
    const std::size_t stop = c.odd.empty() ? bytes.size() : planted.odd_at;
    EXPECT_LE(proven.end, stop);
    if (way.block % kRun == 0 && way.plan.piece % kRun == 0) {
      std::uint64_t least = stop > 2 * kRun ? stop - 2 * kRun : 0;
      if (way.plan.threads > 1 && c.odd.find('\x1a') != std::string::npos) {
        // A 1Ah ends its region's count early, and the count's join with it.
        auto source = MemorySource(bytes);
        std::uint64_t region = 0;
        for (const std::uint64_t cut :
             LineRegionStarts(*source, 0, bytes.size(), way.plan.threads)) {
          if (cut <= stop) region = cut;
        }
        least = std::min(least, region);
      }
      EXPECT_GE(proven.end, least);
    }
  }
}

std::vector<OddCase> Cases() {
  const OddCase odd[] = {
      {"ShortRecord", "Short,a,b,c\r\n", {}},
      {"ExtraComma", "Six,a,b,c,d,e\r\n", {}},
      {"EmptyLine", "\r\n", {}},
      {"QuoteMidField", "Mid\"dle,a,b,c,d\r\n", {}},
      {"TextAfterClosingQuote", "\"Q\"x,a,b,c,d\r\n", {}},
      {"DoubledQuotes", "\"a\"\"b\",c,d,e,f\r\n", {}},
      {"BlankBeforeQuote", "a, \"b\",c,d,e\r\n", {}},
      {"LineEndInsideQuotes", "\"Two\r\nlines\",a,b,c,d\r\n", {}},
      {"QuotesOpenOverTheLineEnd", "a,b,c,d,\"e\r\nf\"\r\n", {}},
      {"CommaInsideQuotesMissingOne", "\"a, b\",c,d,e\r\n", {}},
      {"CtrlZ", "Stop,a,b\x1a,c,d\r\n", {}},
      {"Nul", "Nul,a\0b,c,d,e\r\n"s, {}},
      {"NulInTheLineEnd", "Nul,a,b,c,d\r\0\n"s, {}},
      {"LoneCr", "Cr,a\rb,c,d,e\r\n", {}},
      {"LoneLf", "Lf,a\nb,c,d,e\r\n", {}},
      {"LfLineEnd", "Lf,a,b,c,d\nNext,a,b,c,d\r\n", {}},
      {"CrLineEnd", "Cr,a,b,c,d\rNext,a,b,c,d\r\n", {}},
      {"LfAfterALineEnd", "\nLf,a,b,c,d\r\n", {}},
  };
  std::vector<OddCase> cases;
  for (const Where where :
       {Where::kFirst, Where::kMiddle, Where::kLast, Where::kBeforeCut, Where::kAfterCut}) {
    for (OddCase c : odd) {
      c.where = where;
      cases.push_back(c);
    }
  }
  // No odd line; one without its line end at the end of the file, whole or short.
  cases.push_back({"AllPlain", "", Where::kMiddle});
  cases.push_back({"OpenLastLine", "Open,a,b,c,d", Where::kLast});
  cases.push_back({"OpenShortLastLine", "Open,a,b", Where::kLast});
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<OddCase>& info) {
  static const char* const kWhere[] = {"First", "Middle", "Last", "BeforeCut", "AfterCut"};
  return std::string(info.param.name) + "_" + kWhere[static_cast<int>(info.param.where)];
}

INSTANTIATE_TEST_SUITE_P(Files, CountProof, ::testing::ValuesIn(Cases()), CaseName);

// The kernel's runs seen directly: a proof stops before the run that holds an odd byte, and
// counts the line ends before it; what it cannot prove it leaves to the count.
TEST(CountProofRuns, StopBeforeTheRunTheyCannotProve) {
  const std::string records = PlainRecords(4 * kRun + 3000);
  std::string buffer = records + std::string(kScanSlack, '\0');
  const auto* p = reinterpret_cast<const std::uint8_t*>(buffer.data());
  RecordRunProof whole;
  const LineRuns all = ScanLineRuns(p, 4, false, whole);
  EXPECT_TRUE(whole.going);
  EXPECT_EQ(all.plain, 4u);
  EXPECT_EQ(all.crs, ScanLineRuns(p, 4, false).crs);
  const std::size_t last_lf = records.rfind('\n', 4 * kRun - 1) + 1;
  EXPECT_EQ(whole.end, last_lf);
  EXPECT_EQ(whole.lines, static_cast<std::uint64_t>(
                             std::count(records.begin(), records.begin() + last_lf, '\n')));
  // A quote mid-field in the third run.
  const std::size_t at = records.find(" Oak", 2 * kRun + 100);
  buffer[at] = '"';
  RecordRunProof cut;
  const LineRuns before = ScanLineRuns(p, 4, false, cut);
  EXPECT_FALSE(cut.going);
  EXPECT_EQ(before.plain, 2u);
  EXPECT_EQ(cut.end, records.rfind('\n', 2 * kRun - 1) + 1);
  // A proof that has stopped counts as ScanLineRuns does.
  const LineRuns after = ScanLineRuns(p, 4, false, cut);
  EXPECT_EQ(after.plain, 4u);
  EXPECT_EQ(cut.lines, 0u);
}

// The last bytes, fewer than a run: its whole lines, whatever the open one after them ends
// with, and then the proof is over.
TEST(CountProofRuns, ProveTheTailUpToItsLastLineEnd) {
  const std::string line = "a,b,c,d,e\r\n";
  for (const std::string& open : {"f,g,h,i,j\r"s, "f,g,h,i,\"j\""s, "f,g,\"h"s, ""s}) {
    SCOPED_TRACE(open);
    const std::string bytes = line + line + open;
    const std::string buffer = bytes + std::string(kScanSlack, '\n');
    RecordRunProof proof;
    ProveRecordTail(reinterpret_cast<const std::uint8_t*>(buffer.data()), bytes.size(), false,
                    proof);
    EXPECT_FALSE(proof.going);
    EXPECT_EQ(proof.lines, 2u);
    EXPECT_EQ(proof.end, 2 * line.size());
  }
}

}  // namespace
}  // namespace tavex
