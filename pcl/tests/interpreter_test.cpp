// The interpreter on byte streams; every expected position is worked out by hand from PCL's
// rules for the default No. 10 envelope in landscape:
//   logical page 9 1/2 in less 2 x 1/5 in = 6552 dp wide, 4 1/8 in = 2970 dp high;
//   VMI 8/48 in = 120 dp; top margin 1/2 in = 360 dp; first baseline 360 + 0.75 x 120 = 450;
//   Courier 10 pitch: HMI 72 dp; CG Times 12 pt with the test widths below: space (the HMI)
//   0.25 em = 30 dp, every other character 0.5 em = 60 dp.
// Every line of the job ends in CR LF, so each command line moves the cursor down one VMI.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "pcl/assumptions.h"
#include "pcl/envelope_place.h"
#include "pcl/interpreter.h"

namespace tavex {
namespace {

class TestMetrics : public GlyphMetrics {
 public:
  double AdvanceEm(PclFace face, char32_t ch) const override {
    if (face == PclFace::kCourier) return 0.6;
    return ch == U' ' ? 0.25 : 0.5;
  }
};

const std::string kEsc = "\x1b";
const std::string kProportional = kEsc + "(s1P\r\n" + kEsc + "(s4101T\r\n";
const std::string kFixed = kEsc + "(s0P\r\n" + kEsc + "(s3T\r\n";
const std::string kLandscape = kEsc + "&l1O\r\n";
const std::string kEnd = kEsc + "&l0H\r\n" + kEsc + "E\r\n";

std::string Margin(const std::string& number) {
  return kEsc + "&a" + number + "L\r\n";
}

std::string Lines(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "\r\n";
  return out;
}

std::string Record(const std::vector<std::string>& fields) {
  std::string out;
  for (const auto& f : fields) out += f + "\r\n";
  return out;
}

const std::vector<std::string> kSmith = {"JOHN A. SMITH", "123 MAIN STREET", "APT 4B",
                                         "SPRINGFIELD, IL 62704", ""};

// The envelope job as the search program sends it.
std::string Job(bool proportional, int top_lines, const std::string& margin,
                const std::vector<std::string>& record = kSmith) {
  return (proportional ? kProportional : kFixed) + kLandscape + Lines(top_lines) + Margin(margin) +
         Record(record) + kEnd;
}

struct ExpectedRun {
  double x;
  double y;
  std::string text;
  PclFace face;
  std::size_t page = 0;  // of its job
};

struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::vector<ExpectedRun>> jobs;  // the runs of each job, page by page
  PclSettings settings = {};
};

std::vector<ExpectedRun> Smith(double x, double first, PclFace face) {
  return {{x, first, "JOHN A. SMITH", face},
          {x, first + 120, "123 MAIN STREET", face},
          {x, first + 240, "APT 4B", face},
          {x, first + 360, "SPRINGFIELD, IL 62704", face}};
}

constexpr PclFace kTimes = PclFace::kCgTimes;
constexpr PclFace kCourier = PclFace::kCourier;

// Orientation puts the cursor back on the first baseline (450); its CR LF makes that 570;
// TopLines empty lines and the margin line's CR LF follow.
std::vector<Case> Cases() {
  const std::string a100(100, 'A');
  std::vector<Case> cases = {
      {"ExampleJob", Job(true, 2, " 10 "), {Smith(300, 930, kTimes)}},
      {"FixedFace", Job(false, 2, " 10 "), {Smith(720, 930, kCourier)}},
      {"TopLinesZero", Job(true, 0, " 10 "), {Smith(300, 690, kTimes)}},
      {"TopLinesThree", Job(true, 3, " 10 "), {Smith(300, 1050, kTimes)}},
      {"LeftMarginZero", Job(false, 2, " 0 "), {Smith(0, 930, kCourier)}},
      {"LeftMarginSevenAndAHalf", Job(false, 2, " 7.5 "), {Smith(540, 930, kCourier)}},
      {"LeftMarginSevenAndAHalfProportional", Job(true, 2, " 7.5 "), {Smith(225, 930, kTimes)}},
      // The printer channel breaks the 100-byte line after 80 with its own CR LF.
      {"LongLineBrokenByTheChannel",
       Job(false, 0, " 10 ", {a100.substr(0, 80) + "\r\n" + a100.substr(80), "B", "", "", ""}),
       {{{720, 690, a100.substr(0, 80), kCourier},
         {720, 810, a100.substr(80), kCourier},
         {720, 930, "B", kCourier}}}},
      {"TwoJobsInOneStream",
       Job(true, 2, " 10 ") + Job(false, 0, " 0 ", {"X", "", "", "", ""}),
       {Smith(300, 930, kTimes), {{0, 690, "X", kCourier}}}},
      // Combined parameters in lower case: (s1p4101T; &l1o2E sets landscape and a top margin
      // of 2 lines (240 dp), which does not move the cursor; &a10l0R sets the margin at 10
      // columns of 30 dp, moving the cursor there, and goes to row 0 at 240 + 90 = 330.
      {"CombinedLowerCase",
       kEsc + "(s1p4101T" + kEsc + "&l1o2E" + kEsc + "&a10l0R" + "AB CD" + kEnd,
       {{{300, 330, "AB CD", kTimes}}}},
      // Commands not acted on are skipped whole, their data too; a malformed sequence ends at
      // the byte that breaks it, and that byte is text again.
      {"UnknownCommandsSkippedWhole",
       kLandscape + kEsc + "&l2X" + kEsc + "*c100a200b0P" + kEsc + "(s3B" + kEsc +
           "*b3W\x01\x02\x03" + kEsc + "z" + "HI" + kEnd,
       {{{0, 570, "HI", kCourier}}}},
      {"MalformedSequence",
       kLandscape + kEsc + "&a\x01Z" + kEsc + "\x02Y" + kEnd,
       {{{0, 570, "ZY", kCourier}}}},
      // Cut off inside the margin command: what came before is on the page.
      // Value fields: leading zeros count for nothing, the magnitude stops at 32767 (a margin
      // that far right is ignored), a sign makes a move relative: after "AB" at 144 dp, 3
      // columns of 72 dp on.
      {"LeadingZerosInAValue",
       kLandscape + kEsc + "&a" + std::string(40, '0') + "5L" + "X" + kEnd,
       {{{360, 570, "X", kCourier}}}},
      {"AValueTooLargeIsIgnored",
       kLandscape + kEsc + "&a99999999L" + "X" + kEnd,
       {{{0, 570, "X", kCourier}}}},
      {"RelativeColumn",
       kLandscape + "AB" + kEsc + "&a+3C" + "C" + kEnd,
       {{{0, 570, "AB", kCourier}, {360, 570, "C", kCourier}}}},
      // Transparent data prints its bytes, a control byte as its PC-8 glyph.
      {"TransparentData",
       kLandscape + kEsc + "&p3X\x01" + "AB" + kEnd,
       {{{0, 570,
          "\u263A"
          "AB",
          kCourier}}}},
      {"CutOffInTheMiddle",
       kFixed + kLandscape + "NAME\r\n" + kEsc + "&a1",
       {{{0, 570, "NAME", kCourier}}}},
      // A form feed keeps the column: after "AB" at 144 dp the next page goes on there, on
      // its first baseline (450).
      {"FormFeedKeepsTheColumn",
       kLandscape + "AB\fC" + kEnd,
       {{{0, 570, "AB", kCourier}, {144, 450, "C", kCourier, 1}}}},
      // Wrap off (the default): the right margin at column 9 is the right edge of column 9,
      // 10 x 72 = 720 dp. From the left margin at column 5 (360 dp) five characters end by
      // it; the sixth would straddle it and is not printed, nor anything after it.
      {"WrapOffCutsAtTheRightMargin",
       kLandscape + kEsc + "&a5l9M" + "ABCDEFGH" + kEnd,
       {{{360, 570, "ABCDE", kCourier}}}},
      // In CG Times (60 dp a letter) the margin at 720 dp cuts between two characters: 11 fit
      // from 0 (660 dp), the 12th would end at 720 exactly and fits, the 13th would not.
      {"WrapOffStraddlingCharacterNotDrawn",
       kProportional + kLandscape + kEsc + "&a23M" + std::string(14, 'W') + kEnd,
       {{{0, 570, std::string(12, 'W'), kTimes}}}},
      // The orientation puts VMI back to 6 lines an inch: the 8 lines an inch asked for
      // before it no longer counts, so the first baseline is 360 + 0.75 x 120 and each line
      // 120 dp.
      {"OrientationResetsTheLineSpacing",
       kEsc + "&l8D" + kLandscape + "X\r\nY" + kEnd,
       {{{0, 570, "X", kCourier}, {0, 690, "Y", kCourier}}}},
      // Push after "A", two lines down, pop: "C" goes on where "A" ended. A pop with nothing
      // pushed leaves the cursor where it is.
      {"CursorPushAndPop",
       kLandscape + "A" + kEsc + "&f0S" + "\r\n\r\nB" + kEsc + "&f1S" + "C" + kEsc + "&f1S" + "D" +
           kEnd,
       {{{0, 570, "A", kCourier},
         {0, 810, "B", kCourier},
         {72, 570, "C", kCourier},
         {144, 570, "D", kCourier}}}},
      // Counts above 32767 are taken whole: all 40000 bytes of data are skipped.
      {"DataCountAbove32767",
       kLandscape + kEsc + "*b40000W" + std::string(40000, 'Q') + "HI" + kEnd,
       {{{0, 570, "HI", kCourier}}}},
      // Values go up to 65535: with a unit of 1/7200 inch, 40000 units are 4000 dp.
      {"ValueAbove32767",
       kLandscape + kEsc + "&u7200D" + kEsc + "*p40000X" + "X" + kEnd,
       {{{4000, 570, "X", kCourier}}}},
  };
  // The blank after ESC & a breaks the sequence and prints, as does the rest of the line.
  Case unskipped{"BlanksInValuesNotSkipped",
                 Job(false, 0, " 40 ", {"N", "", "", "", ""}),
                 {{{72, 570, "40 L", kCourier}, {0, 690, "N", kCourier}}}};
  unskipped.settings.skip_blanks_in_values = false;
  cases.push_back(unskipped);
  Case ten_pitch{"ColumnsOfTheDefaultFont", Job(true, 2, " 10 "), {Smith(720, 930, kTimes)}};
  ten_pitch.settings.column_width = PclColumnWidth::kDefaultFontHmi;
  cases.push_back(ten_pitch);
  return cases;
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class Interpreted : public testing::TestWithParam<Case> {};

std::vector<PclJob> Interpret(const Case& c, std::size_t piece) {
  TestMetrics metrics;
  PclInterpreter interpreter(c.settings, &metrics);
  for (std::size_t i = 0; i < c.bytes.size(); i += piece) {
    interpreter.Feed(std::string_view(c.bytes).substr(i, piece));
  }
  interpreter.Finish();
  return interpreter.TakeJobs();
}

TEST_P(Interpreted, PlacesTheTextRuns) {
  const Case& c = GetParam();
  // Whole, and one byte at a time: pieces never change the result.
  for (const std::size_t piece : {c.bytes.size(), std::size_t{1}}) {
    const auto jobs = Interpret(c, piece);
    ASSERT_EQ(jobs.size(), c.jobs.size()) << "piece " << piece;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      std::vector<std::pair<std::size_t, TextRun>> runs;
      for (std::size_t p = 0; p < jobs[j].pages.size(); ++p) {
        for (const TextRun& run : jobs[j].pages[p].runs) runs.emplace_back(p, run);
      }
      ASSERT_EQ(jobs[j].pages.size(), c.jobs[j].empty() ? 1 : c.jobs[j].back().page + 1)
          << "job " << j;
      ASSERT_EQ(runs.size(), c.jobs[j].size()) << "job " << j;
      for (std::size_t r = 0; r < runs.size(); ++r) {
        const ExpectedRun& want = c.jobs[j][r];
        const auto& [page, run] = runs[r];
        EXPECT_EQ(run.text, want.text) << "job " << j << " run " << r;
        EXPECT_EQ(page, want.page) << run.text;
        EXPECT_DOUBLE_EQ(run.x, want.x) << run.text;
        EXPECT_DOUBLE_EQ(run.y, want.y) << run.text;
        EXPECT_EQ(run.font.face, want.face) << run.text;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, Interpreted, testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavex

namespace tavex {
namespace {

struct NoteCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> notes;  // each the start of one note, in order
  bool cut_off = false;
};

std::vector<NoteCase> NoteCases() {
  return {
      {"TheSuitesJobNeedsNone", Job(true, 2, " 10 "), {}},
      {"CommandsNotActedOn",
       kEsc + "&l2X" + kEsc + "(s3B" + kEsc + "*b3W\x01\x02\x03" + kEsc + "z" + kEnd,
       {"ESC &l2X: not acted on", "ESC (s3B: stroke weight", "ESC *b3W: data skipped",
        "ESC z: not acted on"}},
      {"Malformed",
       "A" + kEsc + "&a\x01" + "B" + kEsc + "\x02" + kEnd,
       {"ESC &a: broken off by the byte 01h", "control byte 01h", "ESC followed by 02h",
        "control byte 02h"}},
      {"CutOffInASequence", "NAME\r\n" + kEsc + "&a1", {"ESC &a1: cut off"}, true},
      {"CutOffInData",
       "NAME\r\n" + kEsc + "*b9W\x01",
       {"ESC *b9W: data skipped", "the stream ended inside the data"},
       true},
      {"ProportionalSpacingWithCourier",
       kEsc + "(s1P" + "X" + kEnd,
       {"typeface 3: CG Times stands in"}},
  };
}

void PrintTo(const NoteCase& c, std::ostream* os) {
  *os << c.name;
}

class Noted : public testing::TestWithParam<NoteCase> {};

TEST_P(Noted, SaysWhatItSkipped) {
  const NoteCase& c = GetParam();
  PclInterpreter interpreter;
  interpreter.Feed(c.bytes);
  interpreter.Finish();
  const auto jobs = interpreter.TakeJobs();
  ASSERT_EQ(jobs.size(), 1u);
  std::vector<std::string> notes;
  for (const PclNote& note : jobs[0].notes) notes.push_back(note.text);
  ASSERT_EQ(notes.size(), c.notes.size()) << testing::PrintToString(notes);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(notes[i].rfind(c.notes[i], 0), 0u) << notes[i];
  }
  EXPECT_EQ(jobs[0].cut_off, c.cut_off);
}

INSTANTIATE_TEST_SUITE_P(Streams, Noted, testing::ValuesIn(NoteCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PclInterpreter, KeepsNoMoreThanItsLimitOfNotes) {
  PclInterpreter interpreter;
  std::string bytes = "X";
  for (int i = 0; i < 1000; ++i) bytes += kEsc + "z";
  interpreter.Feed(bytes);
  interpreter.Finish();
  const auto jobs = interpreter.TakeJobs();
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_EQ(jobs[0].notes.size(), PclInterpreter::kMaxNotes + 1);
  EXPECT_EQ(jobs[0].notes.back().text, "800 more notes left out");
}

TEST(PclInterpreter, NotesWhereTheSkippedSequenceStarts) {
  PclInterpreter interpreter;
  interpreter.Feed("AB" + kEsc + "&l2X");
  interpreter.Finish();
  const auto jobs = interpreter.TakeJobs();
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_EQ(jobs[0].notes.size(), 1u);
  EXPECT_EQ(jobs[0].notes[0].offset, 2u);
}

// A job without its own reset still ends when the stream does; a reset alone makes no job.
TEST(PclInterpreter, EndsJobsAtTheResetAndAtTheEnd) {
  PclInterpreter interpreter;
  interpreter.Feed(kEsc + "E\r\nA" + kEsc + "E\r\nB");
  auto jobs = interpreter.TakeJobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_FALSE(jobs[0].cut_off);
  EXPECT_EQ(jobs[0].pages.at(0).runs.at(0).text, "A");
  interpreter.Finish();
  jobs = interpreter.TakeJobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].cut_off);
  EXPECT_EQ(jobs[0].pages.at(0).runs.at(0).text, "B");
}

// Bytes 128 to 255 print through the symbol set: code page 437 unless set otherwise or the
// job selects one.
TEST(PclInterpreter, PrintsHighBytesThroughTheSymbolSet) {
  struct SymbolCase {
    PclSymbolSet setting;
    std::string bytes;
    std::string text;
  };
  const std::vector<SymbolCase> cases = {
      {PclSymbolSet::kPc8, "M\x81ller", "M\xC3\xBCller"},
      {PclSymbolSet::kRoman8, "M\xCFller", "M\xC3\xBCller"},
      {PclSymbolSet::kLatin1, "M\xFCller", "M\xC3\xBCller"},
      {PclSymbolSet::kPc8, kEsc + "(8U" + "M\xCFller", "M\xC3\xBCller"},
  };
  for (const auto& c : cases) {
    PclSettings settings;
    settings.symbol_set = c.setting;
    PclInterpreter interpreter(settings);
    interpreter.Feed(c.bytes);
    interpreter.Finish();
    const auto jobs = interpreter.TakeJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].pages.at(0).runs.at(0).text, c.text);
  }
}

// Line feeds past the text area (the page less 1/2 inch at top and bottom: 2250 dp, 18 lines
// from the first baseline 450 down to 2490) eject the page and go on at the top of the next.
TEST(PclInterpreter, EjectsAPageAtTheBottomOfTheTextArea) {
  PclInterpreter interpreter;
  interpreter.Feed(kLandscape + Lines(16) + "LAST\r\nNEXT");
  interpreter.Finish();
  const auto jobs = interpreter.TakeJobs();
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_EQ(jobs[0].pages.size(), 2u);
  EXPECT_DOUBLE_EQ(jobs[0].pages[0].runs.at(0).y, 570 + 16 * 120);
  EXPECT_DOUBLE_EQ(jobs[0].pages[1].runs.at(0).y, 450);
}

// Choosing the orientation already in force is no change: the page goes on, the cursor and
// the margins stay (an ejected page would start the second line again at the top).
TEST(PclInterpreter, ChoosingTheOrientationInForceChangesNothing) {
  struct Again {
    const char* what;
    std::string first;
    std::string again;
  };
  for (const Again& c :
       {Again{"portrait", "", kEsc + "&l0O"}, Again{"landscape", kLandscape, kLandscape}}) {
    SCOPED_TRACE(c.what);
    PclInterpreter interpreter;
    interpreter.Feed(c.first + Margin("10") + "A\r\n" + c.again + "B");
    interpreter.Finish();
    const auto jobs = interpreter.TakeJobs();
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_EQ(jobs[0].pages.size(), 1u);
    const auto& runs = jobs[0].pages[0].runs;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_DOUBLE_EQ(runs[1].x, runs[0].x);
    // The command line of the second choice moves down a line of its own when it has a CR LF.
    const double lines = c.again.ends_with("\r\n") ? 2 : 1;
    EXPECT_DOUBLE_EQ(runs[1].y, runs[0].y + lines * 120);
  }
}

// A line at column 40 of Courier starts at 2880 dp; characters that would start past the
// logical page's width (6552 dp) are not printed: 51 fit.
TEST(PclInterpreter, DropsTextPastTheRightEdge) {
  PclInterpreter interpreter;
  interpreter.Feed(kLandscape + Margin("40") + std::string(80, 'W'));
  interpreter.Finish();
  const auto jobs = interpreter.TakeJobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].pages.at(0).runs.at(0).chars.size(), 51u);
  ASSERT_EQ(jobs[0].notes.size(), 1u);
  EXPECT_EQ(jobs[0].notes[0].text, "text past the right edge of the logical page is not printed");
}

}  // namespace
}  // namespace tavex

