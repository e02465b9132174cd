// The drawn envelope read back: the PDF with poppler's pdftotext -bbox and pdffonts, the PNG
// pixel by pixel. Positions come from the hand-worked layout of the job (see the interpreter's
// tests): the logical page starts 1/5 inch (14.4 pt) in from the envelope's left edge; the
// proportional job's lines start at column 10 x 3 pt and the fixed job's at 10 x 7.2 pt;
// baselines at 93, 105, 117, 129 and 141 pt.
#include <cairo.h>
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "console/testing/command_output.h"
#include "console/testing/pdf_words.h"
#include "drawing/envelope_drawing.h"
#include "drawing/envelope_pdf.h"
#include "drawing/faces.h"

namespace tavex {
namespace {

const std::string kEsc = "\x1b";

std::string Job(bool proportional, const std::vector<std::string>& lines) {
  std::string out = proportional ? kEsc + "(s1P\r\n" + kEsc + "(s4101T\r\n"
                                 : kEsc + "(s0P\r\n" + kEsc + "(s3T\r\n";
  out += kEsc + "&l1O\r\n\r\n\r\n" + kEsc + "&a 10 L\r\n";
  for (const auto& line : lines) out += line + "\r\n";
  return out + kEsc + "&l0H\r\n" + kEsc + "E\r\n";
}

const std::vector<std::string> kRecord = {"JOHN A. SMITH", "123 MAIN STREET", "APT 4B",
                                          "SPRINGFIELD, IL 62704", "USA"};

using testing::CommandOutput;

std::filesystem::path WriteTemp(const std::string& name, const std::string& bytes) {
  const auto path =
      std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "-" + name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

using testing::PdfWord;
using testing::PdfWordsOfPages;

// The first words of the record's lines, with where each line starts.
struct LineStart {
  std::string word;
  double x;
  double baseline;
};

double Descent(PclFace face) {
  FT_Face ft = SharedFaces().Face(face).face;
  return -static_cast<double>(ft->descender) / ft->units_per_EM * 12;
}

void ExpectLines(const std::vector<PdfWord>& words, double x, PclFace face) {
  const std::vector<LineStart> lines = {
      {"JOHN", x, 93}, {"123", x, 105}, {"APT", x, 117}, {"SPRINGFIELD,", x, 129}, {"USA", x, 141}};
  std::size_t at = 0;
  for (const LineStart& line : lines) {
    while (at < words.size() && words[at].text != line.word) ++at;
    ASSERT_LT(at, words.size()) << line.word << " missing or out of order";
    const PdfWord& w = words[at];
    EXPECT_NEAR(w.x_min, line.x, 0.3) << line.word;
    // poppler's box reaches from the ascent to the descent; the baseline lies the descent
    // above its bottom.
    EXPECT_NEAR(w.y_max - Descent(face), line.baseline, 0.6) << line.word;
  }
}

TEST(EnvelopePdf, HasTheFiveLinesInOrderWherePclPutsThem) {
  const auto pdf = WriteTemp("lines.pdf", EnvelopePdf(Job(true, kRecord) + Job(false, kRecord)));
  const auto pages = PdfWordsOfPages(pdf);
  ASSERT_EQ(pages.size(), 2u);
  ExpectLines(pages[0], 14.4 + 30, PclFace::kCgTimes);
  ExpectLines(pages[1], 14.4 + 72, PclFace::kCourier);
  std::filesystem::remove(pdf);
}

// A printer whose page is larger than the envelope: the envelope drawn shows the text where it
// lands on it, and the caption says on what page and how far the address moved. The job is in
// Courier at column 40, 14.4 + 40 x 7.2 = 302.4 pt from the envelope's left edge when the
// envelope is the page. On Letter (612 x 792 pt) the No. 10 envelope's left lies 792 - 684 =
// 108 pt from the landscape page's, on A4 841.89 - 684 = 157.89 pt; centre-fed on Letter its
// top lies (612 - 297) / 2 = 157.5 pt down, above which every line of the record falls.
struct PaperDrawing {
  const char* name;
  const char* page;
  PclEnvelopeFeed feed;
  std::vector<LineStart> lines;  // drawn there
  std::vector<std::string> caption;
  int more_lines = 0;  // empty lines above the address beyond the job's two
};

void PrintTo(const PaperDrawing& c, std::ostream* os) {
  *os << c.name;
}

class OnLargerPaper : public ::testing::TestWithParam<PaperDrawing> {};

TEST_P(OnLargerPaper, DrawsTheEnvelopeWhereItLiesAndSaysSo) {
  const PaperDrawing& c = GetParam();
  const PclSettings settings{
      .paper = FindPaperSize(c.page), .envelope = &DefaultEnvelope(), .feed = c.feed};
  std::string job = Job(false, kRecord);
  job.replace(job.find(" 10 L"), 5, "40L");
  std::string more;
  for (int i = 0; i < c.more_lines; ++i) more += "\r\n";
  job.insert(job.find(kEsc + "&a"), more);
  const auto pdf = WriteTemp(std::string(c.name) + ".pdf", EnvelopePdf(job, settings));
  const auto pages = PdfWordsOfPages(pdf);
  std::filesystem::remove(pdf);
  ASSERT_EQ(pages.size(), 1u);
  std::string on_envelope;
  std::string caption;
  for (const PdfWord& w : pages[0]) {
    std::string& text = w.y_min > 297 ? caption : on_envelope;
    text += (text.empty() ? "" : " ") + w.text;
  }
  for (const LineStart& line : c.lines) {
    const auto w = std::find_if(pages[0].begin(), pages[0].end(),
                                [&](const PdfWord& word) { return word.text == line.word; });
    ASSERT_NE(w, pages[0].end()) << line.word << " in " << on_envelope;
    EXPECT_NEAR(w->x_min, line.x, 0.3) << line.word;
    EXPECT_NEAR(w->y_max - Descent(PclFace::kCourier), line.baseline, 0.6) << line.word;
  }
  // What falls off the envelope is not drawn, nor does it reach the caption's strip below.
  if (c.lines.empty()) {
    EXPECT_EQ(on_envelope, "");
    EXPECT_EQ(caption.find("JOHN"), std::string::npos) << caption;
  }
  for (const std::string& words : c.caption) {
    EXPECT_NE(caption.find(words), std::string::npos) << caption;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, OnLargerPaper,
    ::testing::Values(
        PaperDrawing{"TheEnvelopeIsThePage",
                     "no10",
                     PclEnvelopeFeed::kCentre,
                     {{"JOHN", 302.4, 93}, {"USA", 302.4, 141}},
                     {"Paper: the page is the envelope",
                      "on a printer left at Letter, centre-fed, the address prints 1.50 in "
                      "further left and 2.19 in higher"}},
        PaperDrawing{
            "LetterEdgeFed",
            "letter",
            PclEnvelopeFeed::kEdge,
            {{"JOHN", 302.4 - 108, 93}, {"USA", 302.4 - 108, 141}},
            {"Paper: Letter (8 1/2 x 11 in), the page the printer lays out when the job "
             "selects none, the envelope edge-fed on it: the address prints 1.50 in further "
             "left than with the envelope as the page"}},
        PaperDrawing{"A4EdgeFed",
                     "a4",
                     PclEnvelopeFeed::kEdge,
                     {{"JOHN", 302.4 - 157.89, 93}},
                     {"Paper: A4 (210 x 297 mm)",
                      "edge-fed on it: the address prints 2.19 in "
                      "further left than"}},
        // 18 more lines put the name's baseline at 93 + 18 x 12 = 309 pt, 12 pt below the
        // envelope, where the caption's strip lies.
        PaperDrawing{"LetterEdgeFedBelowTheEnvelope",
                     "letter",
                     PclEnvelopeFeed::kEdge,
                     {},
                     {"Note: text lies off the envelope"},
                     18},
        PaperDrawing{"LetterCentreFed",
                     "letter",
                     PclEnvelopeFeed::kCentre,
                     {},
                     {"Paper: Letter",
                      "centre-fed on it: the address prints 1.50 in further "
                      "left and 2.19 in higher than",
                      "Note: text lies off the envelope"}}),
    [](const auto& info) { return std::string(info.param.name); });

// To print, the page is the envelope: No. 10 in landscape, 9 1/2 x 4 1/8 inches. The preview
// adds its caption's strip below, as wide as the envelope.
TEST(EnvelopePdf, ThePageIsTheEnvelopeAndThePreviewsStripBelowIt) {
  const auto printed = WriteTemp("printed.pdf", EnvelopePdf(Job(true, kRecord), DefaultEnvelope(),
                                                            /*outline=*/false));
  const std::string info = CommandOutput("pdfinfo '" + printed.string() + "'");
  EXPECT_TRUE(std::regex_search(info, std::regex("Page size: +684 x 297 pts"))) << info;
  const auto preview = WriteTemp("preview.pdf", EnvelopePdf(Job(true, kRecord)));
  const std::string preview_info = CommandOutput("pdfinfo '" + preview.string() + "'");
  std::smatch size;
  ASSERT_TRUE(std::regex_search(preview_info, size, std::regex("Page size: +684 x ([0-9.]+) pts")))
      << preview_info;
  EXPECT_GT(std::stod(size.str(1)), 297 + 20);
  EXPECT_LT(std::stod(size.str(1)), 297 + 60);
  std::filesystem::remove(printed);
  std::filesystem::remove(preview);
}

TEST(EnvelopePdf, EmbedsTheStandInFaces) {
  const auto pdf = WriteTemp("fonts.pdf", EnvelopePdf(Job(true, kRecord) + Job(false, kRecord)));
  const std::string fonts = CommandOutput("pdffonts '" + pdf.string() + "'");
  // name type encoding emb sub uni object ID
  const std::regex row("[A-Z]{6}\\+(\\S+)\\s.*\\s(yes|no)\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(fonts.begin(), fonts.end(), row);
       it != std::sregex_iterator(); ++it) {
    names.push_back((*it).str(1));
    EXPECT_EQ((*it).str(2), "yes") << (*it).str(0);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"LiberationSerif", "LiberationMono"})) << fonts;
  std::filesystem::remove(pdf);
}

TEST(EnvelopePdf, OtherEnvelopeSizes) {
  const auto pdf =
      WriteTemp("dl.pdf", EnvelopePdf(Job(true, kRecord), *FindPaperSize("DL"), false));
  const std::string info = CommandOutput("pdfinfo '" + pdf.string() + "'");
  // 220 x 110 mm
  EXPECT_TRUE(std::regex_search(info, std::regex("Page size: +623.622 x 311.811 pts"))) << info;
  std::filesystem::remove(pdf);
}

TEST(Faces, AreTheFamiliesAskedFor) {
  const FaceSet& faces = SharedFaces();
  for (const PclFace face : {PclFace::kCgTimes, PclFace::kCourier}) {
    const LoadedFace& loaded = faces.Face(face);
    EXPECT_EQ(loaded.family, StandInFamily(face));
    EXPECT_EQ(loaded.style, "Regular");
    EXPECT_EQ(std::string(loaded.face->family_name), StandInFamily(face));
  }
  // The widths of Courier and of Times: 0.6 em a character, a quarter em for Times' blank.
  EXPECT_NEAR(faces.AdvanceEm(PclFace::kCourier, U'W'), 0.6, 0.001);
  EXPECT_DOUBLE_EQ(faces.AdvanceEm(PclFace::kCgTimes, U' '), 0.25);
}

TEST(Faces, AFamilyThatIsNotInstalledIsAnError) {
  EXPECT_THROW(FindFaceFile("Tavex No Such Family"), DrawingError);
}

// The PNG read back: dark pixels lie only in the boxes of the five lines, and every box has
// some.
TEST(EnvelopePng, HasInkOnlyWhereTheTextIs) {
  const std::string job = Job(false, kRecord);
  const std::string png = EnvelopePng(job, DefaultEnvelope(), 100);
  struct Reader {
    const std::string* bytes;
    std::size_t at = 0;
  } reader{&png};
  cairo_surface_t* image = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
        std::copy_n(r->bytes->data() + r->at, length, data);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  EXPECT_EQ(width, 950);  // 9.5 in at 100 dpi
  const int envelope_height = 413;
  EXPECT_GT(height, envelope_height);  // the caption's strip below
  const double px = 100.0 / 720;       // pixels a decipoint
  const auto pages = AllPages(InterpretJobs(job, PclSettings{}));
  ASSERT_EQ(pages.size(), 1u);
  struct Box {
    int x0, y0, x1, y1;
    int ink = 0;
  };
  std::vector<Box> boxes;
  for (const TextRun& run : pages[0].runs) {
    const double left = pages[0].logical_left + run.x;
    boxes.push_back({static_cast<int>(left * px) - 1, static_cast<int>((run.y - 110) * px) - 1,
                     static_cast<int>((pages[0].logical_left + run.end_x) * px) + 1,
                     static_cast<int>((run.y + 30) * px) + 1});
  }
  ASSERT_EQ(boxes.size(), 5u);
  cairo_surface_flush(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  int stray = 0;
  for (int y = 0; y < envelope_height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
      const int green = (pixel >> 8) & 0xFF;
      if (green >= 100) continue;  // paper, or the light grey outline
      bool inside = false;
      for (Box& b : boxes) {
        if (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1) {
          ++b.ink;
          inside = true;
        }
      }
      if (!inside) ++stray;
    }
  }
  cairo_surface_destroy(image);
  EXPECT_EQ(stray, 0);
  for (const Box& b : boxes) EXPECT_GT(b.ink, 20) << b.x0 << "," << b.y0;
}

// The caption below the envelope, read back with pdftotext: what the picture assumed, page by
// page, under each column rule.
struct CaptionCase {
  const char* name;
  std::string job;
  PclColumnWidth rule;
  std::vector<std::vector<std::string>> pages;  // lines each page's text must hold
};

void PrintTo(const CaptionCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<CaptionCase> CaptionCases() {
  const std::string long_line(100, 'W');
  std::vector<std::string> thirteen(13, "");
  thirteen.insert(thirteen.end(), kRecord.begin(), kRecord.end());
  return {
      {"TheFontsColumnRule",
       Job(true, kRecord),
       PclColumnWidth::kFontHmi,
       {{"Face: CG Times 12 point, drawn in Liberation Serif", "the HMI of the font selected then",
         "Paper: the page is the envelope"}}},
      {"TheDefaultFontsColumnRule",
       Job(true, kRecord),
       PclColumnWidth::kDefaultFontHmi,
       {{"Face: CG Times 12 point, drawn in Liberation Serif",
         "1/10 in each (Courier 10 pitch, the default font)", "Paper: the page is the envelope"}}},
      {"ALineCutAtTheEdge",
       Job(false, {long_line}),
       PclColumnWidth::kFontHmi,
       {{"Face: Courier 10 pitch, drawn in Liberation Mono", "runs past the right edge"}}},
      // Thirteen empty lines put the last address line below the text area: a second envelope.
      {"ASecondEnvelope",
       Job(false, thirteen),
       PclColumnWidth::kFontHmi,
       {{"envelope 1 of this job; it runs on to another envelope"},
        {"envelope 2 of this job, its last", "Face: Courier 10 pitch"}}},
  };
}

class Captioned : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(Captioned, SaysWhatThePictureAssumed) {
  const CaptionCase& c = GetParam();
  PclSettings settings;
  settings.column_width = c.rule;
  std::vector<PclPage> drawn;
  DrawingOptions options;
  ForEachCaptionedPage(c.job, settings,
                       [&](const PclPage& page, const std::vector<std::string>& caption) {
                         drawn.push_back(page);
                         options.captions.push_back(caption);
                       });
  const auto pdf = WriteTemp(std::string(c.name) + ".pdf", DrawPdf(drawn, SharedFaces(), options));
  const auto pages = PdfWordsOfPages(pdf);
  std::filesystem::remove(pdf);
  ASSERT_EQ(pages.size(), c.pages.size());
  for (std::size_t p = 0; p < pages.size(); ++p) {
    // The caption lies below the envelope (297 pt), its words in reading order.
    std::string caption;
    for (const PdfWord& w : pages[p]) {
      if (w.y_min > 297) caption += (caption.empty() ? "" : " ") + w.text;
    }
    for (const std::string& line : c.pages[p]) {
      EXPECT_NE(caption.find(line), std::string::npos) << "page " << p + 1 << ": " << caption;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, Captioned, ::testing::ValuesIn(CaptionCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Pages taken while their job goes on, and the pages a job ends with, get the same notes as a
// job read whole: a page learns it is not the last when the next comes, the last when its job
// ends, whichever way they came out. The pages are portrait: there a printer left at Letter
// puts the No. 10 envelope (6120 - 2970) / 2 dp = 2.19 in right of the page's edge.
TEST(CaptionedPages, KnowTheLastPageOfAJobWhicheverWayItCame) {
  const std::string stream = "A\r\fB" + kEsc + "E" + "C" + kEsc + "E" + "D\r\f" + kEsc + "E";
  for (const bool byte_by_byte : {false, true}) {
    SCOPED_TRACE(byte_by_byte ? "byte by byte" : "whole");
    std::vector<std::string> notes;  // a page's text and its last caption line
    PclInterpreter interpreter;
    CaptionedPages pages(PclSettings{},
                         [&](const PclPage& page, const std::vector<std::string>& caption) {
                           notes.push_back(page.runs.at(0).text + ": " + caption.back());
                         });
    for (std::size_t at = 0; at < stream.size(); at += byte_by_byte ? 1 : stream.size()) {
      interpreter.Feed(std::string_view(stream).substr(at, byte_by_byte ? 1 : stream.size()));
      pages.Drain(interpreter);
    }
    interpreter.Finish();
    pages.Drain(interpreter);
    const std::string paper =
        "Paper: the page is the envelope (the printer set to its size, or the job selecting "
        "it); on a printer left at Letter, centre-fed, the address prints 2.19 in further left";
    EXPECT_EQ(notes,
              (std::vector<std::string>{
                  "A: Note: envelope 1 of this job; it runs on to another envelope",
                  "B: Note: envelope 2 of this job, its last", "C: " + paper, "D: " + paper}));
  }
}

}  // namespace
}  // namespace tavex
