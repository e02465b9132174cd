// One envelope job's PCL bytes to PDF or PNG bytes in memory: what the printer targets and the
// tavex-envelope command call.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/envelope_drawing.h"
#include "drawing/faces.h"
#include "pcl/interpreter.h"
#include "pcl/paper.h"

namespace tavex {

// The job (or a stream of jobs) read with the stand-in faces' widths; every page of it drawn,
// up to kMostPdfPages, each dropped once drawn.
// Throws DrawingError when the faces are missing or cairo fails.
std::string EnvelopePdf(std::string_view pcl, const PaperSize& envelope = DefaultEnvelope(),
                        bool outline = true);

// Its first page as a PNG (a blank envelope when it has none).
std::string EnvelopePng(std::string_view pcl, const PaperSize& envelope = DefaultEnvelope(),
                        double dpi = 150);

// Each page of the stream, read with the stand-in faces' widths, in turn as it ends (Finish
// included), so that no more than a few are held at once.
void ForEachPage(std::string_view pcl, const PclSettings& settings,
                 const std::function<void(const PclPage&)>& visit);

// The stream read with the stand-in faces' widths, all of it (Finish included).
std::vector<PclJob> InterpretJobs(std::string_view pcl, const PclSettings& settings);

// The envelope as the suite's job lays it out, landscape, with nothing on it.
PclPage BlankEnvelope(const PaperSize& envelope);

// The pages of all those jobs, one after another.
std::vector<PclPage> AllPages(const std::vector<PclJob>& jobs);

}  // namespace tavex
