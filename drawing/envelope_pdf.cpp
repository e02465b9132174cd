#include "drawing/envelope_pdf.h"

#include "pcl/assumptions.h"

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

std::vector<std::string> PictureCaption(const std::vector<PclPage>& job_pages, std::size_t index,
                                        const PclSettings& settings) {
  std::vector<std::string> lines;
  if (index < job_pages.size()) {
    std::string faces;
    for (const PclFont& font : FontsOfPage(job_pages[index])) {
      if (!faces.empty()) faces += "; ";
      faces += FontText(font) + ", drawn in " + StandInFamily(font.face);
    }
    if (!faces.empty()) lines.push_back("Face: " + faces);
  }
  lines.push_back(ColumnRuleText(settings.column_width));
  lines.push_back(PaperText(settings));
  for (std::string& note : PageNotes(job_pages, index)) lines.push_back(std::move(note));
  return lines;
}

std::vector<std::vector<std::string>> PictureCaptions(const std::vector<PclJob>& jobs,
                                                      const PclSettings& settings) {
  std::vector<std::vector<std::string>> captions;
  for (const PclJob& job : jobs) {
    for (std::size_t i = 0; i < job.pages.size(); ++i) {
      captions.push_back(PictureCaption(job.pages, i, settings));
    }
  }
  return captions;
}

std::string EnvelopePdf(std::string_view pcl, const PaperSize& envelope, bool outline) {
  const PclSettings settings = SettingsFor(envelope);
  const auto jobs = InterpretJobs(pcl, settings);
  auto pages = AllPages(jobs);
  DrawingOptions options;
  options.outline = outline;
  if (outline) options.captions = PictureCaptions(jobs, settings);
  if (pages.empty()) {
    pages.push_back(BlankEnvelope(envelope));
    if (outline) options.captions = {PictureCaption({}, 0, settings)};
  }
  return DrawPdf(pages, SharedFaces(), options);
}

std::string EnvelopePng(std::string_view pcl, const PaperSize& envelope, double dpi) {
  const PclSettings settings = SettingsFor(envelope);
  const auto jobs = InterpretJobs(pcl, settings);
  const auto pages = AllPages(jobs);
  DrawingOptions options;
  options.png_dpi = dpi;
  options.captions = PictureCaptions(jobs, settings);
  if (pages.empty()) options.captions = {PictureCaption({}, 0, settings)};
  return DrawPng(pages.empty() ? BlankEnvelope(envelope) : pages.front(), SharedFaces(), options);
}

}  // namespace tavex
