// Reading rules of the data files, each fixture read with tiny blocks as well, so that
// refills and giving back a byte land on block edges.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "console/base/fatal.h"
#include "console/files/data_files.h"
#include "console/files/scan_kernels.h"
#include "console/testing/fatal_code.h"
#include "console/testing/print_case.h"
#include "console/testing/temp_dir.h"

namespace tavex {
namespace {

// One operation on file 1 and what it must give.
struct Step {
  enum Kind { kEof, kLine, kText, kNumber } kind;
  std::string text;
  float number = 0;
  bool eof = false;
  int error = 0;  // the FatalError code the operation must raise instead
};

Step Eof(bool at_end) {
  return {Step::kEof, "", 0, at_end, 0};
}
Step Line(std::string text) {
  return {Step::kLine, std::move(text), 0, false, 0};
}
Step Field(std::string text) {
  return {Step::kText, std::move(text), 0, false, 0};
}
Step Number(float value) {
  return {Step::kNumber, "", value, false, 0};
}
Step Fails(Step::Kind kind, int code) {
  return {kind, "", 0, false, code};
}

struct Fixture {
  const char* name;
  std::string bytes;
  std::vector<Step> steps;
};

using namespace std::string_literals;
using testing::FatalCodeOf;
using testing::PrintTo;

const Fixture kFixtures[] = {
    {"EmptyFile",
     "",
     {Eof(true), Fails(Step::kLine, 62), Fails(Step::kText, 62), Fails(Step::kNumber, 62)}},
    {"LastLineWithoutLineEnd", "A,B", {Eof(false), Line("A,B"), Eof(true), Fails(Step::kLine, 62)}},
    {"CtrlZAfterLastLine", "L1\r\nL2\r\n\x1A", {Line("L1"), Line("L2"), Eof(true)}},
    {"CtrlZEndsTheData", "X\r\n\x1AY\r\n", {Line("X"), Eof(true), Fails(Step::kLine, 62)}},
    {"CtrlZFirst",
     "\x1A"
     "ABC",
     {Eof(true), Fails(Step::kText, 62)}},
    {"CtrlZInsideALine",
     "AB\x1A"
     "CD\r\n",
     {Line("AB"), Eof(true)}},
    {"EmptyLines", "\r\n\r\n", {Line(""), Eof(false), Line(""), Eof(true)}},
    {"LfStaysInLine", "A\nB\r\nC", {Line("A\nB"), Line("C"), Eof(true)}},
    {"CrAfterLfStaysInLine", "A\n\rB\rC", {Line("A\n\rB"), Line("C")}},
    {"OnlyOneLfBelongsToCr", "A\r\n\nB\r", {Line("A"), Line("\nB"), Eof(true)}},
    {"CrCr", "A\r\rB", {Line("A"), Line(""), Line("B")}},
    {"LfCrCr", "\n\r\rB", {Line("\n\r"), Line("B")}},
    {"BlanksKeptInLine", "  a b  \r\n", {Line("  a b  "), Eof(true)}},
    {"NulDroppedFromLine", "A\0B\r\0\n"s, {Line("AB"), Line("\n"), Eof(true)}},
    {"NulBetweenLfAndCr", "A\n\0\rB"s, {Line("A\n"), Line("B")}},
    {"OnlyNul", "\0"s, {Eof(false), Line(""), Eof(true)}},
    {"HighBytesPassUnchanged", "\x80\xC9\xFF\r\n", {Line("\x80\xC9\xFF")}},

    {"FiveTextFields",
     "\"Smith, J.\",  12 Main St ,,\"\",x",
     {Field("Smith, J."), Field("12 Main St"), Field(""), Field(""), Field("x"), Eof(true)}},
    {"QuotedFieldSpansLines", "\"A\r\nB\",C", {Field("A\r\nB"), Field("C")}},
    {"LfDroppedFromUnquoted", "AB\nCD,E", {Field("ABCD"), Field("E")}},
    {"LfCrDroppedFromUnquoted", "A\n\rB,C", {Field("AB"), Field("C")}},
    {"TextAfterClosingQuote", "\"AB\"CD", {Field("AB"), Field("CD")}},
    {"LineEndAfterClosingQuote", "\"A\"  \r\nB", {Field("A"), Field("B"), Eof(true)}},
    {"UnclosedQuote", "\"A,B", {Field("A,B"), Eof(true), Fails(Step::kText, 62)}},
    {"QuoteInsideUnquoted", "A\"B,C", {Field("A\"B"), Field("C")}},
    {"QuoteAfterTab", "\t\"Q R\" x,Y", {Field("Q R"), Field("Y")}},
    {"UnquotedLosesOuterBlanks", "   A  B   ,C  \r\n", {Field("A  B"), Field("C"), Eof(true)}},
    {"CommaBeforeLineEnd", "a,\r\nb", {Field("a"), Field(""), Field("b")}},
    {"NulDroppedFromFields", "A\0B,\"C\0D\""s, {Field("AB"), Field("CD")}},
    {"BlanksUpToTheEnd", "a,   ", {Field("a"), Fails(Step::kText, 62)}},
    {"PastTheLastField", "a,b\r\n", {Field("a"), Field("b"), Eof(true), Fails(Step::kText, 62)}},
    {"FieldsThenRestOfLine", "a,b,c\r\nd", {Field("a"), Line("b,c"), Line("d")}},

    {"NumbersSplitByBlanksAndComma", "  3  ,10\r\n", {Number(3), Number(10), Eof(true)}},
    {"NumbersSplitByBlank", "3 10", {Number(3), Number(10)}},
    {"NotANumber", "abc", {Number(0)}},
    {"Exponent", "1.5E2", {Number(150)}},
    {"Hex", "&H1F", {Number(31)}},
    {"JunkAfterNumberThenNextLine", "12cm\r\nx", {Number(12), Field("x")}},
    {"BlankThenLineEnd", "5  \r\n7", {Number(5), Number(7)}},
    {"BlankThenNextField", "3 x", {Number(3), Field("x")}},
    {"LfInsideNumber", "1\n2,3", {Number(12), Number(3)}},
    {"LfCrInsideNumber", "1\n\r2\r\n", {Number(12), Eof(true)}},
    {"QuoteInNumber", "\"5\",6", {Number(0), Number(6)}},
    {"EmptyNumberField", ",4", {Number(0), Number(4)}},
    {"NumberOverflow", "1E39,2", {Fails(Step::kNumber, 6)}},
    {"MixedItems", "\"Courier\", 12,  4\r\n", {Field("Courier"), Number(12), Number(4), Eof(true)}},
};

class ReadingRules : public ::testing::TestWithParam<std::tuple<Fixture, std::size_t>> {
 protected:
  void TearDown() override { CloseFile(1); }
};

void RunStep(const Step& step, std::size_t index) {
  SCOPED_TRACE("step " + std::to_string(index));
  Text text = "unchanged";
  float number = -99;
  try {
    switch (step.kind) {
      case Step::kEof:
        EXPECT_EQ(EndOfFile(1), step.eof);
        break;
      case Step::kLine:
        ReadFileLine(1, text);
        break;
      case Step::kText:
        ReadFields(1, {&text});
        break;
      case Step::kNumber:
        ReadFields(1, {&number});
        break;
    }
    EXPECT_EQ(step.error, 0) << "no error raised";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code, step.error);
    return;
  }
  if (step.kind == Step::kLine || step.kind == Step::kText) {
    EXPECT_EQ(text, step.text);
  } else if (step.kind == Step::kNumber) {
    EXPECT_EQ(number, step.number);
  }
}

TEST_P(ReadingRules, GiveTheExpectedValues) {
  const auto& [fixture, block_size] = GetParam();
  OpenInputSource(MemorySource(fixture.bytes), 1, block_size);
  for (std::size_t i = 0; i < fixture.steps.size(); ++i) {
    RunStep(fixture.steps[i], i);
    if (fixture.steps[i].error != 0) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReadingRules,
                         ::testing::Combine(::testing::ValuesIn(kFixtures),
                                            ::testing::Values(std::size_t{1}, std::size_t{3},
                                                              kFileBlockSize)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_Block" +
                                  std::to_string(std::get<1>(info.param));
                         });

class DataFiles : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int n = 1; n <= 255; ++n) CloseFile(n);
  }
};

