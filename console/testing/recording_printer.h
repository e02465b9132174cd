// A printer double for tests: records what the channel sends and can fail on demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/base/fatal.h"
#include "console/printer/printer.h"

namespace tavex::testing {

struct PrinterLog {
  std::string bytes;                // everything handed over, in order
  std::vector<std::size_t> writes;  // the size of each Write call
  int opens = 0;
  int closes = 0;
  int open_error = 0;          // when set, opening fails with this ErrorCode number
  int write_error = 0;         // when set, a write fails with this ErrorCode number ...
  std::size_t fail_after = 0;  // ... once this many bytes have been taken
};

inline PrinterLog& ThePrinterLog() {
  static PrinterLog log;
  return log;
}

class RecordingPrinter : public PrinterDevice {
 public:
  void Write(const std::uint8_t* bytes, std::size_t n) override {
    PrinterLog& log = ThePrinterLog();
    log.writes.push_back(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (log.write_error != 0 && log.bytes.size() >= log.fail_after)
        FatalError(static_cast<ErrorCode>(log.write_error));
      log.bytes += static_cast<char>(bytes[i]);
    }
  }
  void Close() override { ++ThePrinterLog().closes; }
};

inline std::unique_ptr<PrinterDevice> OpenRecordingPrinter() {
  PrinterLog& log = ThePrinterLog();
  if (log.open_error != 0) FatalError(static_cast<ErrorCode>(log.open_error));
  ++log.opens;
  return std::make_unique<RecordingPrinter>();
}

// Points the process-wide channel at a fresh recording printer for one test.
class RecordingPrinterFixture {
 public:
  RecordingPrinterFixture() {
    ThePrinterLog() = PrinterLog{};
    SetPrinterOpener(OpenRecordingPrinter);
  }
  ~RecordingPrinterFixture() { SetPrinterOpener(nullptr); }
  RecordingPrinterFixture(const RecordingPrinterFixture&) = delete;
  RecordingPrinterFixture& operator=(const RecordingPrinterFixture&) = delete;

  PrinterLog& log() { return ThePrinterLog(); }
};

}  // namespace tavex::testing
