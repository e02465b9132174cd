// tavex --printers: the CUPS queues, the TAVEX_LPT1 setting that names each and the form its
// envelopes would take. Nothing is printed.
#pragma once

#include <ostream>

#include "programs/tavex/printer_choice.h"

namespace tavex {

// Writes the listing, asked through the printer module; true when the CUPS server answered.
// Without the module it says why; a build without libcups says how to list the queues with
// lpstat instead.
bool ListPrinters(const PrinterChoice& printer, std::ostream& out);

}  // namespace tavex
