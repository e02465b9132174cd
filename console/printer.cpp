// Placeholder until the printer channel lands.
#include "console/printer.h"

#include "console/fatal.h"

namespace tavex {

std::unique_ptr<PrinterDevice> OpenLpt1() {
  FatalError(68);
}
void PrintText(const Text&) {
  FatalError(68);
}
void PrintNumber(float) {
  FatalError(68);
}
void PrintLine(const Text&) {
  FatalError(68);
}
// Returns quietly where the print calls raise error 68; with no device ever opened here, there is
// nothing to let go.
void ClosePrinterChannel() {}
Text PrintedNumber(float) {
  return {};
}
void SetPrinterOpener(std::unique_ptr<PrinterDevice> (*)()) {}

}  // namespace tavex
