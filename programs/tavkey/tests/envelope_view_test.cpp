#include "programs/tavkey/envelope_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/core/console.h"
#include "console/testing/fake_terminal.h"
#include "console/testing/pdf_words.h"
#include "console/testing/print_case.h"
#include "console/testing/scoped_env.h"
#include "console/testing/temp_dir.h"
#include "pcl/paper.h"
#include "programs/tavkey/entry_screens.h"
#include "programs/tavkey/envelope_settings.h"

namespace tavex {
namespace {

using testing::TempDir;

// A No. 10 envelope in landscape, drawn in a box of 20 x 80: 18 rows of 2970/18 = 165 dp and
// 78 columns of 6840/78 = 87.7 dp inside the border.
PclPage Page(const std::vector<std::pair<double, std::string>>& lines, double x) {
  PclPage page;
  page.envelope_width = 6840;
  page.envelope_height = 2970;
  page.logical_left = 144;
  for (const auto& [y, text] : lines) {
    TextRun run;
    run.x = x;
    run.y = y;
    for (const char c : text) run.chars.push_back(static_cast<unsigned char>(c));
    page.runs.push_back(run);
  }
  return page;
}

TEST(SketchEnvelope, PutsEachLineAtItsScaledPlace) {
  // Column 40 of CG Times: 144 + 1200 = 1344 dp, inner column 15. Baselines 1410, 1530,
  // 1650 and 1770 dp scale to rows 8, 9, 10 and 10; the last goes on below the third.
  const auto rows = SketchEnvelope(
      Page({{1410, "JOHN"}, {1530, "123 MAIN"}, {1650, "APT 4B"}, {1770, "SPRINGFIELD"}}, 1200), 20,
      80);
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[0], std::string("\xDA") + std::string(78, '\xC4') + "\xBF");
  EXPECT_EQ(rows[19], std::string("\xC0") + std::string(78, '\xC4') + "\xD9");
  const auto inner = [&](int row) { return rows[row + 1].substr(1, 78); };
  EXPECT_EQ(inner(8), std::string(15, ' ') + "JOHN" + std::string(59, ' '));
  EXPECT_EQ(inner(9).substr(15, 8), "123 MAIN");
  EXPECT_EQ(inner(10).substr(15, 6), "APT 4B");
  EXPECT_EQ(inner(11).substr(15, 11), "SPRINGFIELD");
  EXPECT_EQ(inner(7), std::string(78, ' '));
}

// The finest whole-cell scale at which the envelope fits, a row two columns' inches tall.
TEST(SketchEnvelope, ChoosesTheScaleAtTheEnvelopesProportions) {
  struct ScaleCase {
    const char* name;
    const char* envelope;
    int most_rows, most_cols;
    SketchScale want;
    const char* text;
  };
  // No. 10, 9.5 x 4.125 in: 76 x 16.5 (17) cells at 8 an inch, 57 x 12.4 at 6, 48 x 10.3 at 5.
  // C5, 9.02 x 6.38 in: at 6 an inch 19 rows inside, at 5 45 x 16.
  const std::vector<ScaleCase> cases = {
      {"No10InTheView", "no10", 20, 80, {8, 19, 78}, "1 column = 1/8 in, 1 row = 1/4 in"},
      {"No10InTheSettings", "no10", 12, 72, {5, 12, 50}, "1 column = 1/5 in, 1 row = 2/5 in"},
      {"C5InTheView", "c5", 20, 80, {5, 18, 47}, "1 column = 1/5 in, 1 row = 2/5 in"},
      {"NothingFits", "no10", 2, 2, {1, 4, 12}, "1 column = 1 in, 1 row = 2 in"},
  };
  for (const ScaleCase& c : cases) {
    const PaperSize& size = *FindPaperSize(c.envelope);
    PclPage page;
    page.envelope_width = size.length;
    page.envelope_height = size.width;
    const SketchScale scale = ChooseSketchScale(page, c.most_rows, c.most_cols);
    EXPECT_EQ(scale.per_inch, c.want.per_inch) << c.name;
    EXPECT_EQ(scale.rows, c.want.rows) << c.name;
    EXPECT_EQ(scale.cols, c.want.cols) << c.name;
    EXPECT_EQ(ScaleText(scale), c.text) << c.name;
  }
}

TEST(SketchEnvelope, CutsTextAtTheRightSideAndLeavesOutWhatIsOffTheEnvelope) {
  // 6000 dp: 144 + 6000 = 6144, inner column 70; 8 of the 12 characters fit.
  const auto rows = SketchEnvelope(Page({{600, "ABCDEFGHIJKL"}, {3000, "BELOW"}}, 6000), 20, 80);
  EXPECT_EQ(rows[1 + 3].substr(71, 9), "ABCDEFGH\xB3");
  for (const auto& row : rows) EXPECT_EQ(row.find("BELOW"), std::string::npos);
}

// On larger paper the page's runs lie the envelope's place further right and down; the sketch
// is of the envelope, so it comes out the same.
TEST(SketchEnvelope, PlacesTheTextOnTheEnvelopeWhereItSitsOnLargerPaper) {
  const auto on_envelope = SketchEnvelope(Page({{1410, "JOHN"}, {1530, "123 MAIN"}}, 1200), 20, 80);
  PclPage on_paper = Page({{1410 + 360, "JOHN"}, {1530 + 360, "123 MAIN"}}, 1200 + 720);
  on_paper.envelope_left = 720;
  on_paper.envelope_top = 360;
  EXPECT_EQ(SketchEnvelope(on_paper, 20, 80), on_envelope);
}

using testing::RecordingTerminal;
constexpr auto Row = testing::TrimmedScreenRow;

bool SameCells(const Screen& a, const Screen& b) {
  for (int r = 1; r <= Screen::kRows; ++r) {
    for (int c = 1; c <= Screen::kCols; ++c) {
      if (!(a.At(r, c) == b.At(r, c))) return false;
    }
  }
  return true;
}

class EnvelopeView : public ::testing::Test,
                     public testing::BasicConsoleFixture<RecordingTerminal> {
 protected:
  EnvelopeView() { dir.Write("names.dat", "Carol,3 Pine,,,\r\n"); }

  // V on the card of choice C, a key to come back, then leave.
  void ViewCarol() {
    term.Type("c");
    term.Type("car\r");
    term.Type("v");
    term.Type("x");
    term.Type("l");
    term.Type("d");
    RunEntrySession(dir.path());
    EXPECT_TRUE(term.keys.empty());
  }

  TempDir dir;
  RecordingTerminal& term = terminal;
};

TEST_F(EnvelopeView, DrawsTheEnvelopeWritesItsFilesAndPutsTheCardBack) {
  dir.Write("env.dat", "COURIER\r\n0\r\n10\r\n");
  ViewCarol();
  const Screen* view = term.Showing(25, "press any key to return to the card");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Row(*view, 1), " Envelope: No. 10 envelope (4 1/8 x 9 1/2 in), Courier 10 pitch");
  // At 8 columns an inch the No. 10 envelope is 76 x 17 cells inside the box, which stands
  // from column 2. Column 10 of Courier: 144 + 720 dp, inner column 9 of 90 dp; baseline
  // 690 dp, inner row 3 of 180 dp.
  EXPECT_EQ(Row(*view, 2 + 1 + 3),
            std::string(" \xB3") + std::string(9, ' ') + "Carol" + std::string(62, ' ') + "\xB3");
  EXPECT_EQ(Row(*view, 2 + 18), std::string(" \xC0") + std::string(76, '\xC4') + "\xD9");
  EXPECT_EQ(Row(*view, 21),
            " Scale: 1 column = 1/8 in, 1 row = 1/4 in; the letters are not to scale.");
#ifdef TAVEX_ENVELOPE_DRAWING
  EXPECT_EQ(Row(*view, 22), std::string(" PDF: ") + dir.File("envelope.pdf"));
  EXPECT_EQ(Row(*view, 23), std::string(" PNG: ") + dir.File("envelope.png"));
  EXPECT_EQ(dir.Read("envelope.pdf").substr(0, 5), "%PDF-");
  EXPECT_EQ(dir.Read("envelope.png").substr(1, 3), "PNG");
#else
  EXPECT_EQ(Row(*view, 22), " This build draws no PDF or PNG (cairo was not found).");
  EXPECT_FALSE(dir.Exists("envelope.pdf"));
#endif
  // The key waits: the card, the view, the card again, exactly as it was.
  std::size_t at = 0;
  while (at < term.waits.size() && &term.waits[at] != view) ++at;
  ASSERT_GT(at, 0u);
  ASSERT_LT(at + 1, term.waits.size());
  EXPECT_TRUE(SameCells(term.waits[at - 1], term.waits[at + 1]));
  EXPECT_EQ(Row(term.waits[at + 1], 18), "    (<V> shows the envelope before it is printed)");
}