TEST_F(DataFiles, OneCallStoresItemsInTurnAndKeepsThemOnFailure) {
  OpenInputSource(MemorySource("\"Bob\", 42 ,x\r\n"), 1);
  Text name, rest;
  float age = 0;
  ReadFields(1, {&name, &age, &rest});
  EXPECT_EQ(name, "Bob");
  EXPECT_EQ(age, 42);
  EXPECT_EQ(rest, "x");
  CloseFile(1);

  OpenInputSource(MemorySource("a,b"), 1);
  Text a, b, c = "unchanged";
  EXPECT_EQ(FatalCodeOf([&] { ReadFields(1, {&a, &b, &c}); }), 62);
  EXPECT_EQ(a, "a");
  EXPECT_EQ(b, "b");
  EXPECT_EQ(c, "unchanged");
}

TEST_F(DataFiles, TextsOverMaximumLengthAreRefused) {
  const std::string longest(kMaxTextLength, 'a');
  struct Case {
    std::string bytes;
    bool as_line;
    int code;
  } cases[] = {
      {longest + "\r\n", true, 0}, {longest + "a\r\n", true, 5},       {longest + ",x", false, 0},
      {longest + "a,x", false, 5}, {"\"" + longest + "a\"", false, 5},
  };
  for (const std::size_t block : {std::size_t{3}, kFileBlockSize}) {
    for (const Case& c : cases) {
      OpenInputSource(MemorySource(c.bytes), 1, block);
      Text got;
      if (c.code != 0) {
        if (c.as_line) {
          EXPECT_EQ(FatalCodeOf([&] { ReadFileLine(1, got); }), c.code);
        } else {
          EXPECT_EQ(FatalCodeOf([&] { ReadFields(1, {&got}); }), c.code);
        }
      } else {
        c.as_line ? ReadFileLine(1, got) : ReadFields(1, {&got});
        EXPECT_EQ(got, longest);
      }
      CloseFile(1);
    }
  }
  float number = 0;
  OpenInputSource(MemorySource(std::string(kMaxTextLength + 1, '1')), 1);
  EXPECT_EQ(FatalCodeOf([&] { ReadFields(1, {&number}); }), 5);
}

