#include "drawing/envelope_pdf.h"

#include <optional>

namespace tavex {

namespace {

PclSettings SettingsFor(const PaperSize& envelope) {
  PclSettings settings;
  settings.paper = &envelope;
  return settings;
}

}  // namespace

PclPage BlankEnvelope(const PaperSize& envelope) {
  PclPage page;
  page.orientation = PclOrientation::kLandscape;
  page.page_width = page.envelope_width = envelope.length;
  page.page_height = page.envelope_height = envelope.width;
  return page;
}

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

std::string EnvelopePdf(std::string_view pcl, const PaperSize& envelope, bool outline) {
  DrawingOptions options;
  options.outline = outline;
  std::string out;
  PdfPages pdf(
      [&out](std::string_view bytes) {
        out.append(bytes);
        return true;
      },
      SharedFaces(), options);
  ForEachPage(pcl, SettingsFor(envelope), [&](const PclPage& page) {
    if (pdf.pages() < kMostPdfPages) pdf.Add(page);
  });
  if (pdf.pages() == 0) pdf.Add(BlankEnvelope(envelope));
  pdf.Finish();
  return out;
}

std::string EnvelopePng(std::string_view pcl, const PaperSize& envelope, double dpi) {
  std::optional<PclPage> first;
  ForEachPage(pcl, SettingsFor(envelope), [&](const PclPage& page) {
    if (!first) first = page;
  });
  DrawingOptions options;
  options.png_dpi = dpi;
  return DrawPng(first ? *first : BlankEnvelope(envelope), SharedFaces(), options);
}

}  // namespace tavex
