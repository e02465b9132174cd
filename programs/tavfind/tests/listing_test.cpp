#include "programs/tavfind/listing.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "console/files/data_files.h"
#include "console/files/parallel_prefilter.h"
#include "console/testing/golden_screen.h"
#include "programs/tavfind/names_file.h"
#include "search_fixture.h"

namespace tavex::testing {
namespace {

using namespace std::chrono_literals;

class ListingTest : public SearchTest {
 protected:
  // Records 1..count with fields N<n>, A<n>, B<n>, C<n>, D<n>.
  void WriteNumberedNames(int count) {
    std::vector<std::string> lines;
    for (int n = 1; n <= count; ++n) {
      const auto s = std::to_string(n);
      lines.push_back("N" + s + ",A" + s + ",B" + s + ",C" + s + ",D" + s);
    }
    WriteNames(Lines(lines));
  }
  std::optional<ProgramEnd> List() {
    return Run([&] {
      CountRecords(session);
      OpenNamesFile();
      ShowFullListing(session);
      CloseNamesFile();
    });
  }
  // The 25 rows of the page that starts with record f, records above count being empty.
  static std::vector<std::string> Page(int f, int count) {
    auto field = [&](const char* prefix, int n) {
      return n <= count ? prefix + std::to_string(n) : std::string();
    };
    std::vector<std::string> rows(25);
    for (int block = 0; block < 3; ++block) {
      const int left = f + 2 * block;
      int k = 0;
      for (const char* prefix : {"N", "A", "B", "C", "D"}) {
        std::string row = field(prefix, left) + "   " + field(prefix, left + 1);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        rows[2 + 6 * block + k++] = row;
      }
    }
    rows[20] = "Press any key to continue...";
    return rows;
  }
  void ExpectScreen(const Screen& s, const std::vector<std::string>& rows) {
    for (int r = 1; r <= Screen::kRows; ++r)
      EXPECT_EQ(TrimmedScreenRow(s, r), rows[r - 1]) << "row " << r;
  }
};

TEST_F(ListingTest, SixRecordsAPageTwoSideBySide) {
  for (const int count : {1, 6, 7, 12, 13}) {
    SCOPED_TRACE("records: " + std::to_string(count));
    terminal.waits.clear();
    WriteNumberedNames(count);
    const int pages = (count + 5) / 6;
    for (int p = 0; p < pages; ++p) terminal.Type(" ");
    EXPECT_FALSE(List());
    EXPECT_TRUE(terminal.keys.empty());
    ASSERT_EQ(terminal.waits.size(), static_cast<std::size_t>(pages));
    for (int p = 0; p < pages; ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      ExpectScreen(terminal.waits[p], Page(1 + 6 * p, count));
      EXPECT_EQ(terminal.waits[p].Row(), 22);
      EXPECT_EQ(terminal.waits[p].Column(), 1);
    }
    ExpectScreen(screen(), std::vector<std::string>(25));
  }
}

// The last page of seven records, in the colours the search pass sets: record 7 alone, its
// neighbour and the blocks below empty. tests/e2e shows the same file in a real terminal.
TEST_F(ListingTest, ALastPageWithOneRecordMatchesItsGoldenScreen) {
  std::vector<std::string> lines;
  for (int n = 1; n <= 7; ++n) {
    const auto i = std::to_string(n);
    lines.push_back("Name " + i + ",Street " + i + ",Town " + i + ",State " + i + ",Zip " + i);
  }
  WriteNames(Lines(lines));
  SetColors(15, 0);
  terminal.Type("  ");
  EXPECT_FALSE(List());
  ASSERT_EQ(terminal.waits.size(), 2u);
  EXPECT_TRUE(MatchesGoldenScreen(
      terminal.waits[1], "listing_page.screen",
      "TAVFIND's full listing, the second and last page of seven records \"Name n,Street n,Town "
      "n,\nState n,Zip n\", as it waits for a key; the unit and the end-to-end tests read it."));
}

TEST_F(ListingTest, EmptyNamesFileShowsNoPage) {
  WriteNames("");
  EXPECT_FALSE(List());
  EXPECT_TRUE(terminal.waits.empty());
  ExpectScreen(screen(), std::vector<std::string>(25));
}

TEST_F(ListingTest, EmptyNamesKeepTheThreeBlanks) {
  WriteNames(Lines({",a,b,c,d", "Bob,e,f,g,h", "Cy,i,j,k,l", ",m,n,o,p"}));
  terminal.Type(" ");
  List();
  ASSERT_EQ(terminal.waits.size(), 1u);
  EXPECT_EQ(TrimmedScreenRow(terminal.waits[0], 3), "   Bob");
  EXPECT_EQ(TrimmedScreenRow(terminal.waits[0], 9), "Cy");
  EXPECT_EQ(terminal.waits[0].At(9, 5).ch, ' ');
  EXPECT_EQ(TrimmedScreenRow(terminal.waits[0], 10), "i   m");
}

TEST_F(ListingTest, EveryRecordOfALargeFileIsListed) {
  constexpr int kCount = 257;
  WriteNumberedNames(kCount);
  for (int p = 0; p < 43; ++p) terminal.Type(" ");
  List();
  ASSERT_EQ(terminal.waits.size(), 43u);
  ExpectScreen(terminal.waits[41], Page(247, kCount));
  ExpectScreen(terminal.waits[42], Page(253, kCount));
}

// Bytes from a source that cannot go back, as from a FIFO.
class Unseekable : public ByteSource {
 public:
  explicit Unseekable(std::string bytes) : bytes_(MemorySource(std::move(bytes))) {}
  std::size_t Read(std::uint8_t* into, std::size_t n) override { return bytes_->Read(into, n); }