// Thirteen empty lines put the last address line past the text area: the job takes two
// envelopes, and the view says so under the drawing of the first.
TEST_F(EnvelopeView, SaysWhenTheAddressRunsOnToAnotherEnvelope) {
  dir.Write("env.dat", "COURIER\r\n13\r\n10\r\n");
  const NameRecord record{"Carol", "3 Pine", "Apt 2", "Springfield", "USA"};
  term.Type("x");
  ShowEnvelopeView(record, dir.path());
#ifdef TAVEX_ENVELOPE_DRAWING
  const int row = 24;
#else
  const int row = 23;
#endif
  EXPECT_NE(term.Showing(row,
                         "The address runs on to another envelope: 2 envelopes, the first "
                         "drawn."),
            nullptr);
  ASSERT_EQ(EnvelopePages(record, ReadEnvelopeSettings(dir.File("env.dat"))).size(), 2u);
}

TEST_F(EnvelopeView, AMissingEnvDatIsANoticeOnTheCard) {
  ViewCarol();
  EXPECT_NE(term.Showing(22, "Cannot show the envelope: File not found - env.dat"), nullptr);
  EXPECT_FALSE(dir.Exists("envelope.pdf"));
}

// A settings file that fails to read is closed again: the next envelope reads its own.
TEST_F(EnvelopeView, AFailedReadLeavesTheSettingsFileClosed) {
  dir.Write("env.dat", "COURIER\r\n");  // two items short
  const NameRecord carol{"Carol", "3 Pine", "", "", ""};
  ShowEnvelopeView(carol, dir.path());
  EXPECT_EQ(Row(TheConsole().screen, 22).find("Cannot show the envelope: Input past end of file"),
            7u);
  TempDir good;
  good.Write("env.dat", "COURIER,0,10\r\n");
  term.Type("x");
  ShowEnvelopeView(carol, good.path());
  EXPECT_NE(term.Showing(25, "press any key to return to the card"), nullptr);
}

