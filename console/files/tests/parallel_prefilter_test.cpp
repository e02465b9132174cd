// The prefilter on threads against the same proof on one: regions joined at their CR LF edges
// must prove exactly the run one thread proves, and a search that hands its long runs to the
// threads must read exactly what the plain reader reads.
#include "console/files/parallel_prefilter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>

#include "console/base/fatal.h"
#include "console/files/data_files.h"
#include "console/files/data_reader.h"
#include "console/files/record_prefilter.h"
#include "console/testing/record_search.h"

namespace tavex {
namespace {

using namespace std::string_literals;

// Records like the file's, and now and then one that holds the text or that the prover stops
// at (a quote opening mid-field, four fields, an LF without its CR).
std::string Lines(std::mt19937& random, std::size_t bytes, int odd_every) {
  static const char* const kOdd[] = {"Jo\"hn,b,c,d,e\r\n", "Smith,b,c,d\r\n", "a,b,c,d,e\nf\r\n",
                                     "QQXQJZ Smith,b,c,d,e\r\n", "\"Sm\"ith,b,c,d,e\r\n"};
  std::string out;
  for (int i = 1; out.size() < bytes; ++i) {
    if (odd_every > 0 && static_cast<int>(random() % odd_every) == 0) {
      out += kOdd[random() % std::size(kOdd)];
      continue;
    }
    const std::string n = std::to_string(i);
    auto add = [&out](const auto&... parts) { (out.append(parts), ...); };
    if (i % 7 == 0) {
      add("\"Smith, Margaret ", n, "\"");
    } else {
      add("Margaret ", n, " Smith");
    }
    add(",", std::to_string(i % 900), " Oak Street,Apt 4,");
    if (i % 3 == 0) {
      add("\"Salem, OR 1", n, "\"");
    } else {
      add("Salem OR 1", n);
    }
    add(",USA\r\n");
  }
  return out;
}

class ParallelPrefilter : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = CurrentParallelPlan(); }
  void TearDown() override { CurrentParallelPlan() = saved_; }
  ParallelPlan saved_;
};

ProvenRun OneThread(const std::string& bytes, std::int64_t limit, const RecordQuery& query) {
  std::string buffer = bytes + std::string(kScanSlack, '\0');
  const auto* p = reinterpret_cast<const std::uint8_t*>(buffer.data());
  return ProveUnmatchedRecords(p, p + bytes.size(), limit, query);
}

// The run the threads prove is the one thread's, or a shorter run of whole records of it
// (where a region could not be joined, or up to the piece before the limit); with plain
// records all through, all of it but for that piece.
TEST_F(ParallelPrefilter, ProvesWhatOneThreadProves) {
  std::mt19937 random(5);
  const RecordQuery query{0, "QQXQJZ"};
  for (int file = 0; file < 60; ++file) {
    const int odd_every = file % 3 == 0 ? 0 : 50 + static_cast<int>(random() % 2000);
    const std::string bytes = Lines(random, 20000 + random() % 80000, odd_every);
    CurrentParallelPlan() = {2 + static_cast<unsigned>(random() % 7),
                             64 + static_cast<std::size_t>(random() % 6000), 0, 0};
    auto source = MemorySource(bytes);
    const std::int64_t all = OneThread(bytes, INT64_MAX, query).records;
    for (const std::int64_t limit : {INT64_MAX, all / 2 + 1, all - 1, std::int64_t{1}}) {
      if (limit <= 0) continue;
      const ProvenRun one = OneThread(bytes, limit, query);
      const ParallelRun many = ProveUnmatchedInParallel(*source, 0, limit, query);
      SCOPED_TRACE(::testing::Message() << "file " << file << ", limit " << limit << ", "
                                        << CurrentParallelPlan().threads << " threads, pieces of "
                                        << CurrentParallelPlan().piece);
      ASSERT_LE(many.records, one.records);
      if (many.records > 0) {
        EXPECT_EQ(many.end, OneThread(bytes, many.records, query).bytes);
      }
      if (odd_every == 0) {
        // Short of a limit by at most one piece, which the reader then proves on its own.
        EXPECT_LT(one.bytes - many.end, CurrentParallelPlan().piece);
        if (limit == INT64_MAX) {
          EXPECT_EQ(many.end, one.bytes);
        }
      }
    }
  }
}

// From the middle of the bytes, and not at all where there is too little or one processor.
TEST_F(ParallelPrefilter, StartsWhereItIsToldAndOnlyWhereItPays) {
  std::mt19937 random(9);
  const std::string head = "Smith,b,c,d,e\r\nJones,b,c,d,e\r\n";
  const std::string bytes = head + Lines(random, 50000, 0);
  auto source = MemorySource(bytes);
  const RecordQuery query{0, "QQXQJZ"};
  CurrentParallelPlan() = {4, 1000, 0, 0};
  const ParallelRun run = ProveUnmatchedInParallel(*source, head.size(), INT64_MAX, query);
  EXPECT_EQ(run.end, bytes.size());
  EXPECT_EQ(run.records, OneThread(bytes, INT64_MAX, query).records - 2);

  CurrentParallelPlan() = {1, 1000, 0, 0};
  EXPECT_EQ(ProveUnmatchedInParallel(*source, 0, INT64_MAX, query).records, 0);
  CurrentParallelPlan() = {4, 1000, bytes.size() + 1, 0};
  EXPECT_EQ(ProveUnmatchedInParallel(*source, 0, INT64_MAX, query).records, 0);
}