namespace tavex {
namespace {

// The envelope's place on the page the printer lays out, and where the address of a job at
// column 40 in Courier, six lines down (JOHN at 144 + 40 x 72 = 3024 dp across the landscape
// page, baseline 1410 dp down) lands on the envelope. Letter is 6120 x 7920 dp, A4 210 x 297
// mm, No. 10 2970 x 6840 dp, DL 110 x 220 mm, all fed short edge first. The leading edge is the
// landscape page's right: the envelope's left lies the page's length less its own from the
// page's; across, centre-fed it lies half the difference of the widths down, edge-fed at the
// top.
constexpr double kMm = 720 / 25.4;

struct PaperCase {
  const char* name;
  const char* paper;     // the printer's page
  const char* envelope;  // nullptr: the paper
  PclEnvelopeFeed feed;
  std::string bytes;
  EnvelopePlace place;  // in the page's view
  double x, y;          // the first run's start on the envelope
  bool off;             // some of it lies off the envelope
};

void PrintTo(const PaperCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<PaperCase> PaperCases() {
  const std::string job = Job(false, 6, " 40 ");
  constexpr auto kCentre = PclEnvelopeFeed::kCentre;
  constexpr auto kEdge = PclEnvelopeFeed::kEdge;
  return {
      {"EnvelopeIsThePage", "no10", nullptr, kCentre, job, {0, 0, 6840, 2970}, 3024, 1410, false},
      // 1080 dp (1.50 in) left and 1575 dp (2.19 in) up: the name's baseline 165 dp above the
      // envelope's top edge.
      {"No10CentreFedOnLetter",
       "letter",
       "no10",
       kCentre,
       job,
       {7920 - 6840, (6120 - 2970) / 2.0, 6840, 2970},
       3024 - 1080,
       1410 - 1575,
       true},
      {"No10EdgeFedOnLetter",
       "letter",
       "no10",
       kEdge,
       job,
       {7920 - 6840, 0, 6840, 2970},
       3024 - 1080,
       1410,
       false},
      {"No10CentreFedOnA4",
       "a4",
       "no10",
       kCentre,
       job,
       {297 * kMm - 6840, (210 * kMm - 2970) / 2, 6840, 2970},
       3024 - (297 * kMm - 6840),
       1410 - (210 * kMm - 2970) / 2,
       true},
      // 77 mm and 50 mm.
      {"DlCentreFedOnA4",
       "a4",
       "dl",
       kCentre,
       job,
       {77 * kMm, 50 * kMm, 220 * kMm, 110 * kMm},
       3024 - 77 * kMm,
       1410 - 50 * kMm,
       true},
      {"DlEdgeFedOnA4",
       "a4",
       "dl",
       kEdge,
       job,
       {77 * kMm, 0, 220 * kMm, 110 * kMm},
       3024 - 77 * kMm,
       1410,
       false},
      // A job that selects its paper is laid on it, whatever the printer keeps otherwise.
      {"TheJobSelectsTheEnvelope",
       "letter",
       "no10",
       kCentre,
       kEsc + "&l81A" + job,
       {0, 0, 6840, 2970},
       3024,
       1410,
       false},
      // Portrait, the leading edge at the top: centre-fed 1575 dp in from the left, and the
      // logical page's 180 dp inset lies left of the envelope.
      {"PortraitCentreFedOnLetter",
       "letter",
       "no10",
       kCentre,
       "X" + kEnd,
       {(6120 - 2970) / 2.0, 0, 2970, 6840},
       180 - 1575,
       450,
       true},
  };
}

class OnPaper : public testing::TestWithParam<PaperCase> {};

TEST_P(OnPaper, LaysTheEnvelopeWhereTheFeedPutsIt) {
  const PaperCase& c = GetParam();
  PclSettings settings;
  settings.paper = FindPaperSize(c.paper);
  settings.envelope = c.envelope ? FindPaperSize(c.envelope) : nullptr;
  settings.feed = c.feed;
  const TestMetrics metrics;
  PclInterpreter interpreter(settings, &metrics);
  interpreter.Feed(c.bytes);
  interpreter.Finish();
  const auto jobs = interpreter.TakeJobs();
  ASSERT_EQ(jobs.size(), 1u);
  const PclPage& page = jobs[0].pages.at(0);
  EXPECT_NEAR(page.envelope_left, c.place.left, 0.01);
  EXPECT_NEAR(page.envelope_top, c.place.top, 0.01);
  EXPECT_NEAR(page.envelope_width, c.place.width, 0.01);
  EXPECT_NEAR(page.envelope_height, c.place.height, 0.01);
  const TextRun& run = page.runs.at(0);
  EXPECT_NEAR(page.logical_left + run.x - page.envelope_left, c.x, 0.01);
  EXPECT_NEAR(page.logical_top + run.y - page.envelope_top, c.y, 0.01);
  const auto notes = PageNotes(page, 0, true);
  const bool off = std::any_of(notes.begin(), notes.end(), [](const std::string& note) {
    return note.find("off the envelope") != std::string::npos;
  });
  EXPECT_EQ(off, c.off);
}

INSTANTIATE_TEST_SUITE_P(Feeds, OnPaper, testing::ValuesIn(PaperCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Registration moves the logical page along the paper's sides whatever the orientation: U
// across its width (portrait's right), Z along its length (portrait's down). Landscape shows
// the paper turned so that its width runs down the view and its length to the left. The text
// on the page moves with it, not on it; the reset puts the page back.
struct RegistrationCase {
  const char* name;
  int orientation;  // ESC & l # O
  double left;      // the logical page's left edge in the view, before the move
  double right;     // the move in the view, for U 72 and Z -36
  double down;
};

void PrintTo(const RegistrationCase& c, std::ostream* os) {
  *os << c.name;
}

class Registration : public testing::TestWithParam<RegistrationCase> {};

TEST_P(Registration, MovesTheLogicalPageAlongThePapersSidesUntilTheReset) {
  const RegistrationCase& c = GetParam();
  const TestMetrics metrics;
  const std::string job = kEsc + "&l" + std::to_string(c.orientation) + "O" + "X" + kEnd;
  const auto jobs_of = [&](const std::string& stream) {
    PclInterpreter interpreter({}, &metrics);
    interpreter.Feed(stream);
    interpreter.Finish();
    return interpreter.TakeJobs();
  };
  const auto plain = jobs_of(job);
  const auto jobs = jobs_of(kEsc + "&l72U" + kEsc + "&l-36Z" + job + kEsc + "E" + job);
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_EQ(jobs.size(), 2u);
  const PclPage& before = plain[0].pages.at(0);
  const PclPage& moved = jobs[0].pages.at(0);
  EXPECT_DOUBLE_EQ(before.logical_left, c.left);
  EXPECT_DOUBLE_EQ(before.logical_top, 0);
  EXPECT_DOUBLE_EQ(moved.logical_left, c.left + c.right);
  EXPECT_DOUBLE_EQ(moved.logical_top, c.down);
  EXPECT_DOUBLE_EQ(moved.runs.at(0).x, before.runs.at(0).x);
  EXPECT_DOUBLE_EQ(moved.runs.at(0).y, before.runs.at(0).y);
  EXPECT_TRUE(jobs[0].notes.empty());
  EXPECT_DOUBLE_EQ(jobs[1].pages.at(0).logical_left, c.left);
  EXPECT_DOUBLE_EQ(jobs[1].pages.at(0).logical_top, 0);
}

INSTANTIATE_TEST_SUITE_P(Orientations, Registration,
                         testing::Values(RegistrationCase{"Portrait", 0, 180, 72, -36},
                                         RegistrationCase{"Landscape", 1, 144, 36, 72},
                                         RegistrationCase{"ReversePortrait", 2, 180, -72, 36},
                                         RegistrationCase{"ReverseLandscape", 3, 144, -36, -72}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a mailing asks for, a move in the view, comes back from the commands it is turned into.
TEST(RegistrationForShift, IsUndoneByTheShiftOfThatRegistration) {
  for (const PclOrientation o :
       {PclOrientation::kPortrait, PclOrientation::kLandscape, PclOrientation::kReversePortrait,
        PclOrientation::kReverseLandscape}) {
    const ViewShift shift = ShiftOfRegistration(RegistrationForShift({180, -85}, o), o);
    EXPECT_DOUBLE_EQ(shift.right, 180) << static_cast<int>(o);
    EXPECT_DOUBLE_EQ(shift.down, -85) << static_cast<int>(o);
  }
}

// The page size command lays the page on that envelope (DL: 220 mm = 6236.2 dp long) until the
// reset; a code of no size here is noted and changes nothing.
TEST(PclInterpreter, PageSizeCodeSelectsTheEnvelopeUntilTheReset) {
  PclInterpreter interpreter;
  interpreter.Feed(kEsc + "&l90A" + kLandscape + "X" + kEnd + kEsc + "&l3A" + kLandscape + "Y" +
                   kEnd);
  interpreter.Finish();
  const auto jobs = interpreter.TakeJobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_NEAR(jobs[0].pages.at(0).page_width, 220 * 720 / 25.4, 1e-9);
  EXPECT_NEAR(jobs[0].pages.at(0).page_height, 110 * 720 / 25.4, 1e-9);
  EXPECT_TRUE(jobs[0].notes.empty());
  EXPECT_DOUBLE_EQ(jobs[1].pages.at(0).page_width, 6840);
  ASSERT_EQ(jobs[1].notes.size(), 1u);
}

// Pages taken as they end come out as the jobs would give them, in order, and the jobs still
// end with their notes and whether they were cut off.
TEST(PclInterpreter, PagesTakenAsTheyEndAreThePagesOfTheJobs) {
  const std::string stream = "A\fB\f" + kEsc + "E" + kEsc + "&z9Q" + "C\fD\fE";
  std::vector<std::string> whole;
  {
    PclInterpreter interpreter;
    interpreter.Feed(stream);
    interpreter.Finish();
    for (const PclJob& job : interpreter.TakeJobs()) {
      for (const PclPage& page : job.pages) whole.push_back(page.runs.at(0).text);
    }
  }
  ASSERT_EQ(whole, (std::vector<std::string>{"A", "B", "C", "D", "E"}));

  PclInterpreter interpreter;
  std::vector<std::string> taken;
  std::vector<PclJob> jobs;
  std::size_t most_held = 0;
  const auto drain = [&] {
    for (PclJob& job : interpreter.TakeJobs()) {
      for (const PclPage& page : job.pages) taken.push_back(page.runs.at(0).text);
      jobs.push_back(std::move(job));
    }
    const auto pages = interpreter.TakePages();
    most_held = std::max(most_held, pages.size());
    for (const PclPage& page : pages) taken.push_back(page.runs.at(0).text);
  };
  for (const char c : stream) {
    interpreter.Feed(std::string_view(&c, 1));
    drain();
  }
  interpreter.Finish();
  drain();
  EXPECT_EQ(taken, whole);
  EXPECT_EQ(most_held, 1u);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_FALSE(jobs[0].cut_off);
  EXPECT_TRUE(jobs[1].cut_off);
  EXPECT_FALSE(jobs[1].notes.empty());  // the unknown ESC & z
}

}  // namespace
}  // namespace tavex
