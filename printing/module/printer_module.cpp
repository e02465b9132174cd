#include "printing/module/printer_module.h"

#include <utility>

#include "console/base/end_request.h"

#ifdef TAVEX_PREVIEW_TARGET
#include "printing/preview/preview_printer.h"
#endif
#ifdef TAVEX_CUPS_TARGET
#include "printing/cups/cups_printer.h"
#include "printing/cups/printer_listing.h"
#endif
#ifdef TAVEX_MODULE_DRAWING
#include "drawing/envelope_pdf.h"
#include "drawing/faces.h"
#include "drawing/pdf_stream.h"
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

DrawnEnvelope DrawPdf(std::string_view pcl, const PclSettings& settings) {
  return Drawn([&] { return EnvelopePdf(pcl, settings); });
}

DrawnEnvelope DrawPng(std::string_view pcl, const PclSettings& settings) {
  return Drawn([&] { return EnvelopePng(pcl, settings); });
}

}  // namespace

struct PdfMailing {
  std::unique_ptr<PclPdfStream> stream;
};

namespace {

PdfMailing* PdfStart(int fd, const PclSettings& settings, const char* title, bool outline,
                     std::string* error) {
  try {
    DrawingOptions options;
    options.outline = outline;
    auto mailing = std::make_unique<PdfMailing>();
    mailing->stream =
        std::make_unique<PclPdfStream>(fd, settings, SharedFaces(), options, std::string(title));
    return mailing.release();
  } catch (const DrawingError& e) {
    *error = e.what();
    return nullptr;
  }
}

bool PdfFeed(PdfMailing* mailing, std::string_view pcl, std::string* error) {
  try {
    mailing->stream->Feed(pcl);
    return true;
  } catch (const DrawingError& e) {
    *error = e.what();
    return false;
  }
}

bool PdfFinish(PdfMailing* mailing, int* pages, std::string* error) {
  const std::unique_ptr<PdfMailing> owned(mailing);
  try {
    mailing->stream->Finish();
    *pages = mailing->stream->pages();
    return true;
  } catch (const DrawingError& e) {
    *pages = mailing->stream->pages();
    *error = e.what();
    return false;
  }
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
#ifdef TAVEX_MODULE_DRAWING
    .pdf_start = PdfStart,
    .pdf_feed = PdfFeed,
    .pdf_finish = PdfFinish,
#else
    .pdf_start = nullptr,
    .pdf_feed = nullptr,
    .pdf_finish = nullptr,
#endif
#ifdef TAVEX_CUPS_TARGET
    .cups_mailing_format = CupsMailingFormat,
    .cups_submit_mailing = SubmitCupsMailing,
#else
    .cups_mailing_format = nullptr,
    .cups_submit_mailing = nullptr,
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