TEST_F(DataFiles, FileNumbersAreChecked) {
  Text t;
  EXPECT_EQ(FatalCodeOf([&] { OpenInputSource(MemorySource("x"), 0); }), 52);
  EXPECT_EQ(FatalCodeOf([&] { OpenInputSource(MemorySource("x"), 256); }), 52);
  EXPECT_EQ(FatalCodeOf([&] { EndOfFile(7); }), 52);
  EXPECT_EQ(FatalCodeOf([&] { ReadFileLine(7, t); }), 52);
  EXPECT_EQ(FatalCodeOf([&] { ReadFields(7, {&t}); }), 52);
  EXPECT_EQ(FatalCodeOf([&] { CloseFile(0); }), 52);
  CloseFile(7);  // not open: nothing happens

  OpenInputSource(MemorySource("first\r\n"), 255);
  EXPECT_EQ(FatalCodeOf([&] { OpenInputSource(MemorySource("second\r\n"), 255); }), 55);
  ReadFileLine(255, t);
  EXPECT_EQ(t, "first");  // the open file was left alone
}

TEST_F(DataFiles, CloseAllFilesFreesEveryNumber) {
  OpenInputSource(MemorySource("a"), 1);
  OpenInputSource(MemorySource("b"), 200);
  CloseAllFiles();
  EXPECT_EQ(FatalCodeOf([&] { EndOfFile(1); }), 52);
  EXPECT_EQ(FatalCodeOf([&] { EndOfFile(200); }), 52);
}

// Five fields a record until the end, read in blocks of `block`; with `rest_of_line`, what is
// left of each line after them as well.
std::vector<Text> ReadRecords(const std::string& bytes, std::size_t block, bool rest_of_line) {
  std::vector<Text> got;
  OpenInputSource(MemorySource(bytes), 1, block);
  Text fields[5];
  while (!EndOfFile(1)) {
    ReadFields(1, {&fields[0], &fields[1], &fields[2], &fields[3], &fields[4]});
    got.insert(got.end(), std::begin(fields), std::end(fields));
    if (rest_of_line && !EndOfFile(1)) {
      ReadFileLine(1, fields[0]);
      got.push_back(fields[0]);
    }
  }
  CloseFile(1);
  return got;
}

