// One envelope job's PCL bytes to PDF or PNG bytes in memory: what the printer targets and the
// tavex-envelope command call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/envelope_drawing.h"
#include "drawing/faces.h"
#include "pcl/interpreter.h"
#include "pcl/paper.h"

namespace tavex {

// The job (or a stream of jobs) read with the stand-in faces' widths; every page of it drawn.
// With the outline (a preview) each page has its caption; without (to print), neither.
// Throws DrawingError when the faces are missing or cairo fails.
std::string EnvelopePdf(std::string_view pcl, const PaperSize& envelope = DefaultEnvelope(),
                        bool outline = true);

// Its first page as a PNG (a blank envelope when it has none), with its caption.
std::string EnvelopePng(std::string_view pcl, const PaperSize& envelope = DefaultEnvelope(),
                        double dpi = 150);

// The caption of page `index` of one job's pages, read with settings: the face and the face
// that stands in for it, the column rule, the paper, and the page's notes.
std::vector<std::string> PictureCaption(const std::vector<PclPage>& job_pages, std::size_t index,
                                        const PclSettings& settings);

// The captions of every page of those jobs, one after another as AllPages gives them.
std::vector<std::vector<std::string>> PictureCaptions(const std::vector<PclJob>& jobs,
                                                      const PclSettings& settings);

// The stream read with the stand-in faces' widths, all of it (Finish included).
std::vector<PclJob> InterpretJobs(std::string_view pcl, const PclSettings& settings);

// The envelope as the suite's job lays it out, landscape, with nothing on it.
PclPage BlankEnvelope(const PaperSize& envelope);

// The pages of all those jobs, one after another.
std::vector<PclPage> AllPages(const std::vector<PclJob>& jobs);

}  // namespace tavex
