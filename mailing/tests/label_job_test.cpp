// Label sheets as PCL, positions worked out by hand for Avery 5160 (first label 3/16 in = 135 dp
// and 1/2 in = 360 dp in), the text 0.08 in (57.6 dp) inside, the logical page 180 dp in.
#include "mailing/label_job.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace tavex {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kEsc = "\x1b";

SelectedRecord Record(int n) {
  SelectedRecord r;
  r.ordinal = n;
  r.line = n;
  char name[16];
  std::snprintf(name, sizeof name, "N%d", n);
  r.record.name = name;
  r.record.address1 = "1 ROAD";
  return r;
}

TEST(LabelJobs, OnePagePerSheetEachLineAtItsPlace) {
  const std::vector<LabelSheet> sheets = BuiltInSheets();
  const EstimatedMetrics metrics;
  LabelJobs jobs(*FindSheet(sheets, "5160"), LabelText{}, metrics, 1, kEsc + "&l2A");
  std::vector<std::string> pages;
  for (int n = 1; n <= 31; ++n) {
    if (auto job = jobs.Add(Record(n))) pages.push_back(*job);
  }
  if (auto job = jobs.Finish()) pages.push_back(*job);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(jobs.sheets_begun(), 2);
  for (const std::string& page : pages) {
    EXPECT_THAT(page, StartsWith(kEsc + "E" + kEsc + "&l2A" + kEsc + "&l0O" + kEsc + "&l0L" + kEsc +
                                 "&l0E"));
    EXPECT_TRUE(page.ends_with(kEsc + "E"));
  }
  // Label 1 at 12 point: x 135 + 57.6 - 180, the first baseline 360 + 57.6 + 0.8 x 120, the
  // next 1.2 x 120 lower.
  EXPECT_THAT(pages[0],
              HasSubstr(kEsc + "(s1P" + kEsc + "(s12V" + kEsc + "(s4101T" + kEsc + "&a12.6H" +
                        kEsc + "&a513.6VN1" + kEsc + "&a12.6H" + kEsc + "&a657.6V1 ROAD"));
  // Label 30, column 3 of row 10: 135 + 2 x 1980 across, 360 + 9 x 720 down.
  EXPECT_THAT(pages[0], HasSubstr(kEsc + "&a3972.6H" + kEsc + "&a6993.6VN30"));
  EXPECT_THAT(pages[1], HasSubstr(kEsc + "&a12.6H" + kEsc + "&a513.6VN31"));
}

TEST(LabelJobs, StartingLaterLeavesTheFirstLabelsEmpty) {
  const std::vector<LabelSheet> sheets = BuiltInSheets();
  const EstimatedMetrics metrics;
  LabelJobs jobs(*FindSheet(sheets, "5160"), LabelText{}, metrics, 5, "");
  EXPECT_FALSE(jobs.Add(Record(1)));
  const std::string page = *jobs.Finish();
  // Label 5: column 2 of row 2.
  EXPECT_THAT(page, HasSubstr(kEsc + "&a1992.6H" + kEsc + "&a1233.6VN1"));
  EXPECT_EQ(page.find("&a12.6H"), std::string::npos);
}

TEST(FitLabel, StepsDownThenCutsAndNeverPassesTheEdge) {
  const EstimatedMetrics metrics;  // 0.5 em a character but the blank
  LabelText text;
  // 2 1/2 in less 2 x 57.6 dp = 1684.8 dp: 28 characters at 12 pt (60 dp each), 56 at 6 pt.
  const double width = 2.5 * 720, height = 720;
  EXPECT_EQ(FitLabel({std::string(28, 'A'), "", "", "", ""}, width, height, text, metrics).size,
            12);
  const LabelLines stepped =
      FitLabel({std::string(40, 'A'), "", "", "", ""}, width, height, text, metrics);
  EXPECT_EQ(stepped.size, 8);  // 40 x 5 x 8 = 1600 dp; at 8.5 pt 1700 is too wide
  EXPECT_TRUE(stepped.cuts.empty());
  const LabelLines cut =
      FitLabel({std::string(60, 'A'), "", "", "", ""}, width, height, text, metrics);
  EXPECT_EQ(cut.size, 6);
  ASSERT_EQ(cut.cuts.size(), 1u);
  EXPECT_EQ(cut.lines[0], std::string(56, 'A'));
  EXPECT_EQ(cut.cuts[0].kept, std::string(56, 'A'));
  // Five lines at 6 pt take 5 x 72 dp; a label 300 dp high has room for 2 after its insets.
  const LabelLines dropped = FitLabel({"A", "B", "C", "D", "E"}, width, 300, text, metrics);
  EXPECT_EQ(dropped.lines.size(), 2u);
  EXPECT_EQ(dropped.cuts.size(), 3u);
  EXPECT_EQ(dropped.cuts[0].kept, "");
}

}  // namespace
}  // namespace tavex
