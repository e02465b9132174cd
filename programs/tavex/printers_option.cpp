#include "programs/tavex/printers_option.h"

#include <algorithm>
#include <string_view>

#include "console/base/shown_text.h"
#include "printing/printers.h"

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
  // Queue names and device addresses come from the CUPS server; its line ends are kept.
  const std::string_view words = listing.words;
  for (std::size_t start = 0; start < words.size();) {
    const std::size_t end = std::min(words.find('\n', start), words.size());
    out << EscapedText(words.substr(start, end - start)) << (end < words.size() ? "\n" : "");
    start = end + 1;
  }
  return listing.ok;
#else
  out << "This tavex was built without CUPS. `lpstat -v` lists the queues; a PCL printer's\n"
         "raw port is reached with TAVEX_LPT1=socket://HOST:9100.\n";
  return false;
#endif
}

}  // namespace tavex
