// One envelope job's PCL bytes to PDF or PNG bytes in memory: what the printer targets and the
// tavex-envelope command call.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "drawing/envelope_drawing.h"
#include "drawing/faces.h"
#include "pcl/interpreter.h"
#include "pcl/paper.h"

namespace tavex {

// The job (or a stream of jobs) read with the stand-in faces' widths; every page of it drawn,
// up to kMostPdfPages, each dropped once drawn. With the outline (a preview) each page has its
// caption below the envelope; without (to print), neither.
// Throws DrawingError when the faces are missing or cairo fails.
std::string EnvelopePdf(std::string_view pcl, const PaperSize& envelope = DefaultEnvelope(),
                        bool outline = true);

// Its first page as a PNG (a blank envelope when it has none), with its caption.
std::string EnvelopePng(std::string_view pcl, const PaperSize& envelope = DefaultEnvelope(),
                        double dpi = 150);

// The same read by these settings (the column rule, the page and the envelope of the printer
// drawn for: PictureSettingsFor).
std::string EnvelopePdf(std::string_view pcl, const PclSettings& settings, bool outline = true);
std::string EnvelopePng(std::string_view pcl, const PclSettings& settings, double dpi = 150);

// Each page of the stream, read with the stand-in faces' widths, in turn as it ends (Finish
// included), so that no more than a few are held at once.
void ForEachPage(std::string_view pcl, const PclSettings& settings,
                 const std::function<void(const PclPage&)>& visit);

// The caption of a page, the index-th of its job (from 0), last when the job ends with it, read
// with settings: the face and the face that stands in for it, the column rule, the paper, and
// the page's notes.
std::vector<std::string> PictureCaption(const PclPage& page, std::size_t index, bool last,
                                        const PclSettings& settings);

// Pages handed on with their captions, each one page late: whether a job runs on past a page
// is known only when its next page or its end comes.
class CaptionedPages {
 public:
  using Visit = std::function<void(const PclPage& page, const std::vector<std::string>& caption)>;
  CaptionedPages(const PclSettings& settings, Visit visit)
      : settings_(settings), visit_(std::move(visit)) {}
  // The next page of the job in progress.
  void Page(const PclPage& page);
  // The job in progress has ended.
  void EndJob();
  // What the interpreter has finished: the jobs that ended, then the pages of the one in
  // progress.
  void Drain(PclInterpreter& interpreter);

 private:
  void Hand(bool last);
  PclSettings settings_;
  Visit visit_;
  std::optional<PclPage> held_;
  std::size_t index_ = 0;
};

// ForEachPage with each page's caption.
void ForEachCaptionedPage(std::string_view pcl, const PclSettings& settings,
                          const CaptionedPages::Visit& visit);

// The stream read with the stand-in faces' widths, all of it (Finish included).
std::vector<PclJob> InterpretJobs(std::string_view pcl, const PclSettings& settings);

// The pages of all those jobs, one after another.
std::vector<PclPage> AllPages(const std::vector<PclJob>& jobs);

}  // namespace tavex