// A long stream of records read with several block sizes must give the same values: the
// runs handed out at once and the byte-by-byte rules agree at every block edge.
TEST_F(DataFiles, BlockSizeNeverChangesWhatIsRead) {
  std::string bytes;
  for (int i = 0; i < 4000; ++i) {
    bytes += "\"Name " + std::to_string(i) + ", Jr.\", " + std::to_string(i * 7) + " Main St," +
             (i % 3 ? "" : "\n") + "Apt " + std::to_string(i % 17) + " ,, \"City\"\t\r\n";
    if (i % 101 == 0) bytes += "a\n\rb,\0c"s + "\r\n";
  }
  ASSERT_GT(bytes.size(), 2 * kFileBlockSize);
  auto read_all = [&](std::size_t block) { return ReadRecords(bytes, block, true); };
  const auto reference = read_all(kFileBlockSize);
  EXPECT_EQ(reference[0], "Name 0, Jr.");
  EXPECT_EQ(reference[1], "0 Main St");
  EXPECT_EQ(reference[2], "Apt 0");
  for (const std::size_t block : {std::size_t{1}, std::size_t{3}, std::size_t{4093}}) {
    EXPECT_EQ(read_all(block), reference) << "block size " << block;
  }
}

// What a loop of EndOfFile and ReadFileLine makes of the bytes, one byte a block: the
// reference for SkipFileLines. error is the code the loop ended with, 0 if none.
struct LineTally {
  std::int64_t lines = 0;
  int error = 0;
  bool operator==(const LineTally&) const = default;
};

std::ostream& operator<<(std::ostream& out, const LineTally& t) {
  return out << t.lines << " lines, error " << t.error;
}

LineTally TallyByLoop(const std::string& bytes) {
  LineTally t;
  OpenInputSource(MemorySource(bytes), 1, 1);
  try {
    Text line;
    while (!EndOfFile(1)) {
      ReadFileLine(1, line);
      ++t.lines;
    }
  } catch (const ProgramEnd& end) {
    t.error = end.code;
  }
  CloseFile(1);
  return t;
}

LineTally TallyBySkip(const std::string& bytes, std::size_t block) {
  LineTally t;
  OpenInputSource(MemorySource(bytes), 1, block);
  try {
    t.lines = SkipFileLines(1);
    EXPECT_TRUE(EndOfFile(1));
  } catch (const ProgramEnd& end) {
    t.error = end.code;
  }
  CloseFile(1);
  return t;
}

// Block sizes that put block ends inside and at the edges of the 64-byte chunks the count
// and the field scans work on.
constexpr std::size_t kEdgeBlocks[] = {1, 3, 63, 64, 65, 127, 128, 129, 4096, kFileBlockSize};

// Random bytes over a small alphabet, rich in the bytes the reading rules care about.
std::string RandomBytes(std::uint32_t& seed, std::size_t n, const std::string& alphabet) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    s += alphabet[(seed >> 16) % alphabet.size()];
  }
  return s;
}

TEST_F(DataFiles, SkipFileLinesCountsAsTheLineLoopDoes) {
  std::vector<std::string> inputs;
  for (const Fixture& f : kFixtures) inputs.push_back(f.bytes);
  // Line ends at and around the chunk edges: a CR as byte 63 with its LF as byte 64, an LF
  // opening a chunk without a CR before it, an LF CR pair split by the edge.
  for (const std::size_t length : {62, 63, 64, 65, 126, 127, 128}) {
    const std::string line(length, 'x');
    inputs.push_back(line + "\r\n" + line + "\r\n" + line);
    inputs.push_back(line + "\n\r" + line + "\r\r\n");
    inputs.push_back(line + "\r" + line + "\n" + line + "\0"s + "\r\n");
    inputs.push_back(line + "\r\n\x1A" + line + "\r\n");
  }
  std::uint32_t seed = 1;
  for (int i = 0; i < 300; ++i) {
    inputs.push_back(RandomBytes(seed, 1 + i * 3, "ab\r\n\r\n \0"s));
  }
  // Mostly ordinary CR LF lines, with the odd NUL, stray LF or Ctrl-Z among them.
  for (int i = 0; i < 40; ++i) {
    std::string bytes;
    while (bytes.size() < 2000) {
      bytes += RandomBytes(seed, seed % 90, "abcdef ,\"") + "\r\n";
      if (seed % 7 == 0) bytes += "\n";
      if (seed % 11 == 0) bytes += "\0"s;
      if (seed % 13 == 0) bytes += "\r";
    }
    if (i % 10 == 0) bytes += "\x1A tail\r\n";
    inputs.push_back(bytes);
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const LineTally expected = TallyByLoop(inputs[i]);
    for (const std::size_t block : kEdgeBlocks) {
      EXPECT_EQ(TallyBySkip(inputs[i], block), expected) << "input " << i << ", block " << block;
    }
  }
}

