// Reading rules of the data files, each fixture read with tiny blocks as well, so that
// refills and giving back a byte land on block edges.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "console/data_files.h"
#include "console/fatal.h"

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

int CodeOf(const ProgramEnd& end) {
  return end.code;
}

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
    EXPECT_EQ(CodeOf(end), step.error);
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

#define EXPECT_FATAL(expected, statement)               \
  EXPECT_THROW(                                         \
      {                                                 \
        try {                                           \
          statement;                                    \
        } catch (const ProgramEnd& end) {               \
          EXPECT_EQ(end.kind, ProgramEnd::Kind::Fatal); \
          EXPECT_EQ(end.code, expected);                \
          throw;                                        \
        }                                               \
      },                                                \
      ProgramEnd)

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
  EXPECT_FATAL(62, ReadFields(1, {&a, &b, &c}));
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
          EXPECT_FATAL(c.code, ReadFileLine(1, got));
        } else {
          EXPECT_FATAL(c.code, ReadFields(1, {&got}));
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
  EXPECT_FATAL(5, ReadFields(1, {&number}));
}

TEST_F(DataFiles, FileNumbersAreChecked) {
  Text t;
  EXPECT_FATAL(52, OpenInputSource(MemorySource("x"), 0));
  EXPECT_FATAL(52, OpenInputSource(MemorySource("x"), 256));
  EXPECT_FATAL(52, EndOfFile(7));
  EXPECT_FATAL(52, ReadFileLine(7, t));
  EXPECT_FATAL(52, ReadFields(7, {&t}));
  EXPECT_FATAL(52, CloseFile(0));
  CloseFile(7);  // not open: nothing happens

  OpenInputSource(MemorySource("first\r\n"), 255);
  EXPECT_FATAL(55, OpenInputSource(MemorySource("second\r\n"), 255));
  ReadFileLine(255, t);
  EXPECT_EQ(t, "first");  // the open file was left alone
}

TEST_F(DataFiles, CloseAllFilesFreesEveryNumber) {
  OpenInputSource(MemorySource("a"), 1);
  OpenInputSource(MemorySource("b"), 200);
  CloseAllFiles();
  EXPECT_FATAL(52, EndOfFile(1));
  EXPECT_FATAL(52, EndOfFile(200));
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
  auto read_all = [&](std::size_t block) {
    std::vector<Text> got;
    OpenInputSource(MemorySource(bytes), 1, block);
    Text fields[5];
    while (!EndOfFile(1)) {
      ReadFields(1, {&fields[0], &fields[1], &fields[2], &fields[3], &fields[4]});
      got.insert(got.end(), std::begin(fields), std::end(fields));
      if (!EndOfFile(1)) {
        ReadFileLine(1, fields[0]);
        got.push_back(fields[0]);
      }
    }
    CloseFile(1);
    return got;
  };
  const auto reference = read_all(kFileBlockSize);
  EXPECT_EQ(reference[0], "Name 0, Jr.");
  EXPECT_EQ(reference[1], "0 Main St");
  EXPECT_EQ(reference[2], "Apt 0");
  for (const std::size_t block : {std::size_t{1}, std::size_t{3}, std::size_t{4093}}) {
    EXPECT_EQ(read_all(block), reference) << "block size " << block;
  }
}

}  // namespace
}  // namespace tavex
