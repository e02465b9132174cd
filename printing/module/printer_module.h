// The table the printer module hands the program: the optional targets, the envelope drawing
// and what tavex asks of CUPS, built with their heavy libraries (cairo, fontconfig, libcups)
// into a shared module that a program loads only when a preview: or cups: target is opened,
// CUPS is asked or an envelope is drawn, so that starting a program maps none of them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "console/printer/printer.h"
#include "pcl/interpreter.h"
#include "pcl/paper.h"

namespace tavex {

// A drawing of an envelope job, or why there is none.
struct DrawnEnvelope {
  std::string bytes;
  std::string error;  // empty when drawn
};

// What the cups: target tells tavex (--check, --printers), and whether anything stands in the
// way.
struct CupsReport {
  bool ok = false;
  std::string words;
};

// A mailing's PDF being written; only the module knows what it holds.
struct PdfMailing;

// Each entry is nullptr when the module was built without that part. The openers raise
// FatalError as the targets' own openers do.
struct PrinterModule {
  std::unique_ptr<PrinterDevice> (*open_preview)(std::string_view dir);
  std::unique_ptr<PrinterDevice> (*open_cups)(std::string_view setting);
  // The stand-in faces' widths; nullptr when the faces are missing.
  const GlyphMetrics* (*metrics)();
  // Drawn by the settings given (the envelope as their paper, the printer's column rule).
  DrawnEnvelope (*draw_pdf)(std::string_view pcl, const PclSettings& settings);
  DrawnEnvelope (*draw_png)(std::string_view pcl, const PclSettings& settings);
  // The check of the text after "cups:": one sentence without its full stop.
  CupsReport (*check_cups)(std::string_view setting);
  // The queues as DescribePrinters gives them; ok when the server answered. lpt1 is TAVEX_LPT1
  // as set (empty when unset).
  CupsReport (*list_cups)(std::string_view lpt1);
  // A PDF of many pages written to fd as PCL jobs are fed, each page drawn and dropped as its
  // job ends. On a fault, error gets its words and the call fails (nullptr, false); finish
  // frees the mailing whatever it returns, and tells how many pages were written.
  // The paper's edge is drawn as a thin grey line when `outline` (a preview, not a printer).
  PdfMailing* (*pdf_start)(int fd, const PclSettings& settings, const char* title, bool outline,
                           std::string* error);
  bool (*pdf_feed)(PdfMailing* mailing, std::string_view pcl, std::string* error);
  bool (*pdf_finish)(PdfMailing* mailing, int* pages, std::string* error);
  // A mailing as one CUPS job: the form the queue takes, then the document sent from fd.
  // Each gives 0 or the fault's error code.
  int (*cups_mailing_format)(std::string_view setting, bool* pdf);
  int (*cups_submit_mailing)(std::string_view setting, const std::string& title, int fd, bool pdf,
                             std::string_view media, bool landscape);
};

// The module's one exported function. It gets the program's own view of the requests to end,
// since the module holds a copy of the console of its own. Its name carries the version, so
// a module of another release is never used.
using PrinterModuleEntry = const PrinterModule* (*)(bool (*end_requested)());
#define TAVEX_PRINTER_MODULE_ENTRY "tavex_printer_module_" TAVEX_MODULE_VERSION

}  // namespace tavex