// Files of CR LF lines over several read blocks, which the count takes in whole runs of
// 4 KiB, with one odd stretch put at and around a run's or a block's edge.
TEST_F(DataFiles, SkipFileLinesCountsPlainRunsAsTheLineLoopDoes) {
  std::string lines;
  std::uint32_t seed = 21;
  while (lines.size() < 3 * kFileBlockSize) {
    lines += RandomBytes(seed, 1 + seed % 120, "abc ,\"") + "\r\n";
  }
  const std::string odd[] = {
      "\0"s,
      "\n",
      "\r",
      "\x1A",
      "\n\r",
      "\r\r\n\n",
      std::string(5000, 'y'),                // a run without a CR
      std::string(9000, 'y'),                // two of them
      std::string(kMaxTextLength, 'y'),      // a line at the limit, if it stands alone
      std::string(kMaxTextLength + 1, 'y'),  // one past it
  };
  const std::size_t run = LineRuns::kBytes;
  for (const std::size_t edge : {run, 5 * run, kFileBlockSize, 2 * kFileBlockSize + run}) {
    std::vector<std::string> inputs;
    for (const std::size_t at : {edge - 2, edge - 1, edge, edge + 1}) {
      for (const std::string& o : odd) inputs.push_back(lines.substr(0, at) + o + lines.substr(at));
      // The file's last line end at the edge, or split by it.
      inputs.push_back(lines.substr(0, at) + "\r\n");
      inputs.push_back(lines.substr(0, at) + "\r");
    }
    for (const std::string& bytes : inputs) {
      LineTally expected = TallyByLoop(bytes);
      if (expected.error != 0) expected.lines = 0;  // a count that fails gives no number
      for (const std::size_t block : {run, run + 1, kFileBlockSize - 1, kFileBlockSize}) {
        ASSERT_EQ(TallyBySkip(bytes, block), expected) << bytes.size() << " bytes, block " << block;
      }
    }
  }
}

TEST_F(DataFiles, SkipFileLinesRefusesLinesTooLongForAText) {
  const std::string longest(kMaxTextLength, 'a');
  const struct {
    std::string bytes;
    LineTally tally;
  } cases[] = {
      {longest + "\r\nb", {2, 0}},
      {longest, {1, 0}},
      {"b\r\n" + longest + "a\r\n", {0, 5}},
      {longest + "\0\0"s + "\r\n", {1, 0}},  // NULs are not stored, so they do not count
      {longest + "\n\r", {0, 5}},            // the CR after an LF stays in the line
      {"\r\n" + longest + "a", {0, 5}},
      // The limit passed inside whole chunks of 64 bytes, with nothing left over for the
      // byte-by-byte rules to catch.
      {"b\r\n" + longest + "a\r\n" + std::string(100, 'x'), {0, 5}},
      {std::string(kMaxTextLength + 65, 'a'), {0, 5}},
  };
  for (const auto& c : cases) {
    for (const std::size_t block : {std::size_t{3}, std::size_t{64}, kFileBlockSize}) {
      EXPECT_EQ(TallyBySkip(c.bytes, block), c.tally) << c.bytes.size() << ", block " << block;
    }
  }
}

TEST_F(DataFiles, SkipFileLinesGoesOnFromWhereReadingStopped) {
  OpenInputSource(MemorySource("a,b,c\r\nd\r\ne"), 1);
  Text field;
  ReadFields(1, {&field});
  EXPECT_EQ(SkipFileLines(1), 3);  // the rest of the first line counts as a line
  EXPECT_EQ(SkipFileLines(1), 0);
  Text line;
  EXPECT_EQ(FatalCodeOf([&] { ReadFileLine(1, line); }), 62);
  EXPECT_EQ(FatalCodeOf([&] { SkipFileLines(9); }), 52);
}

