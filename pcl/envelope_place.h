// Where a fed envelope lies on the page the printer lays out, in each orientation's view: the
// one rule the interpreter places the envelope by and the caption says the move of.
#pragma once

#include "pcl/page.h"
#include "pcl/paper.h"
#include "pcl/settings.h"

namespace tavex {

// In decipoints, from the top left corner of the page as the orientation shows it.
struct EnvelopePlace {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

// The envelope fed short edge first, its leading edge at the page's top (portrait), across the
// paper path as feed says. PCL's landscape turns the page a quarter turn counter-clockwise, so
// there the leading edge is on the right, and the page's left edge (portrait) is at the top.
EnvelopePlace PlaceOfEnvelope(const PaperSize& paper, const PaperSize& envelope,
                              PclEnvelopeFeed feed, PclOrientation orientation);

// The page of a job that prints nothing, landscape as the suite's job, read with settings.
PclPage BlankPage(const PclSettings& settings);

}  // namespace tavex
