// Mailings run whole: the PCL a printer gets, and the PDF read back with pdftotext -bbox. Every
// expected place is worked out by hand from the sheet's published geometry or the offsets set.
#include "mailing/mailing_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "console/base/fatal.h"
#include "console/printer/printer.h"
#include "console/testing/pdf_words.h"
#include "console/testing/temp_dir.h"
#include "mailing/envelope_mailing.h"
#include "printing/envelope_job/envelope.h"
#include "printing/printers.h"

namespace tavex {
namespace {

using ::testing::HasSubstr;

constexpr double kPt = 72;           // points an inch
constexpr double kMmPt = 72 / 25.4;  // points a millimetre

const NameRecord kJones{"Ms A. Jones", "12 High St", "Upton", "Kent", "CT1 2AB"};

// TAVFIND's job for kJones with env.dat PROPORTIONAL,2,10, byte for byte.
const std::string kTodaysJob =
    "\x1b(s1P\r\n"
    "\x1b(s4101T\r\n"
    "\x1b&l1O\r\n"
    "\r\n"
    "\r\n"
    "\x1b&a 10 L\r\n"
    "Ms A. Jones\r\n12 High St\r\nUpton\r\nKent\r\nCT1 2AB\r\n"
    "\x1b&l0H\r\n"
    "\x1b"
    "E\r\n";

const EnvelopeSettings kEnv{"PROPORTIONAL", 2, 10};

TEST(MailingEnvelopeJob, WithNothingAddedIsTodaysJobByteForByte) {
  EXPECT_EQ(MailingEnvelopeJob(kJones, kEnv, {}), kTodaysJob);
}

TEST(MailingEnvelopeJob, OffsetsAndPaperComeFirstAndTheReturnAddressLast) {
  EnvelopeAdditions a;
  a.shift = {42.52, -36};  // right and down as the envelope is read
  a.page_size_code = 81;
  a.return_lines = {"Ann Lee", "9 Elm Row"};
  a.return_size = 10;
  const std::string job = MailingEnvelopeJob(kJones, kEnv, a);
  // The envelope prints in landscape, where U moves the page down and Z to the left.
  const std::string prefix = "\x1b&l81A\x1b&l-36U\x1b&l-42.52Z";
  ASSERT_TRUE(job.starts_with(prefix));
  // Today's job, with the sender put in before its closing commands.
  const std::string rest = job.substr(prefix.size());
  const std::size_t close = kTodaysJob.rfind("\x1b&l0H");
  EXPECT_EQ(rest.substr(0, close), kTodaysJob.substr(0, close));
  EXPECT_TRUE(rest.ends_with(kTodaysJob.substr(close)));
  // 0.3 in from the edges: 216 - 144 dp across the logical page; baselines 10 pt apart + 20%.
  EXPECT_THAT(rest, HasSubstr("\x1b&l0E\x1b(s1P\x1b(s10V\x1b(s4101T\x1b&a72H\x1b&a316VAnn Lee"
                              "\x1b&a72H\x1b&a436V9 Elm Row"));
}

class MailingTest : public ::testing::Test {
 protected:
  MailingTest() { dir_.Write("env.dat", "PROPORTIONAL\r\n2\r\n10\r\n"); }
  void Names(int n) {
    std::string bytes;
    for (int i = 1; i <= n; ++i) {
      const std::string n = std::to_string(i);
      bytes.append("N").append(n).append(" PERSON,STREET").append(n).append(",TOWN,,\r\n");
    }
    dir_.Write("names.dat", bytes);
  }
  MailRequest Request(MailKind kind = MailKind::kEnvelopes) {
    MailRequest r;
    r.kind = kind;
    r.names_path = dir_.File("names.dat");
    r.env_path = dir_.File("env.dat");
    r.target = "file:" + dir_.File("out.pcl");
    return r;
  }
  static bool CanDraw() {
    const PrinterModule* module = LoadedPrinterModule();
    return module && module->pdf_start && module->metrics && module->metrics();
  }
  std::vector<std::vector<testing::PdfWord>> Pdf(MailRequest r) {
    r.pdf_path = dir_.File("out.pdf");
    const MailResult result = RunMailing(r);
    EXPECT_FALSE(result.fault) << result.fault_words;
    return testing::PdfWordsOfPages(r.pdf_path);
  }
  testing::TempDir dir_{"tavex-mailing"};
};

TEST_F(MailingTest, APclMailingOfThreeIsThreeOfTodaysJobs) {
  Names(3);
  const MailResult result = RunMailing(Request());
  EXPECT_EQ(result.selected, 3);
  EXPECT_EQ(result.printed, 3);
  std::string expected;
  for (int i = 1; i <= 3; ++i) {
    expected += EnvelopeJob(
        {"N" + std::to_string(i) + " PERSON", "STREET" + std::to_string(i), "TOWN", "", ""}, kEnv);
  }
  EXPECT_EQ(dir_.Read("out.pcl"), expected);
}

TEST_F(MailingTest, NothingSelectedPrintsNothing) {
  Names(2);
  MailRequest r = Request();
  r.selection.kind = Selection::Kind::kField;
  r.selection.text = "NOBODY";
  EXPECT_EQ(RunMailing(r).selected, 0);
  EXPECT_FALSE(dir_.Exists("out.pcl"));
}

TEST_F(MailingTest, AnOffsetAddsTheRegistrationToEachJobAndMovesThePreviewAsMuch) {
  if (!CanDraw()) GTEST_SKIP() << "no drawing in this build";
  Names(2);
  MailRequest r = Request();
  const auto plain = Pdf(r);
  r.settings = ParseSuiteSettings("[printer " + r.target + "]\nacross = 1/4 in\ndown = -3 mm\n");
  RunMailing(r);
  const std::string pcl = dir_.Read("out.pcl");
  std::size_t at = 0;
  int jobs = 0;
  while ((at = pcl.find("\x1b&l-85.04U\x1b&l-180Z\x1b(s1P", at)) != std::string::npos) {
    ++jobs;
    ++at;
  }
  EXPECT_EQ(jobs, 2);
  EXPECT_TRUE(pcl.starts_with("\x1b&l-85.04U"));
  const auto moved = Pdf(r);
  ASSERT_EQ(plain.size(), 2u);
  ASSERT_EQ(moved.size(), 2u);
  for (std::size_t page = 0; page < 2; ++page) {
    ASSERT_EQ(moved[page].size(), plain[page].size());
    for (std::size_t w = 0; w < plain[page].size(); ++w) {
      EXPECT_NEAR(moved[page][w].x_min - plain[page][w].x_min, 18, 0.01);
      EXPECT_NEAR(moved[page][w].y_min - plain[page][w].y_min, -3 * kMmPt, 0.01);
    }
  }
}

// The printer's page draws the mailing's PDF, never changes its jobs. With env.dat's margin at
// column 60 in CG Times the name starts 14.4 + 60 x 3 = 194.4 pt from the envelope's left edge
// on the envelope as the page; the No. 10 envelope lies 792 - 684 = 108 pt from the left of
// Letter's landscape page, 841.89 - 684 = 157.89 pt from A4's. A job that selects its paper
// (paper = select) is laid on the envelope, whatever the page setting.
struct MailingPaperCase {
  const char* name;
  const char* section;
  double moved;  // points to the left
};

void PrintTo(const MailingPaperCase& c, std::ostream* os) {
  *os << c.name;
}

class MailingPaper : public MailingTest, public ::testing::WithParamInterface<MailingPaperCase> {};

TEST_P(MailingPaper, TheEnvelopeIsDrawnWhereItLiesOnThePrintersPage) {
  if (!CanDraw()) GTEST_SKIP() << "no drawing in this build";
  const MailingPaperCase& c = GetParam();
  dir_.Write("env.dat", "PROPORTIONAL\r\n2\r\n60\r\n");
  Names(1);
  MailRequest r = Request();
  RunMailing(r);
  const std::string plain_jobs = dir_.Read("out.pcl");
  r.settings = ParseSuiteSettings("[printer " + r.target + "]\n" + c.section);
  if (!r.settings.For(r.target).select_paper) {
    std::filesystem::remove(dir_.File("out.pcl"));
    RunMailing(r);
    EXPECT_EQ(dir_.Read("out.pcl"), plain_jobs);
  }
  const auto pages = Pdf(r);
  ASSERT_EQ(pages.size(), 1u);
  double left = -1;
  for (const testing::PdfWord& w : pages[0]) {
    if (w.text == "N1") left = w.x_min;
  }
  EXPECT_NEAR(left, 194.4 - c.moved, 0.3);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, MailingPaper,
    ::testing::Values(MailingPaperCase{"TheEnvelopeAsThePage", "", 0},
                      MailingPaperCase{"LetterEdgeFed", "page = letter\nfeed = edge\n", 108},
                      MailingPaperCase{"A4EdgeFed", "page = a4\nfeed = edge\n", 157.89},
                      MailingPaperCase{"TheJobSelectsTheEnvelope",
                                       "paper = select\npage = letter\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MailingTest, TheReturnAddressIsAtTheTopLeftOfEveryEnvelope) {
  if (!CanDraw()) GTEST_SKIP() << "no drawing in this build";
  Names(2);
  MailRequest r = Request();
  r.settings =
      ParseSuiteSettings("[return address]\nline = Ann Lee\nline = 9 Elm Row\nsize = 10\n");
  const auto pages = Pdf(r);
  ASSERT_EQ(pages.size(), 2u);
  for (const auto& words : pages) {
    ASSERT_GE(words.size(), 4u);
    // Read first: nearest the top. 0.3 in = 21.6 pt in; the first baseline 1 em lower.
    EXPECT_EQ(words[0].text, "Ann");
    EXPECT_NEAR(words[0].x_min, 21.6, 0.5);
    EXPECT_NEAR(words[0].y_max, 21.6 + 10, 3);
    EXPECT_EQ(words[2].text, "9");
    EXPECT_NEAR(words[2].x_min, 21.6, 0.5);
    EXPECT_NEAR(words[2].y_max - words[0].y_max, 12, 0.5);
  }
}

// A printer that fails on its third write: the envelopes before it went, the third is next.
TEST_F(MailingTest, APrinterFaultSaysHowManyWentAndWhichWasNext) {
  static int writes;
  class Failing : public PrinterDevice {
   public:
    void Write(const std::uint8_t*, std::size_t) override {
      if (++writes == 3) FatalError(ErrorCode::kDeviceFault);
    }
    void Close() override {}
  };
  static const bool registered = [] {
    RegisterPrinterTarget("failing:", [](std::string_view) -> std::unique_ptr<PrinterDevice> {
      return std::make_unique<Failing>();
    });
    return true;
  }();
  (void)registered;
  writes = 0;
  Names(5);
  MailRequest r = Request();
  r.target = "failing:";
  const MailResult result = RunMailing(r);
  EXPECT_TRUE(result.fault);
  EXPECT_EQ(result.fault_words, "Device fault");
  EXPECT_EQ(result.printed, 2);
  EXPECT_EQ(result.next_ordinal, 3);
  EXPECT_EQ(result.next_line, 3);
  EXPECT_EQ(result.next_name, "N3 PERSON");
  // Started again there, the rest go.
  r = Request();
  r.start_at = 3;
  EXPECT_EQ(RunMailing(r).printed, 3);
  EXPECT_TRUE(dir_.Read("out.pcl").starts_with(
      EnvelopeJob({"N3 PERSON", "STREET3", "TOWN", "", ""}, kEnv)));
}

struct Placement {
  const char* name;
  const char* sheet;
  int record;   // 1-based in the mailing
  int page;     // 1-based
  double x, y;  // the label's top left corner, points, from the maker's figures
  double w, h;  // the label's size, points
};
void PrintTo(const Placement& p, std::ostream* out) {
  *out << p.name;
}

// Avery 5160: 2 5/8 x 1 in, 3 x 10, first label 3/16 in and 1/2 in in, pitch 2 3/4 x 1 in.
// Avery L7163: 99.1 x 38.1 mm, 2 x 7, first label 4.65 mm and 15.15 mm in, pitch 101.6 mm.
const Placement kPlacements[] = {
    {"Avery5160First", "Avery 5160", 1, 1, 0.1875 * kPt, 0.5 * kPt, 2.625 * kPt, kPt},
    // Label 14: column 2, row 5.
    {"Avery5160Middle", "Avery 5160", 14, 1, 2.9375 * kPt, 4.5 * kPt, 2.625 * kPt, kPt},
    {"Avery5160Last", "Avery 5160", 30, 1, 5.6875 * kPt, 9.5 * kPt, 2.625 * kPt, kPt},
    {"Avery5160ThirtyFirstStartsPageTwo", "Avery 5160", 31, 2, 0.1875 * kPt, 0.5 * kPt, 2.625 * kPt,
     kPt},
    {"L7163First", "Avery L7163", 1, 1, 4.65 * kMmPt, 15.15 * kMmPt, 99.1 * kMmPt, 38.1 * kMmPt},
    // Label 8: column 2, row 4.
    {"L7163Middle", "Avery L7163", 8, 1, 106.25 * kMmPt, 129.45 * kMmPt, 99.1 * kMmPt,
     38.1 * kMmPt},
    {"L7163Last", "Avery L7163", 14, 1, 106.25 * kMmPt, 243.75 * kMmPt, 99.1 * kMmPt, 38.1 * kMmPt},
};

class LabelPlacement : public MailingTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(LabelPlacement, TheRecordsLinesAreOnItsLabel) {
  if (!CanDraw()) GTEST_SKIP() << "no drawing in this build";
  const Placement& p = GetParam();
  Names(31);
  const std::vector<LabelSheet> sheets = BuiltInSheets();
  MailRequest r = Request(MailKind::kLabels);
  r.sheet = FindSheet(sheets, p.sheet);
  ASSERT_NE(r.sheet, nullptr);
  const auto pages = Pdf(r);
  ASSERT_GE(pages.size(), static_cast<std::size_t>(p.page));
  const std::string name = "N" + std::to_string(p.record);
  const std::string street = "STREET" + std::to_string(p.record);
  const auto& words = pages[p.page - 1];
  int found = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i].text != name && words[i].text != street) continue;
    ++found;
    // The text starts 0.08 in (5.76 pt) in from the label's left and top edges, inside it.
    EXPECT_NEAR(words[i].x_min, p.x + 5.76, 0.5) << words[i].text;
    EXPECT_GT(words[i].y_min, p.y + 4);
    EXPECT_LT(words[i].y_max, p.y + p.h);
    if (words[i].text == name) {
      EXPECT_LT(words[i].y_min, p.y + 5.76 + 2);
      ASSERT_LT(i + 1, words.size());
      EXPECT_EQ(words[i + 1].text, "PERSON");
      EXPECT_LT(words[i + 1].x_max, p.x + p.w - 5.76);
    }
  }
  EXPECT_EQ(found, 2) << "the name and the street of " << name;
}

INSTANTIATE_TEST_SUITE_P(Sheets, LabelPlacement, ::testing::ValuesIn(kPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MailingTest, StartFiveLeavesTheFirstFourLabelsEmpty) {
  if (!CanDraw()) GTEST_SKIP() << "no drawing in this build";
  Names(2);
  const std::vector<LabelSheet> sheets = BuiltInSheets();
  MailRequest r = Request(MailKind::kLabels);
  r.sheet = FindSheet(sheets, "5160");
  r.first_label = 5;
  const auto pages = Pdf(r);
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_FALSE(pages[0].empty());
  // Label 5 is column 2 of row 2; label 6 column 3. Nothing above row 2.
  EXPECT_EQ(pages[0][0].text, "N1");
  EXPECT_NEAR(pages[0][0].x_min, 2.9375 * kPt + 5.76, 0.5);
  for (const auto& w : pages[0]) EXPECT_GT(w.y_min, 1.5 * kPt) << w.text;
}

// A line too long for the label at the smallest size is cut there and named, never drawn over
// the next label.
TEST_F(MailingTest, ALineThatDoesNotFitIsCutAndReported) {
  if (!CanDraw()) GTEST_SKIP() << "no drawing in this build";
  const std::string long_name(30, 'W');
  dir_.Write("names.dat", "A,B,,,\r\n" + long_name + " " + long_name + ",2 ROAD,,,\r\n");
  const std::vector<LabelSheet> sheets = BuiltInSheets();
  MailRequest r = Request(MailKind::kLabels);
  r.sheet = FindSheet(sheets, "Avery 5167");  // 1 3/4 x 1/2 in
  r.pdf_path = dir_.File("cut.pdf");
  const MailResult result = RunMailing(r);
  ASSERT_EQ(result.cuts.size(), 1u);
  EXPECT_EQ(result.cuts[0].ordinal, 2);
  EXPECT_EQ(result.cuts[0].label, 2);
  EXPECT_EQ(result.cuts[0].text, long_name + " " + long_name);
  EXPECT_LT(result.cuts[0].kept.size(), long_name.size());
  // Label 2 of 5167: 9/32 + 2 1/16 in from the left, 1 3/4 in wide.
  const double right = (0.28125 + 2.0625 + 1.75) * kPt;
  const auto pages = testing::PdfWordsOfPages(r.pdf_path);
  ASSERT_EQ(pages.size(), 1u);
  for (const auto& w : pages[0]) EXPECT_LT(w.x_max, right) << w.text;
}

// The calibration envelope's crosses stand 1 in from the nearest edges of a No. 10 (9 1/2 x
// 4 1/8 in, landscape) and at its centre; the sheet's at the centre of each label.
TEST_F(MailingTest, CalibrationMarksStandWhereThePageSays) {
  if (!CanDraw()) GTEST_SKIP() << "no drawing in this build";
  const auto crosses = [&](MailRequest r) {
    r.pdf_path = dir_.File("calibration.pdf");
    RunCalibration(r);
    std::vector<std::pair<double, double>> centres;
    const auto pages = testing::PdfWordsOfPages(r.pdf_path);
    for (const auto& w : pages.at(0)) {
      if (w.text == "+") centres.push_back({(w.x_min + w.x_max) / 2, w.y_max});
    }
    return centres;
  };
  const auto envelope = crosses(Request());
  ASSERT_GE(envelope.size(), 3u);
  // The + is centred 0.3 em (3.6 pt) above its baseline; the word box ends 0.2 em below it.
  const std::pair<double, double> expected[] = {
      {72, 72}, {9.5 * kPt - 72, 4.125 * kPt - 72}, {4.75 * kPt, 2.0625 * kPt}};
  for (const auto& [x, y] : expected) {
    bool found = false;
    for (const auto& [cx, bottom] : envelope) {
      found |= std::fabs(cx - x) < 0.5 && std::fabs(bottom - 2.4 - 3.6 - y) < 1.5;
    }
    EXPECT_TRUE(found) << x << "," << y;
  }
  const std::vector<LabelSheet> sheets = BuiltInSheets();
  MailRequest r = Request(MailKind::kLabels);
  r.sheet = FindSheet(sheets, "L7163");
  const auto labels = crosses(r);
  ASSERT_EQ(labels.size(), 14u);
  // Label 1's centre: 4.65 + 99.1 / 2 mm across, 15.15 + 38.1 / 2 mm down.
  EXPECT_NEAR(labels[0].first, (4.65 + 49.55) * kMmPt, 0.5);
  EXPECT_NEAR(labels[0].second - 6, (15.15 + 19.05) * kMmPt, 1.5);
}

}  // namespace
}  // namespace tavex
