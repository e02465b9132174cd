#include "entry/envelope_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/testing/fake_terminal.h"
#include "console/testing/temp_dir.h"
#include "entry/entry_screens.h"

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
  // Column 10 of Courier: 144 + 720 dp, inner column 9; baseline 690 dp, inner row 4.
  EXPECT_EQ(Row(*view, 2 + 1 + 4),
            std::string("\xB3") + std::string(9, ' ') + "Carol" + std::string(64, ' ') + "\xB3");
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

}  // namespace
}  // namespace tavex
