#include "drawing/envelope_pdf.h"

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

std::string EnvelopePdf(std::string_view pcl, const PaperSize& envelope, bool outline) {
  auto pages = AllPages(InterpretJobs(pcl, SettingsFor(envelope)));
  if (pages.empty()) pages.push_back(BlankEnvelope(envelope));
  DrawingOptions options;
  options.outline = outline;
  return DrawPdf(pages, SharedFaces(), options);
}

std::string EnvelopePng(std::string_view pcl, const PaperSize& envelope, double dpi) {
  const auto pages = AllPages(InterpretJobs(pcl, SettingsFor(envelope)));
  DrawingOptions options;
  options.png_dpi = dpi;
  return DrawPng(pages.empty() ? BlankEnvelope(envelope) : pages.front(), SharedFaces(), options);
}

}  // namespace tavex
