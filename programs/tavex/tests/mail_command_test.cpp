#include "programs/tavex/mail_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "console/testing/temp_dir.h"
#include "programs/tavex/options.h"

namespace tavex {
namespace {

using ::testing::HasSubstr;

struct BadLine {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};
void PrintTo(const BadLine& c, std::ostream* out) {
  *out << c.name;
}

class MailOptionsRefused : public ::testing::TestWithParam<BadLine> {};

TEST_P(MailOptionsRefused, WithAUsageStatusAndOneLine) {
  try {
    ParseMailOptions(GetParam().args);
    ADD_FAILURE() << "accepted";
  } catch (const CommandError& e) {
    EXPECT_EQ(e.status, kUsageStatus);
    EXPECT_THAT(e.what(), HasSubstr(GetParam().message));
    EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MailOptionsRefused,
    ::testing::Values(
        BadLine{"NoKind", {}, "say envelopes or labels"},
        BadLine{"UnknownKind", {"postcards", "--all"}, "unknown kind of mailing 'postcards'"},
        BadLine{"NoSelection", {"envelopes"}, "say which records"},
        BadLine{"TwoSelections", {"envelopes", "--all", "--lines", "3"}, "cannot be combined"},
        BadLine{"TextWithoutField", {"envelopes", "--text", "x"}, "--field and --text go together"},
        BadLine{"UnknownField", {"envelopes", "--field", "city", "--text", "x"}, "unknown field"},
        BadLine{"BadLines", {"envelopes", "--lines", "3-"}, "not a list of line numbers"},
        BadLine{"LabelsWithoutSheet", {"labels", "--all"}, "labels need --sheet NAME"},
        BadLine{"SheetForEnvelopes", {"envelopes", "--all", "--sheet", "5160"}, "for labels"},
        BadLine{"StartZero",
                {"labels", "--all", "--sheet", "5160", "--start", "0"},
                "--start takes a whole number"},
        BadLine{"NoValue", {"envelopes", "--all", "--to"}, "--to needs a value"},
        BadLine{"Unknown", {"envelopes", "--all", "--colour"}, "unknown option '--colour'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MailOptions, ReadsEveryOption) {
  const MailOptions o =
      ParseMailOptions({"labels", "--field", "address3", "--text=leeds", "--sheet", "L7163",
                        "--start", "5", "--to", "file:x", "--dry-run", "--start-at-record=9"});
  EXPECT_EQ(o.kind, MailKind::kLabels);
  EXPECT_EQ(o.selection.kind, Selection::Kind::kField);
  EXPECT_EQ(o.selection.field, 3);
  EXPECT_EQ(o.selection.text, "leeds");
  EXPECT_EQ(o.sheet, "L7163");
  EXPECT_EQ(o.first_label, 5);
  EXPECT_EQ(o.to, "file:x");
  EXPECT_TRUE(o.dry_run);
  EXPECT_EQ(o.start_at, 9);
}

class RunMailTest : public ::testing::Test {
 protected:
  RunMailTest() {
    dir_.Write("names.dat", "ANN LEE,1 ELM ROW,LEEDS,,\r\nBOB STONE,2 HILL RD,YORK,,\r\n");
    dir_.Write("env.dat", "PROPORTIONAL,2,10\r\n");
    context_.folder = dir_.path();
    context_.target = "file:" + dir_.File("out.pcl");
    context_.templates = dir_.File("no-templates");
  }
  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return RunMail(ParseMailOptions(args), context_, out_, err_);
  }
  testing::TempDir dir_{"tavex-mail-command"};
  MailContext context_;
  std::ostringstream out_, err_;
};

TEST_F(RunMailTest, DryRunListsAndCountsAndPrintsNothing) {
  EXPECT_EQ(Run({"labels", "--all", "--sheet", "5160", "--start", "30", "--dry-run"}), 0);
  EXPECT_THAT(out_.str(), HasSubstr("1\tline 1\tANN LEE | 1 ELM ROW | LEEDS |  | \n"));
  EXPECT_THAT(out_.str(), HasSubstr("2 records selected (all records): 2 sheets of Avery 5160 "
                                    "from label 30; nothing printed.\n"));
  EXPECT_FALSE(dir_.Exists("out.pcl"));
}

TEST_F(RunMailTest, StatusesAScriptCanTell) {
  EXPECT_EQ(Run({"envelopes", "--lines", "2"}), 0);
  EXPECT_EQ(out_.str(), "1 envelope sent to " + context_.target + ".\n");
  EXPECT_EQ(Run({"envelopes", "--field", "name", "--text", "nobody"}), kMailNothing);
  EXPECT_THAT(err_.str(), HasSubstr("no record is selected (Name holds nobody)"));
  EXPECT_EQ(Run({"labels", "--all", "--sheet", "Avery 5106"}), kMailFailed);
  EXPECT_EQ(err_.str(),
            "tavex mail: no label sheet 'Avery 5106'; the nearest are Avery 5160, Avery 5161, "
            "Avery 5162 (tavex sheets lists them all)\n");
  EXPECT_EQ(Run({"labels", "--all", "--sheet", "5160", "--start", "31"}), kMailFailed);
  EXPECT_THAT(err_.str(), HasSubstr("--start 31 is past the 30 labels of a sheet of Avery 5160"));
  EXPECT_EQ(Run({"envelopes", "--lines", "7"}), kMailFailed);
  EXPECT_THAT(err_.str(), HasSubstr("line 7 is past the end of"));
  context_.target = "file:/dev/full";
  EXPECT_EQ(Run({"envelopes", "--all"}), kMailPrinterFault);
  EXPECT_THAT(err_.str(), HasSubstr("0 envelopes went; record 1 (line 1, ANN LEE) was next: "
                                    "--start-at-record 1 goes on from there\n"));
  // Progress is for a terminal only.
  EXPECT_EQ(err_.str().find('\r'), std::string::npos);
}

// A control character of a path or of names.dat never reaches the terminal as itself.
TEST_F(RunMailTest, OutsideTextIsShownNotActedOn) {
  EXPECT_EQ(Run({"envelopes", "--from", dir_.File("list\x1b]52;c;x\x07.vcf")}), kMailFailed);
  EXPECT_THAT(err_.str(), HasSubstr("list\\x1b]52;c;x\\x07.vcf"));
  dir_.Write("names.dat", "EVIL\x1b[2J,1 ROAD,,,\r\n");
  context_.target = "file:/dev/full";
  EXPECT_EQ(Run({"envelopes", "--all"}), kMailPrinterFault);
  EXPECT_THAT(err_.str(), HasSubstr("(line 1, EVIL\u2190[2J)"));
  EXPECT_EQ(err_.str().find('\x1b'), std::string::npos);
}

TEST_F(RunMailTest, SheetsListsTheMatchingOnesOrTheNearest) {
  std::ostringstream out, err;
  EXPECT_EQ(ListSheets({"l716"}, context_.templates, out, err), 0);
  EXPECT_THAT(out.str(), HasSubstr("Avery L7163  Address labels, 14 a sheet (2 x 7), 99.1 x 38.1 "
                                   "mm, A4\n"));
  EXPECT_EQ(ListSheets({"zzz9"}, context_.templates, out, err), kMailFailed);
  EXPECT_THAT(err.str(), HasSubstr("no sheet matches 'zzz9'"));
}

}  // namespace
}  // namespace tavex