 private:
  std::unique_ptr<ByteSource> bytes_;
};

// A page's records are read again when it is shown: from where the page starts in the file,
// across the blocks of the reads, or kept from the first reading where the source cannot go
// back.
TEST_F(ListingTest, PagesReadAgainMatchTheFirstReading) {
  constexpr int kCount = 5000;  // about 150 KB: pages start in the middle of read blocks
  WriteNumberedNames(kCount);
  const int pages = (kCount + 5) / 6;
  const std::function<void()> opens[] = {
      [] { OpenNamesFile(); },
      [this] {
        OpenInputSource(std::make_unique<Unseekable>(ReadFile("names.dat")), kNamesFile, 3);
      },
  };
  for (std::size_t k = 0; k < std::size(opens); ++k) {
    SCOPED_TRACE(k == 0 ? "file" : "source that cannot go back");
    terminal.waits.clear();
    for (int p = 0; p < pages; ++p) terminal.Type(" ");
    EXPECT_FALSE(Run([&] {
      CountRecords(session);
      opens[k]();
      ShowFullListing(session);
      CloseNamesFile();
    }));
    ASSERT_EQ(terminal.waits.size(), static_cast<std::size_t>(pages));
    for (int p = 0; p < pages; ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      ExpectScreen(terminal.waits[p], Page(1 + 6 * p, kCount));
      if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(session.listing_tables.empty(), k == 0);
  }
}

TEST_F(ListingTest, SecondListingShowsTheSamePages) {
  WriteNumberedNames(7);
  terminal.Type("    ");
  List();
  List();
  ASSERT_EQ(terminal.waits.size(), 4u);
  ExpectScreen(terminal.waits[2], Page(1, 7));
  ExpectScreen(terminal.waits[3], Page(7, 7));
}

TEST_F(ListingTest, TooFewFieldsEndBeforeAnyPage) {
  WriteNames(Lines(std::vector<std::string>{"N1,A1,B1,C1,D1", ""}));
  const auto end = List();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->kind, ProgramEnd::Kind::kFatal);
  EXPECT_EQ(end->code, 62);
  EXPECT_TRUE(terminal.waits.empty());
}

TEST_F(ListingTest, LongLinesMoveTheRestOfThePageDown) {
  const std::string long_name(70, 'L');
  WriteNames(Lines({long_name + ",a,b,c,d", "Right Name Is Long,e,f,g,h"}));
  terminal.Type(" ");
  List();
  ASSERT_EQ(terminal.waits.size(), 1u);
  const Screen& page = terminal.waits[0];
  EXPECT_EQ(TrimmedScreenRow(page, 3), long_name);  // and the three blanks, to column 73
  EXPECT_EQ(TrimmedScreenRow(page, 4), "Right Name Is Long");
  EXPECT_EQ(TrimmedScreenRow(page, 5), "a   e");
  EXPECT_EQ(TrimmedScreenRow(page, 22), "Press any key to continue...");
}

// The listing passes proven lines without building their fields, and shows page one at once
// when the proof made while the menu waited holds; with any file it must show the pages, and
// stop with the fault before any page, exactly as a reading of every record by the plain
// reader does (a source that cannot go back, read three bytes at a time, keeps the records it
// reads).
struct ProofCase {
  const char* name;
  std::string names;
};

void PrintTo(const ProofCase& c, std::ostream* os) {
  *os << c.name;
}

std::string NumberedLines(int count, int odd_at, const std::string& odd) {
  std::string s;
  for (int n = 1; n <= count; ++n) {
    const auto i = std::to_string(n);
    s += n == odd_at ? odd : "Name " + i + ",\"" + i + " St, Apt 2\", Town ,ST,Z" + i + "\r\n";
  }
  return s;
}

// What a listing showed, and how it ended.
struct Outcome {
  std::vector<std::vector<std::string>> pages;
  std::optional<ProgramEnd> end;
};

void ExpectSameOutcome(const Outcome& proven, const Outcome& plain) {
  ASSERT_EQ(proven.end.has_value(), plain.end.has_value());
  if (plain.end) {
    EXPECT_EQ(proven.end->kind, plain.end->kind);
    EXPECT_EQ(proven.end->code, plain.end->code);
  }
  ASSERT_EQ(proven.pages.size(), plain.pages.size());
  for (std::size_t p = 0; p < plain.pages.size(); ++p) {
    ASSERT_EQ(proven.pages[p], plain.pages[p]) << "page " << p + 1;
  }
}

// A names.dat last changed an hour ago, as one is that the listing's proof may stand for.
void Settle(const std::string& path) {
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - 1h);
}

// The end of the program (here, of the session) stops the proof whether it goes or is held.
TEST_F(ListingTest, TheProofStopsWhereverItStands) {
  WriteNumberedNames(100000);
  Settle("names.dat");
  CountRecords(session);
  for (const bool held : {false, true}) {
    ListingProof proof;
    proof.Go(kNamesFileName, session.record_total);
    if (held) proof.Hold();
  }
}

// How the listing's proof stands when F comes; kCounted: done, from what the start-up count
// made ahead proved.
enum class Proof { kNone, kDone, kHeld, kGoing, kCounted };

class ListingOutcomeTest : public ListingTest {
 protected:
  // After the count, `before_f` runs with the names file open; the listing follows.
  Outcome ListWith(const std::function<void()>& open, const std::function<void()>& before_f) {
    CloseAllFiles();  // a fatal end leaves them open here
    session = FindSession{};
    terminal.waits.clear();
    for (int p = 0; p < 1000; ++p) terminal.Type(" ");
    Outcome out;
    std::optional<LinesCountedAhead> ahead;
    if (count_ahead_) {
      ahead.emplace(kNamesFileName);
      session.counted_ahead = &*ahead;
    }
    out.end = Run([&] {
      CountRecords(session);
      open();
      before_f();
      ShowFullListing(session);
      CloseNamesFile();
    });
    for (const Screen& s : terminal.waits) {
      std::vector<std::string> rows;
      for (int r = 1; r <= Screen::kRows; ++r) rows.push_back(TrimmedScreenRow(s, r));
      out.pages.push_back(rows);
    }
    counted_proof_ = session.count_proof.has_value();
    session.counted_ahead = nullptr;
    return out;
  }
  Outcome ListPlain(const std::string& names) {
    return ListWith(
        [names] { OpenInputSource(std::make_unique<Unseekable>(names), kNamesFile, 3); }, [] {});
  }
  // The listing of names.dat, the proof standing as `proof` at F; *holds, where given, says
  // whether the finished proof held.
  Outcome ListProven(Proof proof, std::optional<bool>* holds = nullptr) {
    count_ahead_ = proof == Proof::kCounted;
    return ListWith([] { OpenNamesFile(); },
                    [&] {
                      if (proof == Proof::kNone) return;
                      session.listing_proof.Go(kNamesFileName, session.record_total,
                                               session.count_proof);
                      if (proof == Proof::kHeld) session.listing_proof.Hold();
                      if (proof == Proof::kDone || proof == Proof::kCounted) {
                        const bool held = session.listing_proof.HoldsFor(kNamesFile);
                        if (holds != nullptr) *holds = held;
                      }
                    });
  }

