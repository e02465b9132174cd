#include "commands/tavex/printer_listing.h"

#include "printers/printers.h"

namespace tavex {

bool ListPrinters(const PrinterChoice& printer, std::ostream& out) {
  const std::string lpt1 = printer.source == PrinterChoice::Source::kDefault ? "" : printer.target;
#ifdef TAVEX_MODULE_HAS_CUPS
  const PrinterModule* module = LoadedPrinterModule();
  if (!module) {
    out << "CUPS cannot be asked: the printer module is not loaded: " << PrinterModuleProblem()
        << ".\n";
    return false;
  }
  const CupsReport listing = module->list_cups(lpt1);
  out << listing.words;
  return listing.ok;
#else
  out << "This tavex was built without CUPS. `lpstat -v` lists the queues; a PCL printer's\n"
         "raw port is reached with TAVEX_LPT1=socket://HOST:9100.\n";
  return false;
#endif
}

}  // namespace tavex
