#include "mailing/label_sheets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "mailing/glabels_templates.h"

namespace tavex {
namespace {

using ::testing::ElementsAre;

constexpr double kIn = 720;
constexpr double kMm = 720 / 25.4;

// The shapes and units glabels-data writes: inches, millimetres, bare points, a round label,
// a sheet of two grids, an "equiv" part and templates that cannot be read.
constexpr const char* kTemplates = R"(<?xml version="1.0"?>
<Glabels-templates>
  <Template brand="Avery" part="5160" size="US-Letter" _description="Address Labels">
    <Meta category="label"/>
    <Label-rectangle id="0" width="2.625in" height="1in" round="0.0625in">
      <Markup-margin size="0.0625in"/>
      <Layout nx="3" ny="10" x0="0.15625in" y0="0.5in" dx="2.78125in" dy="1in"/>
    </Label-rectangle>
  </Template>
  <Template brand="Acme" part="R40" size="A4" _description="Round">
    <Label-round id="0" radius="20mm">
      <Layout nx="4" ny="6" x0="10mm" y0="" dx="48mm" dy="45mm"/>
    </Label-round>
  </Template>
  <Template brand="Acme" part="TWO" size="Other" width="400" height="600" _description="Two">
    <Label-rectangle id="0" width="100" height="50">
      <Layout nx="2" ny="1" x0="0" y0="0" dx="200" dy="0"/>
      <Layout nx="1" ny="3" x0="50" y0="100" dx="0" dy="60"/>
    </Label-rectangle>
  </Template>
  <Template brand="Acme" part="TWO-B" equiv="TWO"/>
  <Template brand="Acme" part="NOPAPER" size="Nowhere">
    <Label-rectangle id="0" width="1in" height="1in"><Layout nx="1" ny="1" x0="0" y0="0" dx="0" dy="0"/></Label-rectangle>
  </Template>
  <Template brand="Acme" part="BADLEN" size="A4">
    <Label-rectangle id="0" width="wide" height="1in"><Layout nx="1" ny="1" x0="0" y0="0" dx="0" dy="0"/></Label-rectangle>
  </Template>
</Glabels-templates>
)";

const PaperTable kPapers = {{"A4", {210 * kMm, 297 * kMm}}, {"US-Letter", {8.5 * kIn, 11 * kIn}}};

TEST(GlabelsTemplates, ReadsEachTemplatesShapeAndGrids) {
  const auto sheets = ReadTemplates(kTemplates, kPapers, "t.xml");
  ASSERT_EQ(sheets.size(), 4u);
  const LabelSheet& avery = sheets[0];
  EXPECT_EQ(avery.name, "Avery 5160");
  EXPECT_EQ(avery.paper, "letter");
  EXPECT_EQ(avery.Count(), 30);
  EXPECT_DOUBLE_EQ(avery.label_width, 2.625 * kIn);
  EXPECT_DOUBLE_EQ(PlaceOfLabel(avery, 29).x, (0.15625 + 2 * 2.78125) * kIn);
  EXPECT_DOUBLE_EQ(PlaceOfLabel(avery, 29).y, 9.5 * kIn);

  const LabelSheet& round = sheets[1];
  EXPECT_DOUBLE_EQ(round.label_width, 40 * kMm);
  EXPECT_DOUBLE_EQ(round.label_height, 40 * kMm);
  EXPECT_DOUBLE_EQ(round.grids.at(0).top, 0);  // an empty offset is 0

  // Points without a unit; labels counted grid by grid.
  const LabelSheet& two = sheets[2];
  EXPECT_EQ(two.paper, "");
  EXPECT_DOUBLE_EQ(two.paper_width, 4000);
  EXPECT_EQ(two.Count(), 5);
  EXPECT_DOUBLE_EQ(PlaceOfLabel(two, 1).x, 2000);
  EXPECT_DOUBLE_EQ(PlaceOfLabel(two, 4).y, 1000 + 2 * 600);
  EXPECT_EQ(sheets[3].name, "Acme TWO-B");
  EXPECT_EQ(sheets[3].Count(), 5);
}

TEST(GlabelsTemplates, MalformedXmlIsAnError) {
  EXPECT_THROW(ReadTemplates("<Glabels-templates><Template>", kPapers, "t"), TemplateError);
  EXPECT_THROW(ReadPaperSizes("<a><b></a>"), TemplateError);
}

TEST(GlabelsTemplates, LengthsInEveryUnit) {
  const std::pair<const char*, double> cases[] = {
      {"1in", 720}, {"25.4mm", 720}, {"2.54cm", 720}, {"72pt", 720}, {"6pc", 720}, {"72", 720},
  };
  for (const auto& [text, expected] : cases) {
    double dp = 0;
    EXPECT_TRUE(ParseTemplateLength(text, dp)) << text;
    EXPECT_NEAR(dp, expected, 1e-9) << text;
  }
  double dp = 0;
  for (const char* bad : {"", "in", "1 inch", "1e400", "x1mm"}) {
    EXPECT_FALSE(ParseTemplateLength(bad, dp)) << bad;
  }
}

TEST(LabelSheets, FoundByNameOrCodeAndTheNearestOffered) {
  const std::vector<LabelSheet> sheets = BuiltInSheets();
  ASSERT_NE(FindSheet(sheets, "avery-5160"), nullptr);
  EXPECT_EQ(FindSheet(sheets, "avery-5160")->name, "Avery 5160");
  EXPECT_EQ(FindSheet(sheets, "l7163")->name, "Avery L7163");
  EXPECT_EQ(FindSheet(sheets, "5106"), nullptr);
  EXPECT_EQ(NearestSheets(sheets, "L7163x", 1), std::vector<std::string>{"Avery L7163"});
}

// The common sheets are built in, each with its count.
TEST(LabelSheets, TheCommonSheetsAreBuiltIn) {
  const std::vector<LabelSheet> sheets = BuiltInSheets();
  const std::pair<const char*, int> wanted[] = {
      {"5160", 30},  {"5161", 20},  {"5162", 14},  {"5163", 10},  {"5164", 6},   {"5167", 80},
      {"8160", 30},  {"L7160", 21}, {"L7161", 18}, {"L7162", 16}, {"L7163", 14}, {"L7173", 10},
      {"L7651", 65}, {"3422", 24},  {"3475", 24},  {"3490", 24}};
  for (const auto& [code, count] : wanted) {
    const LabelSheet* s = FindSheet(sheets, code);
    ASSERT_NE(s, nullptr) << code;
    EXPECT_EQ(s->Count(), count) << code;
    // Every label on the paper.
    const LabelPlace last = PlaceOfLabel(*s, s->Count() - 1);
    EXPECT_LE(last.x + s->label_width, s->paper_width + 1) << code;
    EXPECT_LE(last.y + s->label_height, s->paper_height + 1) << code;
  }
}

TEST(LabelSheets, GlabelsDataAddsItsTemplatesAfterTheBuiltInOnes) {
  if (!std::filesystem::exists(std::string(kGlabelsTemplates) + "/avery-us-templates.xml")) {
    GTEST_SKIP() << "glabels-data is not installed";
  }
  const std::vector<LabelSheet> sheets = KnownSheets();
  EXPECT_GT(sheets.size(), 1000u);
  EXPECT_EQ(FindSheet(sheets, "Avery 5160")->source, "built in");
  const LabelSheet* other = FindSheet(sheets, "Avery 5126");
  ASSERT_NE(other, nullptr);
  EXPECT_THAT(other->source, ::testing::EndsWith("avery-us-templates.xml"));
  for (const LabelSheet& s : sheets) {
    ASSERT_GT(s.Count(), 0) << s.name;
    ASSERT_GT(s.label_width, 0) << s.name;
  }
}

}  // namespace
}  // namespace tavex
