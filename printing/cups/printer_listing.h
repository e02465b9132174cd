// What `tavex --printers` says: where envelopes go now, and each CUPS queue with the setting
// that names it and the form its envelopes would take.
#pragma once

#include <string>
#include <string_view>

#include "printing/cups/cups_printer.h"

namespace tavex {

// lpt1 is TAVEX_LPT1 as set (empty when unset); can_draw whether this build can make the PDF.
// One line each, ending in a line feed.
std::string DescribePrinters(const CupsListing& listing, std::string_view lpt1, bool can_draw);

}  // namespace tavex
