#include "printers/printers.h"

#include "console/printer.h"

#ifdef TAVEX_PREVIEW_TARGET
#include "printers/preview/preview_printer.h"
#endif
#ifdef TAVEX_CUPS_TARGET
#include "printers/cups/cups_printer.h"
#endif

namespace tavex {

void RegisterPrinterTargets() {
  static bool registered = false;
  if (registered) return;
  registered = true;
#ifdef TAVEX_PREVIEW_TARGET
  RegisterPrinterTarget("preview:", OpenPreviewPrinter);
#endif
#ifdef TAVEX_CUPS_TARGET
  RegisterPrinterTarget("cups:", OpenCupsPrinter);
#endif
}

}  // namespace tavex
