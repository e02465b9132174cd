#include "drawing/envelope_pdf.h"

#include <optional>

#include "pcl/assumptions.h"
#include "pcl/envelope_place.h"

namespace tavex {

namespace {

PclSettings SettingsFor(const PaperSize& envelope) {
  PclSettings settings;
  settings.paper = &envelope;
  return settings;
}

}  // namespace

std::vector<PclJob> InterpretJobs(std::string_view pcl, const PclSettings& settings) {
  PclInterpreter interpreter(settings, &SharedFaces());
  interpreter.Feed(pcl);
  interpreter.Finish();
  return interpreter.TakeJobs();
}

std::vector<PclPage> AllPages(const std::vector<PclJob>& jobs) {
  std::vector<PclPage> pages;
  for (const PclJob& job : jobs) pages.insert(pages.end(), job.pages.begin(), job.pages.end());
  return pages;
}

void ForEachPage(std::string_view pcl, const PclSettings& settings,
                 const std::function<void(const PclPage&)>& visit) {
  // In small pieces, so that the pages ended in one piece are few whatever they hold.
  constexpr std::size_t kPiece = 1024;
  PclInterpreter interpreter(settings, &SharedFaces());
  const auto drain = [&] {
    for (const PclJob& job : interpreter.TakeJobs()) {
      for (const PclPage& page : job.pages) visit(page);
    }
    for (const PclPage& page : interpreter.TakePages()) visit(page);
  };
  for (std::size_t at = 0; at < pcl.size(); at += kPiece) {
    interpreter.Feed(pcl.substr(at, kPiece));
    drain();
  }
  interpreter.Finish();
  drain();
}

std::vector<std::string> PictureCaption(const PclPage& page, std::size_t index, bool last,
                                        const PclSettings& settings) {
  std::vector<std::string> lines;
  std::string faces;
  for (const PclFont& font : FontsOfPage(page)) {
    if (!faces.empty()) faces += "; ";
    faces += FontText(font) + ", drawn in " + StandInFamily(font.face);
  }
  if (!faces.empty()) lines.push_back("Face: " + faces);
  lines.push_back(ColumnRuleText(settings.column_width));
  lines.push_back(PaperText(settings, page));
  for (std::string& note : PageNotes(page, index, last)) lines.push_back(std::move(note));
  return lines;
}

void CaptionedPages::Page(const PclPage& page) {
  if (held_) Hand(false);
  held_ = page;
}

void CaptionedPages::EndJob() {
  if (held_) Hand(true);
  index_ = 0;
}

void CaptionedPages::Drain(PclInterpreter& interpreter) {
  for (const PclJob& job : interpreter.TakeJobs()) {
    for (const PclPage& page : job.pages) Page(page);
    EndJob();
  }
  for (const PclPage& page : interpreter.TakePages()) Page(page);
}

void CaptionedPages::Hand(bool last) {
  const PclPage page = std::move(*held_);
  held_.reset();
  visit_(page, PictureCaption(page, index_++, last, settings_));
}

void ForEachCaptionedPage(std::string_view pcl, const PclSettings& settings,
                          const CaptionedPages::Visit& visit) {
  constexpr std::size_t kPiece = 1024;
  PclInterpreter interpreter(settings, &SharedFaces());
  CaptionedPages pages(settings, visit);
  for (std::size_t at = 0; at < pcl.size(); at += kPiece) {
    interpreter.Feed(pcl.substr(at, kPiece));
    pages.Drain(interpreter);
  }
  interpreter.Finish();
  pages.Drain(interpreter);
}

std::string EnvelopePdf(std::string_view pcl, const PaperSize& envelope, bool outline) {
  return EnvelopePdf(pcl, SettingsFor(envelope), outline);
}

std::string EnvelopePdf(std::string_view pcl, const PclSettings& settings, bool outline) {
  DrawingOptions options;
  options.outline = outline;
  std::string out;
  PdfPages pdf(
      [&out](std::string_view bytes) {
        out.append(bytes);
        return true;
      },
      SharedFaces(), options);
  ForEachCaptionedPage(pcl, settings,
                       [&](const PclPage& page, const std::vector<std::string>& caption) {
                         if (pdf.pages() < kMostPdfPages) {
                           pdf.Add(page, outline ? caption : std::vector<std::string>{});
                         }
                       });
  if (pdf.pages() == 0) {
    const PclPage blank = BlankPage(settings);
    pdf.Add(blank, outline ? PictureCaption(blank, 0, true, settings) : std::vector<std::string>{});
  }
  pdf.Finish();
  return out;
}

std::string EnvelopePng(std::string_view pcl, const PaperSize& envelope, double dpi) {
  return EnvelopePng(pcl, SettingsFor(envelope), dpi);
}

std::string EnvelopePng(std::string_view pcl, const PclSettings& settings, double dpi) {
  std::optional<PclPage> first;
  DrawingOptions options;
  options.png_dpi = dpi;
  ForEachCaptionedPage(pcl, settings,
                       [&](const PclPage& page, const std::vector<std::string>& caption) {
                         if (first) return;
                         first = page;
                         options.captions = {caption};
                       });
  if (!first) {
    first = BlankPage(settings);
    options.captions = {PictureCaption(*first, 0, true, settings)};
  }
  return DrawPng(*first, SharedFaces(), options);
}

}  // namespace tavex