// Records whose fields are cut at every place by the block ends and by the scan windows:
// every block size must give what one byte at a time gives.
TEST_F(DataFiles, FieldsReadTheSameAcrossBlockAndWindowEdges) {
  std::uint32_t seed = 7;
  std::string bytes;
  for (int record = 0; record < 600; ++record) {
    for (int field = 0; field < 5; ++field) {
      seed = seed * 1664525u + 1013904223u;
      const std::size_t length = (seed >> 8) % 140;  // beyond the 64 bytes taken whole
      switch ((seed >> 20) % 8) {
        case 0:
          bytes += '"';
          bytes += RandomBytes(seed, length, "ab, \r\n");
          bytes += '"';
          break;
        case 1:
          bytes += "  " + RandomBytes(seed, length, "ab ") + "  ";
          break;
        case 2:
          bytes += RandomBytes(seed, length, "ab\t\n\"\0"s);
          break;
        default:
          bytes += RandomBytes(seed, length, "abcdefgh ");
          break;
      }
      bytes += field < 4 ? "," : "\r\n";
    }
  }
  auto read_all = [&](std::size_t block) { return ReadRecords(bytes, block, false); };
  const auto reference = read_all(1);
  ASSERT_GT(reference.size(), 2500u);
  for (const std::size_t block : kEdgeBlocks) {
    EXPECT_EQ(read_all(block), reference) << "block size " << block;
  }
}

// Reading on from a mark reads what was read from there the first time, whatever the blocks,
// the quotes, an LF still owed to a line end, a CR after an LF or a Ctrl-Z.
TEST_F(DataFiles, ReadingAgainFromAMarkReadsTheSame) {
  const std::string bytes = "a, b\r\n\"c, d\" ,e\r\n\r\n f\n\rg ,\"h\"\r\n,x,\0y\x1a,z";
  for (const std::size_t block : {std::size_t{1}, std::size_t{3}, kFileBlockSize}) {
    SCOPED_TRACE(block);
    OpenInputSource(MemorySource(bytes), 1, block);
    std::vector<FileMark> marks;
    std::vector<Text> first;
    while (!EndOfFile(1)) {
      marks.push_back(*MarkFile(1));
      first.emplace_back();
      ReadFields(1, {&first.back()});
    }
    const FileMark end = *MarkFile(1);
    ASSERT_EQ(first.size(), 9u);
    EXPECT_EQ(first[2], "c, d");
    for (std::size_t i = first.size(); i-- > 0;) {
      ReturnToMark(1, marks[i]);
      std::vector<Text> again;
      while (!EndOfFile(1)) {
        again.emplace_back();
        ReadFields(1, {&again.back()});
      }
      EXPECT_EQ(again,
                std::vector<Text>(first.begin() + static_cast<std::ptrdiff_t>(i), first.end()))
          << "from field " << i;
    }
    ReturnToMark(1, end);
    EXPECT_TRUE(EndOfFile(1));
    CloseFile(1);
  }
}

// A file read at offsets up to the size it had when looked at: what was written behind that
// is never read, and the descriptor's own offset stays where it was.
struct SizedReadCase {
  const char* name;
  std::uint64_t offset;
  std::size_t n;
  std::string bytes;
};

class SizedFileReads : public ::testing::TestWithParam<SizedReadCase> {};

TEST_P(SizedFileReads, StopAtTheSizeGiven) {
  const SizedReadCase& c = GetParam();
  testing::TempDir dir;
  dir.Write("names.dat", "abcdef");
  const int fd = ::open(dir.File("names.dat").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  SizedFileSource file(fd, 4);
  std::string into(c.n, '\0');
  const long got = file.ReadAt(c.offset, reinterpret_cast<std::uint8_t*>(into.data()), c.n);
  ASSERT_GE(got, 0);
  EXPECT_EQ(into.substr(0, static_cast<std::size_t>(got)), c.bytes);
  EXPECT_EQ(file.SizeNow(), 4u);
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
  ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Offsets, SizedFileReads,
                         ::testing::Values(SizedReadCase{"WithinTheSize", 1, 2, "bc"},
                                           SizedReadCase{"CutAtTheSize", 2, 10, "cd"},
                                           SizedReadCase{"AtTheSize", 4, 3, ""},
                                           SizedReadCase{"PastTheSize", 9, 3, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavex
