// The printer channel to LPT1: line ends, the 80-column width and the printed number form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "console/base/text.h"

namespace tavex {

// Where the bytes go: a device, a network printer's raw port, a file, or a test double.
class PrinterDevice {
 public:
  virtual ~PrinterDevice() = default;
  // Hands all n bytes over or raises FatalError with the device's code.
  virtual void Write(const std::uint8_t* bytes, std::size_t n) = 0;
  // Lets the device go; sends nothing and never raises.
  virtual void Close() = 0;
};

// Opens LPT1 as TAVEX_LPT1 names it (/dev/lp0 when unset); error 68 when it can't.
std::unique_ptr<PrinterDevice> OpenLpt1();
// What LPT1 is: the TAVEX_LPT1 value, or /dev/lp0 when unset.
std::string Lpt1Target();

// A further kind of TAVEX_LPT1 value, known by its prefix ("preview:", "cups:"), so that an
// optional library can add a target without the console depending on it. The program registers
// it at start-up; the opener gets the value without the prefix and raises FatalError when it
// can't open. A prefix already known (socket://, file: or one registered before) or an empty
// one is error 5.
using PrinterTargetOpener = std::function<std::unique_ptr<PrinterDevice>(std::string_view rest)>;
void RegisterPrinterTarget(std::string_view prefix, PrinterTargetOpener opener);

// For tests: a target registered while the object lives, so that a test run again in the same
// process finds its prefix free.
class ScopedPrinterTarget {
 public:
  ScopedPrinterTarget(std::string_view prefix, PrinterTargetOpener opener);
  ~ScopedPrinterTarget();
  ScopedPrinterTarget(const ScopedPrinterTarget&) = delete;
  ScopedPrinterTarget& operator=(const ScopedPrinterTarget&) = delete;

 private:
  std::string prefix_;
};

void PrintText(const Text& text);
void PrintNumber(float value);
void PrintLine(const Text& text);
void ClosePrinterChannel();

// The printed form without the trailing blank: sign position and digits (" 10", "-2", " .5").
Text PrintedNumber(float value);

// For tests: the channel's device is made by this instead of OpenLpt1. The process-wide
// channel starts afresh (closed, column 0); nullptr puts OpenLpt1 back.
void SetPrinterOpener(std::function<std::unique_ptr<PrinterDevice>()> opener);

// One channel: the column, the CR flags and the device, opened on the first byte sent.
// The free functions above work on one process-wide PrinterChannel.
class PrinterChannel {
 public:
  using Opener = std::function<std::unique_ptr<PrinterDevice>()>;
  static constexpr int kWidth = 80;

  explicit PrinterChannel(Opener opener = OpenLpt1) : opener_(std::move(opener)) {}
  ~PrinterChannel();
  PrinterChannel(const PrinterChannel&) = delete;
  PrinterChannel& operator=(const PrinterChannel&) = delete;

  void PrintText(const Text& text);
  void PrintNumber(float value);
  void PrintLine(const Text& text);
  // Closes the device if it was opened; the channel then starts again as new.
  void Close();

  bool IsOpen() const { return device_ != nullptr; }
  int Column() const { return column_; }

 private:
  void Fit(std::size_t length);
  void Put(std::uint8_t byte);
  void Raw(std::uint8_t byte) { pending_.push_back(static_cast<char>(byte)); }
  void LineEnd();
  void Send();
  void DropDevice();

  Opener opener_;
  std::unique_ptr<PrinterDevice> device_;
  int column_ = 0;
  bool last_byte_cr_ = false;
  bool line_end_ = false;
  int fault_ = 0;  // the ErrorCode of the failure that stopped the channel; 0 while it works
  std::string pending_;
};

}  // namespace tavex
