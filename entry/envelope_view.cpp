#include "entry/envelope_view.h"
#include "entry/envelope_settings.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "console/console.h"
#include "console/data_files.h"
#include "console/fatal.h"
#include "console/screen/cp437.h"
#include "console/whole_files.h"
#include "entry/screen_rows.h"
#include "pcl/interpreter.h"
#include "printers/envelope_choice.h"
#include "printers/printers.h"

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
  DrawnEnvelope pdf = module->draw_pdf(job, Envelope());
  DrawnEnvelope png;
  if (pdf.error.empty()) png = module->draw_png(job, Envelope());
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

std::vector<Text> SketchEnvelope(const PclPage& page, int rows, int cols) {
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
  if (page.envelope_width <= 0 || page.envelope_height <= 0) return out;

  const int inner_rows = rows - 2, inner_cols = cols - 2;
  int last_row = -1;
  double last_y = -1;
  for (const TextRun& run : page.runs) {
    const double x = page.logical_left + run.x - page.envelope_left;
    const double y = page.logical_top + run.y - page.envelope_top;
    if (x < 0 || y < 0 || x >= page.envelope_width || y >= page.envelope_height) continue;
    int row = static_cast<int>(std::floor(y / page.envelope_height * inner_rows));
    if (y > last_y && row <= last_row) row = last_row + 1;
    if (row >= inner_rows) continue;
    last_row = row;
    last_y = y;
    int col = static_cast<int>(std::floor(x / page.envelope_width * inner_cols));
    for (const char32_t ch : run.chars) {
      if (col >= inner_cols) break;
      const auto byte = UnicodeToCp437(ch);
      out[row + 1][col + 1] = static_cast<char>(byte && *byte >= 0x20 ? *byte : '?');
      ++col;
    }
  }
  return out;
}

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

PclPage EnvelopePage(const NameRecord& record, const EnvelopeSettings& settings) {
  PclSettings pcl;
  pcl.paper = &Envelope();
  PclInterpreter interpreter(pcl, Metrics());
  interpreter.Feed(EnvelopeJob(record, settings));
  interpreter.Finish();
  for (const PclJob& job : interpreter.TakeJobs()) {
    if (!job.pages.empty()) return job.pages.front();
  }
  PclPage blank;
  blank.envelope_width = Envelope().length;
  blank.envelope_height = Envelope().width;
  return blank;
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
  const PclPage page = EnvelopePage(record, settings);
  SetColors(15, 0);
  ClearScreen();
  SetCursor(1, 2);
  WriteText(
      (Text("Envelope: ") + Text(Envelope().label) + ", " + FaceDescription(page)).substr(0, 78));
  const auto sketch = SketchEnvelope(page, kBoxRows, 80);
  for (int r = 0; r < kBoxRows; ++r) {
    SetCursor(kBoxTop + r, 1);
    WriteText(sketch[static_cast<std::size_t>(r)]);
  }
  const auto where = WriteDrawings(job, dir);
  for (std::size_t i = 0; i < where.size(); ++i) {
    SetCursor(kBoxTop + kBoxRows + static_cast<int>(i), 2);
    WriteText(where[i].substr(0, 78));
  }
  SetCursor(25, 2);
  WriteText("press any key to return to the card...");
  ReadKey();
  TheConsole().screen = saved;
}

}  // namespace tavex
