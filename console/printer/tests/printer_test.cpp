#include "console/printer/printer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "console/testing/fatal_code.h"
#include "console/testing/recording_printer.h"

namespace tavex {
namespace {

using testing::FatalCodeOf;
using testing::RecordingPrinterFixture;

const std::string kEsc = "\x1b";

std::string Repeat(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}

TEST(PrinterChannelTest, PiecesOfOneLineGoOutBackToBack) {
  RecordingPrinterFixture printer;
  PrintText(kEsc);
  PrintText("&");
  PrintText("a");
  PrintNumber(10);
  PrintLine("L");
  EXPECT_EQ(printer.log().bytes, "\x1b&a 10 L\r\n");
  EXPECT_EQ(printer.log().bytes.size(), 10u);
}

struct Step {
  enum Kind { kText, kNumber, kLine } kind;
  std::string text;
  float number = 0;
};

struct LineCase {
  const char* name;
  std::vector<Step> steps;
  std::string sent;
  int column;  // where the channel stands afterwards
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class LineRulesTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineRulesTest, SendsTheLineEndsTheRulesCallFor) {
  const LineCase& c = GetParam();
  PrinterChannel channel(testing::OpenRecordingPrinter);
  testing::ThePrinterLog() = testing::PrinterLog{};
  for (const Step& s : c.steps) {
    switch (s.kind) {
      case Step::kText:
        channel.PrintText(s.text);
        break;
      case Step::kNumber:
        channel.PrintNumber(s.number);
        break;
      case Step::kLine:
        channel.PrintLine(s.text);
        break;
    }
  }
  EXPECT_EQ(testing::ThePrinterLog().bytes, c.sent);
  EXPECT_EQ(channel.Column(), c.column);
}

const std::string A80 = Repeat('A', 80);

INSTANTIATE_TEST_SUITE_P(
    Cases, LineRulesTest,
    ::testing::Values(
        LineCase{"EmptyLine", {{Step::kLine, ""}}, "\r\n", 0},
        LineCase{"ExactlyEighty", {{Step::kLine, A80}}, A80 + "\r\n\r\n", 0},
        LineCase{"Hundred",
                 {{Step::kLine, Repeat('B', 100)}},
                 Repeat('B', 80) + "\r\n" + Repeat('B', 20) + "\r\n",
                 0},
        LineCase{"SeventyThenTwenty",
                 {{Step::kText, Repeat('C', 70)}, {Step::kText, Repeat('D', 20)}},
                 Repeat('C', 70) + "\r\n" + Repeat('D', 20),
                 20},
        LineCase{"SeventyThenTen",
                 {{Step::kText, Repeat('C', 70)}, {Step::kText, Repeat('D', 10)}},
                 Repeat('C', 70) + Repeat('D', 10) + "\r\n",
                 0},
        LineCase{"CarriageReturnInside", {{Step::kText, "AB\rCD"}}, "AB\r\nCD", 2},
        LineCase{"LineFeedAlone", {{Step::kText, "AB\nCD"}}, "AB\nCD", 4},
        LineCase{
            "LineFeedAfterOwnLineEndIsKept", {{Step::kLine, ""}, {Step::kText, "\n"}}, "\r\n\n", 0},
        LineCase{"LineFeedAfterWidthBreakIsKept", {{Step::kText, A80 + "\n"}}, A80 + "\r\n\n", 0},
        LineCase{"CarriageReturnBeforeLineEnd", {{Step::kLine, "X\r"}}, "X\r\n\r\n", 0},
        LineCase{"ControlBytesDoNotCount",
                 {{Step::kText, kEsc + "(s1P"}, {Step::kText, Repeat('E', 76)}},
                 kEsc + "(s1P" + Repeat('E', 76) + "\r\n",
                 0},
        LineCase{"ControlOnlyPieceStillHasToFit",
                 {{Step::kText, Repeat('F', 75)}, {Step::kText, Repeat('\x1b', 6)}},
                 Repeat('F', 75) + "\r\n" + Repeat('\x1b', 6),
                 0},
        LineCase{"BackspaceGivesRoomBack",
                 {{Step::kText, "ABC\b"}, {Step::kText, Repeat('G', 78)}},
                 "ABC\b" + Repeat('G', 78) + "\r\n",
                 0},
        LineCase{"BackspaceAtColumnZero", {{Step::kText, "\bH"}}, "\bH", 1},
        LineCase{"NumberThatDoesNotFit",
                 {{Step::kText, Repeat('I', 77)}, {Step::kNumber, "", 10}},
                 Repeat('I', 77) + "\r\n 10 ",
                 4},
        LineCase{"LongPieceFromColumnZeroIsNotPreceded",
                 {{Step::kText, Repeat('J', 300)}},
                 Repeat('J', 80) + "\r\n" + Repeat('J', 80) + "\r\n" + Repeat('J', 80) + "\r\n" +
                     Repeat('J', 60),
                 60},
        LineCase{"EmptyTextAlwaysFits",
                 {{Step::kText, Repeat('K', 79)}, {Step::kText, ""}, {Step::kLine, ""}},
                 Repeat('K', 79) + "\r\n",
                 0}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(PrinterChannelTest, OpensOnTheFirstByteAndWritesOncePerCall) {
  RecordingPrinterFixture printer;
  PrintText("");
  EXPECT_EQ(printer.log().opens, 0);

  PrintLine(Repeat('Z', 100));
  PrintText(kEsc);
  PrintNumber(-2);
  EXPECT_EQ(printer.log().opens, 1);
  EXPECT_EQ(printer.log().writes, (std::vector<std::size_t>{104, 1, 3}));

  ClosePrinterChannel();
  EXPECT_EQ(printer.log().closes, 1);
  EXPECT_EQ(printer.log().bytes.size(), 108u);  // opening and closing add nothing
}

TEST(PrinterChannelTest, ColumnCarriesOverUntilTheChannelCloses) {
  RecordingPrinterFixture printer;
  PrintText(Repeat('A', 50));
  PrintText(Repeat('B', 29));
  PrintText("C");  // the 80th column
  EXPECT_EQ(printer.log().bytes, Repeat('A', 50) + Repeat('B', 29) + "C\r\n");
  ClosePrinterChannel();
  PrintText(Repeat('D', 10));
  EXPECT_EQ(printer.log().opens, 2);
}

TEST(PrinterChannelTest, DeviceThatCannotBeOpenedGetsNothing) {
  RecordingPrinterFixture printer;
  printer.log().open_error = 68;
  EXPECT_EQ(FatalCodeOf([] { PrintLine("hello"); }), 68);
  EXPECT_EQ(printer.log().bytes, "");
}

TEST(PrinterChannelTest, NothingMoreIsSentAfterAFault) {
  RecordingPrinterFixture printer;
  printer.log().write_error = 25;
  printer.log().fail_after = 3;
  EXPECT_EQ(FatalCodeOf([] { PrintLine("ABCDEF"); }), 25);
  EXPECT_EQ(printer.log().bytes, "ABC");  // what was handed over stays sent
  EXPECT_EQ(printer.log().closes, 1);

  printer.log().write_error = 0;
  EXPECT_EQ(FatalCodeOf([] { PrintLine("more"); }), 25);
  ClosePrinterChannel();
  EXPECT_EQ(printer.log().bytes, "ABC");
  EXPECT_EQ(printer.log().opens, 1);
}

struct NumberCase {
  float value;
  const char* printed;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << c.printed;
}

class PrintedNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(PrintedNumberTest, HasTheFixedForm) {
  EXPECT_EQ(PrintedNumber(GetParam().value), GetParam().printed) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintedNumberTest,
    ::testing::Values(NumberCase{10, " 10"}, NumberCase{0, " 0"}, NumberCase{-0.0f, " 0"},
                      NumberCase{7.5f, " 7.5"}, NumberCase{-2, "-2"}, NumberCase{0.5f, " .5"},
                      NumberCase{-0.001f, "-.001"}, NumberCase{12345678, " 1.234568E+07"},
                      NumberCase{0.00000001f, " 1E-08"}, NumberCase{1E+38f, " 1E+38"},
                      NumberCase{1234567.5f, " 1234568"}, NumberCase{1234567, " 1234567"},
                      NumberCase{0.1f, " .1"}, NumberCase{1.0f / 3, " .3333333"},
                      NumberCase{2.0f / 3, " .6666667"}, NumberCase{12345.67f, " 12345.67"},
                      NumberCase{123.456f, " 123.456"}, NumberCase{1000000, " 1000000"},
                      NumberCase{10000000, " 1E+07"}, NumberCase{16777216, " 1.677722E+07"},
                      NumberCase{0.0000001f, " .0000001"}, NumberCase{0.00000015f, " 1.5E-07"},
                      NumberCase{0.000123f, " .000123"},
                      NumberCase{std::numeric_limits<float>::max(), " 3.402823E+38"},
                      NumberCase{std::numeric_limits<float>::denorm_min(), " 1.401298E-45"}));

TEST(PrintedNumberTest, ValuesWithoutADecimalFormAreRefused) {
  EXPECT_EQ(FatalCodeOf([] { PrintedNumber(std::numeric_limits<float>::infinity()); }), 6);
  EXPECT_EQ(FatalCodeOf([] { PrintedNumber(std::numeric_limits<float>::quiet_NaN()); }), 6);
}

}  // namespace
}  // namespace tavex