// A source whose reads fail from some offset on: the threads prove nothing past it.
class FailingSource : public ByteSource {
 public:
  FailingSource(std::string bytes, std::uint64_t fails_at)
      : bytes_(std::move(bytes)), fails_at_(fails_at) {}
  std::size_t Read(std::uint8_t*, std::size_t) override { return 0; }
  bool ReadsAt() const override { return true; }
  long ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t n) override {
    if (offset + n > fails_at_) return -1;
    std::memcpy(into, bytes_.data() + offset, n);
    return static_cast<long>(n);
  }
  std::uint64_t SizeNow() override { return bytes_.size(); }

 private:
  std::string bytes_;
  std::uint64_t fails_at_;
};

TEST_F(ParallelPrefilter, StopsBeforeAReadThatFails) {
  std::mt19937 random(3);
  const std::string bytes = Lines(random, 60000, 0);
  CurrentParallelPlan() = {3, 700, 0, 0};
  FailingSource source(bytes, 30000);
  const ParallelRun run = ProveUnmatchedInParallel(source, 0, INT64_MAX, {0, "QQXQJZ"});
  EXPECT_LE(run.end, 30000u);
  EXPECT_EQ(run.end, OneThread(bytes, run.records, {0, "QQXQJZ"}).bytes);
}

// Whole searches as TAVFIND runs them, with the threads taking over every long run: the same
// records found, the same last record, the same error at the same record.
TEST_F(ParallelPrefilter, SearchesAgreeWithThePlainReader) {
  std::mt19937 random(17);
  const char* const kTexts[] = {"QQXQJZ", "SMITH", "STREET", "1"};
  for (int file = 0; file < 24; ++file) {
    const std::string bytes =
        Lines(random, 10000 + random() % 40000, file % 4 == 0 ? 0 : 30 + random() % 500) +
        (file % 5 == 0 ? "tail,without,its\x1A,line end"s : ""s);
    CurrentParallelPlan() = {2 + static_cast<unsigned>(random() % 5),
                             64 + static_cast<std::size_t>(random() % 3000), 0,
                             static_cast<std::size_t>(random() % 2000)};
    const std::int64_t records = testing::CountRecords(bytes);
    for (const char* text : kTexts) {
      for (const int field : {0, 3}) {
        for (const std::size_t block : {std::size_t{64 * 1024}, std::size_t{300}}) {
          const auto plain = testing::SearchRecords(bytes, records, field, text, block, false);
          const auto fast = testing::SearchRecords(bytes, records, field, text, block, true);
          ASSERT_EQ(fast, plain) << "file " << file << ", field " << field << ", text " << text
                                 << ", blocks of " << block;
        }
      }
    }
  }
}

// The start-up count on the threads against the count on one, which the plain line loop
// checks elsewhere: the same lines, or the same error, whatever odd bytes stand at or near the
// regions' edges (an LF before a CR LF keeps that CR in its line, so no region may start
// after it).
struct Count {
  std::int64_t lines = 0;
  int error = 0;
  bool operator==(const Count&) const = default;
  friend void PrintTo(const Count& c, std::ostream* os) {
    *os << c.lines << " lines, error " << c.error;
  }
};

Count CountLines(const std::string& bytes, std::size_t block) {
  Count out;
  OpenInputSource(MemorySource(bytes), 1, block);
  try {
    out.lines = SkipFileLines(1);
  } catch (const ProgramEnd& end) {
    out.error = end.code;
  }
  CloseFile(1);
  return out;
}

TEST_F(ParallelPrefilter, CountsWhatOneThreadCounts) {
  std::mt19937 random(23);
  const std::string odd[] = {
      "\n\r\n",   "\r\r\n", "\n", "\r", "\0\r\n"s, "\x1A", std::string(kMaxTextLength + 1, 'x'),
      "\n\0\r\n"s};
  for (int file = 0; file < 80; ++file) {
    std::string bytes = Lines(random, 20000 + random() % 30000, 0);
    for (int k = static_cast<int>(random() % 4); k > 0; --k) {
      bytes.insert(random() % bytes.size(), odd[random() % std::size(odd)]);
    }
    if (file % 3 == 0) bytes += "a last line without its line end";
    const unsigned threads = 2 + static_cast<unsigned>(random() % 6);
    const std::size_t piece = 64 + random() % 4000;
    for (const std::size_t block : {std::size_t{64 * 1024}, std::size_t{300}}) {
      CurrentParallelPlan() = {1, piece, 0, 0};
      const Count one = CountLines(bytes, block);
      CurrentParallelPlan() = {threads, piece, 0, 0};
      const Count many = CountLines(bytes, block);
      ASSERT_EQ(many, one) << "file " << file << ", " << threads << " threads, pieces of " << piece
                           << ", blocks of " << block;
    }
  }
}

// An LF, then a CR LF right at the edge of two regions: that CR stays in its line, so the edge
// moves on to the next line end.
TEST_F(ParallelPrefilter, CountsNoRegionFromACrKeptInItsLine) {
  std::mt19937 random(29);
  const std::string left = Lines(random, 6000, 0);
  const std::string middle = "ab\n\r\nmore,b,c,d,e\r\n";
  std::string right = Lines(random, left.size() - 300, 0);
  // Two regions, the second one's nominal start at the LF before the CR LF.
  const std::size_t total = 2 * (left.size() + 2);
  right += "r,b,c,d," + std::string(total - left.size() - middle.size() - right.size() - 10, 'e') +
           "\r\n";
  const std::string bytes = left + middle + right;
  ASSERT_EQ(bytes.size(), total);
  CurrentParallelPlan() = {1, 1000, 0, 0};
  const Count one = CountLines(bytes, 64 * 1024);
  CurrentParallelPlan() = {2, 1000, 0, 0};
  EXPECT_EQ(CountLines(bytes, 64 * 1024), one);
}

}  // namespace
}  // namespace tavex
