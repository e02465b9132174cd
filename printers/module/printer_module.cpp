#include "printers/module/printer_module.h"

#include <utility>

#include "console/end_request.h"

#ifdef TAVEX_PREVIEW_TARGET
#include "printers/preview/preview_printer.h"
#endif
#ifdef TAVEX_CUPS_TARGET
#include "printers/cups/cups_printer.h"
#include "printers/cups/printer_listing.h"
#endif
#ifdef TAVEX_MODULE_DRAWING
#include "drawing/envelope_pdf.h"
#include "drawing/faces.h"
#endif

namespace tavex {
namespace {

#ifdef TAVEX_MODULE_DRAWING
const GlyphMetrics* Metrics() {
  try {
    return &SharedFaces();
  } catch (const DrawingError&) {
    return nullptr;
  }
}

// DrawingError stays inside the module: the program needs only its words.
template <typename Draw>
DrawnEnvelope Drawn(Draw draw) {
  DrawnEnvelope out;
  try {
    out.bytes = draw();
  } catch (const DrawingError& e) {
    out.error = e.what();
  }
  return out;
}

DrawnEnvelope DrawPdf(std::string_view pcl, const PaperSize& envelope) {
  return Drawn([&] { return EnvelopePdf(pcl, envelope); });
}

DrawnEnvelope DrawPng(std::string_view pcl, const PaperSize& envelope) {
  return Drawn([&] { return EnvelopePng(pcl, envelope); });
}
#endif

#ifdef TAVEX_CUPS_TARGET
CupsReport CheckCups(std::string_view setting) {
  CupsCheck check = CheckCupsSetting(setting);
  return {check.ready, std::move(check.words)};
}

CupsReport ListCups(std::string_view lpt1) {
  const CupsListing listing = ListCupsQueues();
  return {listing.problem.empty(), DescribePrinters(listing, lpt1, CanDrawEnvelopes())};
}
#endif

constexpr PrinterModule kModule = {
#ifdef TAVEX_PREVIEW_TARGET
    .open_preview = OpenPreviewPrinter,
#else
    .open_preview = nullptr,
#endif
#ifdef TAVEX_CUPS_TARGET
    .open_cups = OpenCupsPrinter,
#else
    .open_cups = nullptr,
#endif
#ifdef TAVEX_MODULE_DRAWING
    .metrics = Metrics,
    .draw_pdf = DrawPdf,
    .draw_png = DrawPng,
#else
    .metrics = nullptr,
    .draw_pdf = nullptr,
    .draw_png = nullptr,
#endif
#ifdef TAVEX_CUPS_TARGET
    .check_cups = CheckCups,
    .list_cups = ListCups,
#else
    .check_cups = nullptr,
    .list_cups = nullptr,
#endif
};

}  // namespace
}  // namespace tavex

#define TAVEX_ENTRY_NAME_(version) tavex_printer_module_##version
#define TAVEX_ENTRY_NAME(version) TAVEX_ENTRY_NAME_(version)

extern "C" __attribute__((visibility("default"))) const tavex::PrinterModule* TAVEX_ENTRY_NAME(
    TAVEX_MODULE_SYMBOL_VERSION)(bool (*end_requested)()) {
  tavex::FollowEndRequests(end_requested);
  return &tavex::kModule;
}
