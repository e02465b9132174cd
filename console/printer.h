// The printer channel to LPT1: line ends, the 80-column width and the printed number form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "console/text.h"

namespace tavex {

// Where the bytes go: a device, a network printer's raw port, a file, or a test double.
class PrinterDevice {
 public:
  virtual ~PrinterDevice() = default;
  // Hands all n bytes over or raises FatalError with the device's code.
  virtual void Write(const std::uint8_t* bytes, std::size_t n) = 0;
  virtual void Close() = 0;
};

// Opens LPT1 as TAVEX_LPT1 names it (/dev/lp0 when unset); error 68 when it can't.
std::unique_ptr<PrinterDevice> OpenLpt1();

void PrintText(const Text& text);
void PrintNumber(float value);
void PrintLine(const Text& text);
void ClosePrinterChannel();

// The printed form without the trailing blank: sign position and digits (" 10", "-2", " .5").
Text PrintedNumber(float value);

// For tests: the channel's device is made by this instead of OpenLpt1.
void SetPrinterOpener(std::unique_ptr<PrinterDevice> (*opener)());

}  // namespace tavex
