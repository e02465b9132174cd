#include "printers/printers.h"

#include "console/printer.h"

#ifdef TAVEX_PREVIEW_TARGET
#include "printers/preview/preview_printer.h"
#endif

namespace tavex {

void RegisterPrinterTargets() {
  static bool registered = false;
  if (registered) return;
  registered = true;
#ifdef TAVEX_PREVIEW_TARGET
  RegisterPrinterTarget("preview:", OpenPreviewPrinter);
#endif
}

}  // namespace tavex
