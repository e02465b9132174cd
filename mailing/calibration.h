// Calibration pages: marks at known places, printed through the mailing's own path, so that
// the offsets a printer needs can be read off the paper with a ruler.
#pragma once

#include "console/base/text.h"
#include "mailing/label_sheets.h"
#include "pcl/paper.h"

namespace tavex {

// An envelope (landscape, as the envelope job lays it): a + 1 in from each corner's edges and
// one at the centre, rulers across and down every 1/2 in, and what to do with the readings.
// `prefix` (paper size, registration) follows the reset.
Text EnvelopeCalibrationJob(const PaperSize& envelope, const Text& prefix);

// A label sheet: a + at the centre of every label, the label's number under it.
Text SheetCalibrationJob(const LabelSheet& sheet, const Text& prefix);

// Where a + drawn for a point is put: the cell's left edge and the baseline, in Courier 12 pt,
// whose + is 0.6 em wide and centred 0.3 em over the baseline. Decipoints on the paper.
struct MarkCell {
  double x = 0;
  double baseline = 0;
};
MarkCell CellOfMark(double x, double y);

}  // namespace tavex