  bool count_ahead_ = false;    // the count is made ahead, as at start-up
  bool counted_proof_ = false;  // and handed a proof over
};

class ListingProofTest : public ListingOutcomeTest,
                         public ::testing::WithParamInterface<ProofCase> {};

TEST_P(ListingProofTest, ShowsWhatThePlainReaderReads) {
  WriteNames(GetParam().names);
  Settle("names.dat");
  const Outcome plain = ListPlain(ReadFile("names.dat"));
  // On one thread, and on threads that start after a few KiB and prove small pieces, with
  // the start-up count proving records too or not; with no proof, and with one that is done,
  // held or still going when F comes, or done from the count's.
  const ParallelPlan saved = CurrentParallelPlan();
  for (const ParallelPlan& plan :
       {saved, ParallelPlan{3, 4096, 8192, 1024}, ParallelPlan{3, 4096, 8192, 1024, 0}}) {
    for (const Proof proof :
         {Proof::kNone, Proof::kDone, Proof::kHeld, Proof::kGoing, Proof::kCounted}) {
      SCOPED_TRACE(std::string(plan.threads == 3 ? "threads" : "default plan") +
                   (plan.proven_with_count == 0 ? ", the count proves" : "") + ", proof " +
                   std::to_string(static_cast<int>(proof)));
      CurrentParallelPlan() = plan;
      std::optional<bool> holds;
      const Outcome proven = ListProven(proof, &holds);
      session = FindSession{};  // no proof goes on with the plan restored
      CurrentParallelPlan() = saved;
      EXPECT_TRUE(session.listing_tables.empty());
      ExpectSameOutcome(proven, plain);
      // The proof stands for the file exactly when the file reads without a fault.
      if ((proof == Proof::kDone || proof == Proof::kCounted) && holds) {
        EXPECT_EQ(*holds, !plain.end);
      }
      if (proof == Proof::kCounted && plan.proven_with_count == 0 &&
          std::string(GetParam().name) == "all_proven") {
        EXPECT_TRUE(counted_proof_);
      }
    }
  }
}

const std::string kLong(40000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Files, ListingProofTest,
    ::testing::Values(
        ProofCase{"all_proven", NumberedLines(40, 0, "")},
        ProofCase{"lf_only_line", NumberedLines(40, 9, "Lf,a,b,c,d\n")},
        ProofCase{"short_line_filled_from_the_next", NumberedLines(40, 9, "Short,a,b,c\r\n")},
        ProofCase{"six_fields_shift_the_rest", NumberedLines(40, 9, "Six,a,b,c,d,e\r\n")},
        ProofCase{"short_last_record", NumberedLines(40, 40, "Last,a,b\r\n")},
        ProofCase{"empty_last_line", NumberedLines(40, 0, "") + "\r\n"},
        ProofCase{"quote_mid_field", NumberedLines(40, 9, "Mid\"dle,a,b,c,d\r\n")},
        ProofCase{"text_after_closing_quote", NumberedLines(40, 9, "\"Q\"x,a,b,c,d\r\n")},
        ProofCase{"line_end_inside_quotes", NumberedLines(40, 9, "\"Two\r\nlines\",a,b,c,d\r\n")},
        ProofCase{"lone_cr", NumberedLines(40, 9, "Cr,a\rb,c,d,e\r\n")},
        ProofCase{"nul_in_a_field", NumberedLines(40, 9, std::string("Nul,a\0b,c,d,e\r\n", 16))},
        ProofCase{"end_of_data_byte", NumberedLines(40, 9, "Stop,a,b,c,d\r\n\x1a")},
        ProofCase{"field_over_the_limit", NumberedLines(40, 9, kLong + ",a,b,c,d\r\n")},
        ProofCase{"no_last_line_end", NumberedLines(40, 40, "End,a,b,c,d")},
        // Across the 64 KiB blocks of the reads, with a line that needs the reader in the middle.
        ProofCase{"many_blocks", NumberedLines(6000, 3001, "Short,a,b,c\r\n")},
        // Far down a file that the threads prove: each ends the listing before any page.
        ProofCase{"short_record_far_down", NumberedLines(6000, 5990, "Short,a,b,c\r\n")},
        ProofCase{"empty_line_far_down", NumberedLines(6000, 5990, "\r\n")},
        ProofCase{"end_of_data_byte_in_a_record_far_down",
                  NumberedLines(6000, 5990, "Stop,a,b\x1a,c,d\r\n")},
        ProofCase{"quoted_line_end_far_down",
                  NumberedLines(6000, 5990, "\"Two\r\nlines\",a,b,c,d\r\n")}),
    [](const ::testing::TestParamInfo<ProofCase>& info) { return std::string(info.param.name); });

// names.dat changed after start-up: F reads the file as it is then, with the count of
// start-up, whatever the proof made of the file that was there; here record 39 loses a field
// and the reading runs out before any page.
struct ChangeCase {
  const char* name;
  bool settled;  // the file proven was last changed an hour before
  void (*change)(const std::string& now);
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
  *os << c.name;
}

void Overwrite(const std::string& bytes) {
  std::fstream("names.dat", std::ios::in | std::ios::out | std::ios::binary) << bytes;
}

class ListingChangeTest : public ListingOutcomeTest,
                          public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ListingChangeTest, ReadsTheFileAsItIsAtF) {
  const ChangeCase& c = GetParam();
  const std::string before = NumberedLines(40, 0, "");
  std::string after = before;
  after.replace(after.find(",Z39"), 1, " ");  // the same size
  WriteNames(before);
  if (c.settled) Settle("names.dat");
  const Outcome plain = ListPlain(after);
  ASSERT_TRUE(plain.end);
  EXPECT_EQ(plain.end->code, 62);
  EXPECT_TRUE(plain.pages.empty());

  // With the proof made while the menu waits, and with the one the count made ahead.
  const ParallelPlan saved = CurrentParallelPlan();
  for (const bool counted : {false, true}) {
    SCOPED_TRACE(counted ? "proven by the count" : "proven after the count");
    WriteNames(before);
    if (c.settled) Settle("names.dat");
    if (counted) CurrentParallelPlan() = {3, 4096, 8192, 1024, 0};
    count_ahead_ = counted;
    std::optional<bool> held;
    const Outcome changed = ListWith(
        [] { OpenNamesFile(); },
        [&] {
          session.listing_proof.Go(kNamesFileName, session.record_total, session.count_proof);
          held = session.listing_proof.HoldsFor(kNamesFile);
          CloseNamesFile();
          c.change(after);
          OpenNamesFile();
        });
    CurrentParallelPlan() = saved;
    EXPECT_EQ(held, std::optional<bool>(c.settled));
    EXPECT_EQ(counted_proof_, counted);
    ExpectSameOutcome(changed, plain);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ListingChangeTest,
    ::testing::Values(
        ChangeCase{"replaced", true,
                   [](const std::string& now) {
                     std::ofstream("names.new", std::ios::binary) << now;
                     std::filesystem::rename("names.new", "names.dat");
                   }},
        // As `cp -p` or `rsync --inplace -t` leave it: the same file, size and time.
        ChangeCase{"rewritten_in_place_its_time_put_back", true,
                   [](const std::string& now) {
                     const auto time = std::filesystem::last_write_time("names.dat");
                     Overwrite(now);
                     std::filesystem::last_write_time("names.dat", time);
                   }},
        // Written again within the grain of the file's clock, which may keep every stamp.
        ChangeCase{"rewritten_in_place_just_after_it_was_written", false, &Overwrite}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavex::testing
