#include "printing/envelope_job/envelope.h"
#include "programs/tavfind/state.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "console/files/data_files.h"
#include "console/testing/fatal_code.h"
#include "console/testing/recording_printer.h"
#include "console/testing/temp_dir.h"

namespace tavex {
namespace {

using testing::FatalCodeOf;
namespace fs = std::filesystem;

// Every test runs in a directory of its own, where it writes env.dat.
class EnvelopeTest : public ::testing::Test {
 protected:
  ~EnvelopeTest() override { CloseAllFiles(); }

  void Settings(const std::string& bytes) { std::ofstream("env.dat", std::ios::binary) << bytes; }
  const std::string& Sent() { return printer_.log().bytes; }

  testing::RecordingPrinterFixture printer_;
  NameRecord record_{"Ms A. Jones", "12 High St", "Upton", "Kent", "CT1 2AB"};

 private:
  testing::TempDir dir_{"tavex-envelope"};
  testing::CurrentDirectory in_dir_{dir_.path()};
};

// The job for the record above: the two face lines, the empty lines, the margin's bytes.
std::string Job(bool proportional, int empty_lines, const std::string& margin) {
  std::string job = proportional ? "\x1b(s1P\r\n\x1b(s4101T\r\n" : "\x1b(s0P\r\n\x1b(s3T\r\n";
  job += "\x1b&l1O\r\n";
  for (int i = 0; i < empty_lines; ++i) job += "\r\n";
  job += "\x1b&a" + margin + "L\r\n";
  job += "Ms A. Jones\r\n12 High St\r\nUpton\r\nKent\r\nCT1 2AB\r\n";
  job +=
      "\x1b&l0H\r\n\x1b"
      "E\r\n";
  return job;
}

TEST_F(EnvelopeTest, ProportionalJobByteForByte) {
  Settings("PROPORTIONAL,2,10\r\n");
  PrintEnvelope(record_);
  const std::string expected =
      "\x1b\x28\x73\x31\x50\r\n"
      "\x1b\x28\x73\x34\x31\x30\x31\x54\r\n"
      "\x1b\x26\x6c\x31\x4f\r\n"
      "\r\n"
      "\r\n"
      "\x1b\x26\x61\x20\x31\x30\x20\x4c\r\n"
      "Ms A. Jones\r\n12 High St\r\nUpton\r\nKent\r\nCT1 2AB\r\n"
      "\x1b\x26\x6c\x30\x48\r\n"
      "\x1b\x45\r\n";
  EXPECT_EQ(Sent(), expected);
}

TEST_F(EnvelopeTest, FixedFaceJobByteForByte) {
  Settings("COURIER,2,10\r\n");
  PrintEnvelope(record_);
  EXPECT_EQ(Sent().substr(0, 14), "\x1b\x28\x73\x30\x50\r\n\x1b\x28\x73\x33\x54\r\n");
  EXPECT_EQ(Sent(), Job(false, 2, " 10 "));
}

struct SettingsCase {
  const char* name;
  const char* env_dat;
  bool proportional;
  int empty_lines;
  const char* margin;
};

void PrintTo(const SettingsCase& c, std::ostream* os) {
  *os << c.name;
}

class EnvelopeSettingsTest : public EnvelopeTest,
                             public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(EnvelopeSettingsTest, SettingsShapeTheJob) {
  const SettingsCase& c = GetParam();
  Settings(c.env_dat);
  PrintEnvelope(record_);
  EXPECT_EQ(Sent(), Job(c.proportional, c.empty_lines, c.margin));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvelopeSettingsTest,
    ::testing::Values(
        SettingsCase{"SmallLetters", "proportional,2,10\r\n", true, 2, " 10 "},
        SettingsCase{"MixedCaseOnThreeLines", "Proportional\r\n3\r\n7.5\r\n", true, 3, " 7.5 "},
        SettingsCase{"ShortenedWord", "PROPORTIONA,1,10\r\n", false, 1, " 10 "},
        SettingsCase{"QuotedWithBlank", "\"PROPORTIONAL \",1,10\r\n", false, 1, " 10 "},
        SettingsCase{"EmptyStyle", ",1,0.5\r\n", false, 1, " .5 "},
        SettingsCase{"NoTopLines", "PROPORTIONAL,0,10\r\n", true, 0, " 10 "},
        SettingsCase{"FractionRoundsDown", "PROPORTIONAL,2.9,-2\r\n", true, 2, "-2 "},
        SettingsCase{"NegativeTopLines", "PROPORTIONAL,-4,0\r\n", true, 0, " 0 "},
        SettingsCase{"NotNumbers", "PROPORTIONAL,many,wide\r\n", true, 0, " 0 "},
        SettingsCase{"LargeMargin", "PROPORTIONAL,1,12345678\r\n", true, 1, " 1.234568E+07 "},
        SettingsCase{"RestOfFileIgnored", "PROPORTIONAL,1,10,junk\r\nmore\r\n", true, 1, " 10 "}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });

TEST_F(EnvelopeTest, EmptyFieldsStillGetTheirLines) {
  Settings("PROPORTIONAL,0,10\r\n");
  record_ = NameRecord{"Bo", "", "", "", ""};
  PrintEnvelope(record_);
  EXPECT_NE(Sent().find("\x1b&a 10 L\r\nBo\r\n\r\n\r\n\r\n\r\n\x1b&l0H"), std::string::npos);
}

TEST_F(EnvelopeTest, EachEnvelopeReadsTheSettingsAfresh) {
  Settings("PROPORTIONAL,1,10\r\n");
  PrintEnvelope(record_);
  PrintEnvelope(record_);
  Settings("COURIER,0,5\r\n");
  PrintEnvelope(record_);
  EXPECT_EQ(Sent(), Job(true, 1, " 10 ") + Job(true, 1, " 10 ") + Job(false, 0, " 5 "));
  EXPECT_EQ(record_.name, "Ms A. Jones");
}

// The printer may only be reached once env.dat has been closed again.
std::unique_ptr<PrinterDevice> OpenAfterSettingsClosed() {
  OpenInputFile("env.dat", kSettingsFile);  // "File already open" if it were still open
  CloseFile(kSettingsFile);
  return testing::OpenRecordingPrinter();
}

TEST_F(EnvelopeTest, SettingsFileIsClosedBeforeTheFirstByte) {
  SetPrinterOpener(OpenAfterSettingsClosed);
  Settings("PROPORTIONAL,2,10\r\n");
  PrintEnvelope(record_);
  EXPECT_EQ(Sent(), Job(true, 2, " 10 "));
}

TEST_F(EnvelopeTest, NamesFileIsLeftAlone) {
  std::ofstream("names.dat", std::ios::binary) << "A,B,C,D,E\r\nF,G,H,I,J\r\n";
  Settings("PROPORTIONAL,0,10\r\n");
  OpenInputFile("names.dat", kNamesFile);
  Text first;
  ReadFileLine(kNamesFile, first);
  PrintEnvelope(record_);
  Text second;
  ReadFileLine(kNamesFile, second);
  EXPECT_EQ(second, "F,G,H,I,J");
}

struct FailureCase {
  const char* name;
  const char* env_dat;  // nullptr: no env.dat at all
  int code;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class EnvelopeFailureTest : public EnvelopeTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EnvelopeFailureTest, EndsBeforeAnythingIsPrinted) {
  const FailureCase& c = GetParam();
  if (c.env_dat) Settings(c.env_dat);
  EXPECT_EQ(FatalCodeOf([&] { PrintEnvelope(record_); }), c.code);
  EXPECT_EQ(printer_.log().opens, 0);
  EXPECT_EQ(Sent(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvelopeFailureTest,
    ::testing::Values(FailureCase{"MissingFile", nullptr, 53}, FailureCase{"EmptyFile", "", 62},
                      FailureCase{"TwoItems", "PROPORTIONAL,2\r\n", 62},
                      FailureCase{"TopLinesTooLargeToCount", "PROPORTIONAL,16777216,10\r\n", 5},
                      FailureCase{"TopLinesHuge", "PROPORTIONAL,1E30,10\r\n", 5}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(EnvelopeTest, PrinterFaultEndsTheJobWhereItStood) {
  Settings("PROPORTIONAL,2,10\r\n");
  printer_.log().write_error = 27;
  printer_.log().fail_after = 7;
  EXPECT_EQ(FatalCodeOf([&] { PrintEnvelope(record_); }), 27);
  EXPECT_EQ(Sent(), "\x1b(s1P\r\n");
}

}  // namespace
}  // namespace tavex
