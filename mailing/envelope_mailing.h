// An envelope of a mailing: the job P on a card sends for the record, with what the settings
// add around it: the printer's registration offsets and paper size first, the return address
// last. With nothing to add it is that job byte for byte.
#pragma once

#include <vector>

#include "console/base/text.h"
#include "names/record.h"
#include "pcl/envelope_place.h"
#include "printing/envelope_job/envelope.h"

namespace tavex {

struct EnvelopeAdditions {
  // How far the printer's offsets move the print, right and down as the envelope is read, in
  // decipoints; none sends nothing.
  ViewShift shift;
  int page_size_code = 0;  // ESC & l # A; 0 sends nothing
  // The sender, in code page 437; none sends nothing.
  std::vector<Text> return_lines;
  bool return_proportional = true;
  double return_size = 10;  // points
};

// Where the return address's first line starts, from the envelope's top left corner.
inline constexpr double kReturnAddressInset = 0.3 * 720;  // decipoints

Text MailingEnvelopeJob(const NameRecord& record, const EnvelopeSettings& settings,
                        const EnvelopeAdditions& additions);

// The prefix alone: what a label sheet's job starts with too. The registration commands move
// the print along the paper's sides, so the shift is turned into them for the orientation the
// job prints in.
Text RegistrationCommands(const ViewShift& shift, PclOrientation orientation, int page_size_code);

// A value of a PCL command: at most two decimals, no trailing zeros.
Text PclNumber(double value);

}  // namespace tavex
