// Where a fed envelope lies on the page the printer lays out, in each orientation's view (the
// one rule the interpreter places the envelope by and the caption says the move of), and how
// the registration commands move the logical page in that view.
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

// A move in an orientation's view, in decipoints.
struct ViewShift {
  double right = 0;
  double down = 0;
};

// ESC & l # U and # Z: the logical page moved across the paper's width and along its length.
struct Registration {
  double width = 0;
  double length = 0;
};

// The registration commands move the logical page along the paper's sides whatever the
// orientation, so in landscape U moves it down the view and Z to the left.
ViewShift ShiftOfRegistration(const Registration& registration, PclOrientation orientation);
// The registration that moves the print by shift as the orientation shows it.
Registration RegistrationForShift(const ViewShift& shift, PclOrientation orientation);

// The page of a job that prints nothing, landscape as the suite's job, read with settings.
PclPage BlankPage(const PclSettings& settings);

}  // namespace tavex