// The S drawing and the V view follow the column rule and the page of tavex.conf's section for
// the printer of the run. CG Times 12 point at column 40, from the logical page's edge 144 dp in:
// at its blank of 30 dp, 1344 dp; at 1/10 in, 3024 dp. The S box has cells of 6840 / 48 = 142.5 dp
// from column 10 of the screen (inner columns 9 and 21); the V box, 6840 / 76 = 90 dp from
// column 3 (inner columns 14 and 33).
struct RuleCase {
  const char* name;
  const char* conf;  // nullptr: no tavex.conf
  const char* lpt1;  // TAVEX_LPT1; nullptr: unset, the first parallel port
  std::size_t s_at, v_at;
  const char* words;  // the S screen's line on the rule
};
using testing::PrintTo;

class PictureRules : public EnvelopeView, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(PictureRules, TheSDrawingAndTheVViewCountColumnsByThePrintersRule) {
  const RuleCase& c = GetParam();
  TempDir config;
  if (c.conf) config.Write("tavex/tavex.conf", c.conf);
  const testing::ScopedEnv xdg("XDG_CONFIG_HOME", config.path());
  const testing::ScopedEnv lpt1("TAVEX_LPT1",
                                c.lpt1 ? std::optional<std::string>(c.lpt1) : std::nullopt);
  dir.Write("env.dat", "PROPORTIONAL\r\n0\r\n40\r\n");
  const auto column_of_carol = [](const Screen& screen) {
    for (int r = 1; r <= Screen::kRows; ++r) {
      if (const auto at = Row(screen, r).find("Carol"); at != std::string::npos) return at;
    }
    return std::string::npos;
  };
  term.Type("q");
  ShowEnvelopeSettings(dir.path());
  ASSERT_FALSE(term.waits.empty());
  EXPECT_EQ(column_of_carol(term.waits[0]), c.s_at);
  EXPECT_EQ(Row(term.waits[0], 20), std::string("        ") + c.words);
  term.Type("x");
  ShowEnvelopeView(NameRecord{"Carol", "3 Pine", "", "", ""}, dir.path());
  const Screen* view = term.Showing(25, "press any key to return to the card");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(column_of_carol(*view), c.v_at);
#ifdef TAVEX_ENVELOPE_DRAWING
  // The PDF beside names.dat is drawn by the same rule, and its caption names it.
  std::string text;
  for (const auto& page : testing::PdfWordsOfPages(dir.File("envelope.pdf"))) {
    for (const testing::PdfWord& word : page) text += word.text + " ";
  }
  const bool tenth = std::string(c.words).find("1/10 in") != std::string::npos;
  EXPECT_NE(text.find(tenth ? "1/10 in each" : "the width of its blank"), std::string::npos)
      << text;
#endif
}

constexpr const char* kFaceWords =
    "Columns count the face's HMI (its blank); the page is the envelope.";
constexpr const char* kTenthWords =
    "Columns count 1/10 in, whatever the face; the page is the envelope.";

INSTANTIATE_TEST_SUITE_P(
    Rules, PictureRules,
    ::testing::Values(
        RuleCase{"NoSettingsFile", nullptr, "file:job.pcl", 18, 16, kFaceWords},
        RuleCase{"Face", "[printer file:job.pcl]\ncolumns = face\n", "file:job.pcl", 18, 16,
                 kFaceWords},
        RuleCase{"Tenth", "[printer file:job.pcl]\ncolumns = tenth\n", "file:job.pcl", 30, 35,
                 kTenthWords},
        RuleCase{"TenthForAnotherPrinter", "[printer file:other.pcl]\ncolumns = tenth\n",
                 "file:job.pcl", 18, 16, kFaceWords},
        RuleCase{"TenthForTheFirstParallelPort", "[printer /dev/lp0]\ncolumns = tenth\n", nullptr,
                 30, 35, kTenthWords},
        // Edge-fed on Letter the envelope's left lies 1080 dp right of the page's:
        // 3024 - 1080 = 1944 dp, S inner column 13, V inner column 21.
        RuleCase{"TenthOnLetterEdgeFed",
                 "[printer file:job.pcl]\ncolumns = tenth\npage = letter\nfeed = "
                 "edge\n",
                 "file:job.pcl", 22, 23, "Columns: 1/10 in; Letter, edge-fed: text 1.50 in left."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavex
