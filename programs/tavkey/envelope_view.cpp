#include "programs/tavkey/envelope_view.h"
#include "programs/tavkey/envelope_settings.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "console/base/cp437.h"
#include "console/base/fatal.h"
#include "console/base/whole_files.h"
#include "console/core/console.h"
#include "console/files/data_files.h"
#include "console/printer/printer.h"
#include "mailing/printer_rules.h"
#include "pcl/envelope_place.h"
#include "pcl/interpreter.h"
#include "printing/envelope_size/envelope_choice.h"
#include "printing/printers.h"
#include "programs/tavkey/screen_rows.h"

namespace tavex {

namespace {

constexpr unsigned char kTopLeft = 0xDA, kTopRight = 0xBF, kBottomLeft = 0xC0, kBottomRight = 0xD9,
                        kAcross = 0xC4, kDown = 0xB3;
constexpr int kBoxTop = 2;
constexpr int kBoxRows = 20;

const PaperSize& Envelope() {
  const PaperSize* chosen = ChosenEnvelope();
  return chosen ? *chosen : DefaultEnvelope();
}

const GlyphMetrics* Metrics() {
  const PrinterModule* module = LoadedPrinterModule();
  return module && module->metrics ? module->metrics() : nullptr;
}

#ifdef TAVEX_MODULE_HAS_DRAWING
// Writes beside the final name and renames it into place; the error text, or "" when written.
std::string WriteFileAtomically(const std::string& path, const std::string& bytes) {
  const int err = ReplaceFileWith(path, path + ".new", bytes);
  return err == 0 ? "" : std::strerror(err);
}

std::string Absolute(const std::string& dir) {
  char* real = realpath(dir.c_str(), nullptr);
  if (!real) return dir;
  std::string out = real;
  free(real);
  return out;
}
#endif

// The PDF and PNG beside names.dat; the rows that say where they are, or why they are not.
std::vector<Text> WriteDrawings(const Text& job, const std::string& dir) {
#ifdef TAVEX_MODULE_HAS_DRAWING
  const PrinterModule* module = LoadedPrinterModule();
  if (!module || !module->draw_pdf) {
    return {"No PDF or PNG: the drawing module is missing (tavex --check says why)."};
  }
  const PclSettings settings = PictureSettings();
  DrawnEnvelope pdf = module->draw_pdf(job, settings);
  DrawnEnvelope png;
  if (pdf.error.empty()) png = module->draw_png(job, settings);
  if (const std::string& error = pdf.error.empty() ? png.error : pdf.error; !error.empty()) {
    return {Text("No PDF or PNG: ") + error};
  }
  const std::string base = Absolute(dir) + "/envelope";
  std::vector<Text> rows;
  struct Drawing {
    const char* label;
    const char* ext;
    const std::string& bytes;
  };
  for (const Drawing& d : {Drawing{"PDF", ".pdf", pdf.bytes}, Drawing{"PNG", ".png", png.bytes}}) {
    const std::string path = base + d.ext;
    const std::string error = WriteFileAtomically(path, d.bytes);
    rows.push_back(error.empty() ? Text(d.label) + ": " + path
                                 : "Cannot write " + path + ": " + error);
  }
  return rows;
#else
  (void)job;
  (void)dir;
  return {"This build draws no PDF or PNG (cairo was not found)."};
#endif
}

}  // namespace

namespace {

// The box with the runs placed at col_dp x row_dp decipoints a cell.
std::vector<Text> Sketch(const PclPage& page, int rows, int cols, double col_dp, double row_dp);

}  // namespace

std::vector<Text> SketchEnvelope(const PclPage& page, int rows, int cols) {
  if (rows < 3 || cols < 3 || page.envelope_width <= 0 || page.envelope_height <= 0) {
    return Sketch(page, rows, cols, 0, 0);
  }
  return Sketch(page, rows, cols, page.envelope_width / (cols - 2),
                page.envelope_height / (rows - 2));
}

SketchScale ChooseSketchScale(const PclPage& page, int most_rows, int most_cols) {
  SketchScale scale;
  for (const int per_inch : {10, 8, 6, 5, 4, 3, 2, 1}) {
    scale.per_inch = per_inch;
    scale.cols = static_cast<int>(std::lround(page.envelope_width / 720 * per_inch)) + 2;
    scale.rows = static_cast<int>(std::lround(page.envelope_height / 720 * per_inch / 2)) + 2;
    if (scale.rows <= most_rows && scale.cols <= most_cols) break;
  }
  scale.rows = std::max(scale.rows, 3);
  scale.cols = std::max(scale.cols, 3);
  return scale;
}

Text ScaleText(const SketchScale& scale) {
  const auto fraction = [](int numerator, int denominator) {
    if (numerator % denominator == 0) return std::to_string(numerator / denominator);
    if (denominator % numerator == 0) return "1/" + std::to_string(denominator / numerator);
    return std::to_string(numerator) + "/" + std::to_string(denominator);
  };
  return "1 column = " + fraction(1, scale.per_inch) +
         " in, 1 row = " + fraction(2, scale.per_inch) + " in";
}

std::vector<Text> SketchEnvelope(const PclPage& page, const SketchScale& scale) {
  const double cell = 720.0 / scale.per_inch;
  return Sketch(page, scale.rows, scale.cols, cell, 2 * cell);
}

namespace {

std::vector<Text> Sketch(const PclPage& page, int rows, int cols, double col_dp, double row_dp) {
  std::vector<Text> out(static_cast<std::size_t>(rows), Text(static_cast<std::size_t>(cols), ' '));
  if (rows < 3 || cols < 3) return out;
  for (int c = 1; c < cols - 1; ++c) {
    out.front()[c] = static_cast<char>(kAcross);
    out.back()[c] = static_cast<char>(kAcross);
  }
  for (int r = 1; r < rows - 1; ++r) {
    out[r].front() = static_cast<char>(kDown);
    out[r].back() = static_cast<char>(kDown);
  }
  out.front().front() = static_cast<char>(kTopLeft);
  out.front().back() = static_cast<char>(kTopRight);
  out.back().front() = static_cast<char>(kBottomLeft);
  out.back().back() = static_cast<char>(kBottomRight);
  if (page.envelope_width <= 0 || page.envelope_height <= 0 || col_dp <= 0 || row_dp <= 0) {
    return out;
  }

  const int inner_rows = rows - 2, inner_cols = cols - 2;
  int last_row = -1;
  double last_y = -1;
  for (const TextRun& run : page.runs) {
    const double x = page.logical_left + run.x - page.envelope_left;
    const double y = page.logical_top + run.y - page.envelope_top;
    if (x < 0 || y < 0 || x >= page.envelope_width || y >= page.envelope_height) continue;
    int row = static_cast<int>(std::floor(y / row_dp + 1e-9));
    if (y > last_y && row <= last_row) row = last_row + 1;
    if (row >= inner_rows) continue;
    last_row = row;
    last_y = y;
    int col = static_cast<int>(std::floor(x / col_dp + 1e-9));
    for (const char32_t ch : run.chars) {
      if (col >= inner_cols) break;
      const auto byte = UnicodeToCp437(ch);
      out[row + 1][col + 1] = static_cast<char>(byte && *byte >= 0x20 ? *byte : '?');
      ++col;
    }
  }
  return out;
}

}  // namespace

Text FaceDescription(const PclPage& page) {
  if (page.runs.empty()) return "nothing printed";
  const PclFont& font = page.runs.front().font;
  char size[32];
  if (font.face == PclFace::kCourier) {
    std::snprintf(size, sizeof size, " %g pitch", font.pitch);
  } else {
    std::snprintf(size, sizeof size, " %g point", font.size);
  }
  return Text(FaceName(font.face)) + size;
}

PclSettings PictureSettings() {
  return PictureSettingsFor(Lpt1Target(), Envelope());
}

std::vector<PclPage> EnvelopePages(const NameRecord& record, const EnvelopeSettings& settings) {
  const PclSettings pcl = PictureSettings();
  PclInterpreter interpreter(pcl, Metrics());
  interpreter.Feed(EnvelopeJob(record, settings));
  interpreter.Finish();
  std::vector<PclPage> pages;
  for (PclJob& job : interpreter.TakeJobs()) {
    for (PclPage& page : job.pages) pages.push_back(std::move(page));
  }
  return pages;
}

PclPage EnvelopePage(const NameRecord& record, const EnvelopeSettings& settings) {
  auto pages = EnvelopePages(record, settings);
  if (!pages.empty()) return std::move(pages.front());
  return BlankPage(PictureSettings());
}

Text PagesText(std::size_t pages) {
  if (pages < 2) return "";
  return "The address runs on to another envelope: " + std::to_string(pages) +
         " envelopes, the first drawn.";
}

void ShowEnvelopeView(const NameRecord& record, const std::string& dir) {
  EnvelopeSettings settings;
  Text job;
  if (const auto fault = CatchFatalError([&] {
        settings = ReadSettingsFile(dir + "/env.dat");
        job = EnvelopeJob(record, settings);
      })) {
    CloseFile(kSettingsFile);  // a read that failed leaves it open
    ShowAlert(Text("Cannot show the envelope: ") + ErrorMessage(fault->code) + " - env.dat", 75);
    return;
  }
  const Screen saved = TheConsole().screen;
  const auto pages = EnvelopePages(record, settings);
  const PclPage page = EnvelopePage(record, settings);
  SetColors(15, 0);
  ClearScreen();
  SetCursor(1, 2);
  WriteText(
      (Text("Envelope: ") + Text(Envelope().label) + ", " + FaceDescription(page)).substr(0, 78));
  const SketchScale scale = ChooseSketchScale(page, kBoxRows - 1, 80);
  const auto sketch = SketchEnvelope(page, scale);
  const int left = 1 + (80 - scale.cols) / 2;
  for (int r = 0; r < scale.rows; ++r) {
    SetCursor(kBoxTop + r, left);
    WriteText(sketch[static_cast<std::size_t>(r)]);
  }
  SetCursor(kBoxTop + kBoxRows - 1, 2);
  WriteText(("Scale: " + ScaleText(scale) + "; the letters are not to scale.").substr(0, 78));
  const auto where = WriteDrawings(job, dir);
  for (std::size_t i = 0; i < where.size(); ++i) {
    SetCursor(kBoxTop + kBoxRows + static_cast<int>(i), 2);
    WriteText(where[i].substr(0, 78));
  }
  if (const Text more = PagesText(pages.size()); !more.empty()) {
    SetCursor(kBoxTop + kBoxRows + static_cast<int>(where.size()), 2);
    WriteText(more.substr(0, 78));
  }
  SetCursor(25, 2);
  WriteText("press any key to return to the card...");
  ReadKey();
  TheConsole().screen = saved;
}

}  // namespace tavex
