// The table the printer module hands the program: the optional targets and the envelope drawing,
// built with their heavy libraries (cairo, fontconfig, libcups) into a shared module that a
// program loads only when a preview: or cups: target is opened or an envelope is drawn, so
// that starting a program maps none of them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "console/printer.h"
#include "pcl/interpreter.h"
#include "pcl/paper.h"

namespace tavex {

// A drawing of an envelope job, or why there is none.
struct DrawnEnvelope {
  std::string bytes;
  std::string error;  // empty when drawn
};

// Each entry is nullptr when the module was built without that part. The openers raise
// FatalError as the targets' own openers do.
struct PrinterModule {
  std::unique_ptr<PrinterDevice> (*open_preview)(std::string_view dir);
  std::unique_ptr<PrinterDevice> (*open_cups)(std::string_view setting);
  // The stand-in faces' widths; nullptr when the faces are missing.
  const GlyphMetrics* (*metrics)();
  DrawnEnvelope (*draw_pdf)(std::string_view pcl, const PaperSize& envelope);
  DrawnEnvelope (*draw_png)(std::string_view pcl, const PaperSize& envelope);
};

// The module's one exported function. It gets the program's own view of the requests to end,
// since the module holds a copy of the console of its own. Its name carries the version, so
// a module of another release is never used.
using PrinterModuleEntry = const PrinterModule* (*)(bool (*end_requested)());
#define TAVEX_PRINTER_MODULE_ENTRY "tavex_printer_module_" TAVEX_MODULE_VERSION

}  // namespace tavex
