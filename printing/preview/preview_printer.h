// The preview: printer target: every envelope job drawn as DIR/envelope-NNNN.pdf and .png, and
// a job of several pages (envelopes) as one PDF and a PNG for each: envelope-NNNN-2.png, ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/base/fatal.h"
#include "console/base/whole_files.h"
#include "console/printer/printer.h"
#include "pcl/interpreter.h"

namespace tavex {

// A job ends at its printer reset or when the channel closes; a job with nothing printed
// leaves no files. Numbers go on from the highest already in DIR. Each file is written under a
// temporary name, put on disk and then given its name, never over an existing one, so a fault
// leaves nothing half-written.
class PreviewPrinter : public PrinterDevice {
 public:
  // write_call, when given, is how bytes reach the files (tests put a failing one in).
  PreviewPrinter(std::string dir, const PaperSize& envelope, double dpi = 150,
                 WriteCall write_call = nullptr);
  // Drawn by these settings (the column rule, the page) rather than the defaults.
  PreviewPrinter(std::string dir, const PclSettings& settings, double dpi = 150,
                 WriteCall write_call = nullptr);
  ~PreviewPrinter() override;

  // Faults: the printer channel's codes for what the file system says.
  void Write(const std::uint8_t* bytes, std::size_t n) override;
  // Draws a job the reset never ended. Close never raises: a fault here leaves no files.
  void Close() override;

 private:
  // The fault that stopped the saving, if any; nothing of that job is left behind.
  std::optional<ErrorCode> SaveFinishedJobs();
  std::optional<ErrorCode> Save(const std::vector<PclPage>& pages);
  // Pages of the job in progress, taken as they end, up to what a PDF holds.
  void Keep(std::vector<PclPage>&& pages);

  std::string dir_;
  PclSettings settings_;
  double dpi_;
  WriteCall write_call_;
  PclInterpreter interpreter_;
  std::vector<PclPage> pending_;
  bool closed_ = false;
  bool faulted_ = false;
};

// The most PNGs a job gets, one a page: an envelope job has one or two pages, and a runaway
// job's pages after these are in its PDF alone.
inline constexpr std::size_t kMostPreviewPngs = 10;

// The opener of "preview:DIR", drawing by the column rule of tavex.conf's section for
// "preview:DIR" (PictureSettingsFor): error 68 when DIR is not a folder that can be written, the
// faces are missing or TAVEX_ENVELOPE names no size.
std::unique_ptr<PrinterDevice> OpenPreviewPrinter(std::string_view dir);

// The number the next envelope in dir gets: one more than the highest envelope-NNNN.pdf or
// .png there, 1 in an empty folder.
int NextEnvelopeNumber(const std::string& dir);

}  // namespace tavex
