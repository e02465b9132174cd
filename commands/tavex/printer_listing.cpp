#include "commands/tavex/printer_listing.h"

#ifdef TAVEX_CUPS_TARGET
#include "printers/cups/cups_printer.h"
#include "printers/cups/printer_listing.h"
#endif

namespace tavex {

bool ListPrinters(const PrinterChoice& printer, std::ostream& out) {
  const std::string lpt1 = printer.source == PrinterChoice::Source::kDefault ? "" : printer.target;
#ifdef TAVEX_CUPS_TARGET
  const CupsListing listing = ListCupsQueues();
  out << DescribePrinters(listing, lpt1, CanDrawEnvelopes());
  return listing.problem.empty();
#else
  out << "This tavex was built without CUPS. `lpstat -v` lists the queues; a PCL printer's\n"
         "raw port is reached with TAVEX_LPT1=socket://HOST:9100.\n";
  return false;
#endif
}

}  // namespace tavex
