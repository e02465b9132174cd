// Pages of placed text drawn with cairo: a PDF (vector text, the faces embedded) or a PNG.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/faces.h"
#include "pcl/page.h"

namespace tavex {

struct DrawingOptions {
  // The envelope's edge as a thin grey line: right for a preview, wrong for printing on it.
  bool outline = true;
  double png_dpi = 150;
  // Lines printed small below the envelope, outside it, for each page by its index; a page
  // without lines has no strip, and the drawing is the envelope alone.
  std::vector<std::vector<std::string>> captions;
};

// Every page one page of the PDF, as large as the envelope in the page's orientation (and its
// caption's strip below).
// DrawingError when there are no pages or cairo fails.
std::string DrawPdf(const std::vector<PclPage>& pages, const FaceSet& faces,
                    const DrawingOptions& options = {});

// The most pages a drawn PDF holds: past it a job is a wrong file or a runaway, whose drawing
// would take gigabytes of disk and, inside cairo, memory for every page. The pages after it
// are read and counted, not drawn.
inline constexpr std::size_t kMostPdfPages = 10000;

// A PDF drawn a page at a time, its bytes handed on as cairo makes them, so that a job of any
// number of pages is drawn in memory that does not grow with them: a page is drawn, written
// and dropped.
class PdfPages {
 public:
  // Takes the next bytes of the PDF; false when they could not be kept (the drawing fails).
  using Sink = std::function<bool(std::string_view bytes)>;
  PdfPages(Sink sink, const FaceSet& faces, const DrawingOptions& options = {});
  ~PdfPages();
  PdfPages(const PdfPages&) = delete;
  PdfPages& operator=(const PdfPages&) = delete;

  // The page as the next of the PDF, as large as the envelope in the page's orientation, with
  // its caption's strip below when it has one (options.captions does not count here).
  void Add(const PclPage& page, const std::vector<std::string>& caption = {});
  std::size_t pages() const { return pages_; }
  // Writes the end of the PDF (the faces, the index). DrawingError when there were no pages,
  // cairo failed or the sink refused bytes.
  void Finish();

 private:
  struct Cairo;
  Sink sink_;
  const FaceSet& faces_;
  DrawingOptions options_;
  std::unique_ptr<Cairo> cairo_;
  std::size_t pages_ = 0;
  bool sink_failed_ = false;
};

// A page's pixels, one grey byte each (0 black, 255 white), row by row.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> grey;
};

// One page drawn at options.png_dpi into pixels; its caption is options.captions[0].
GreyImage DrawGrey(const PclPage& page, const FaceSet& faces, const DrawingOptions& options = {});

// One page as a PNG at options.png_dpi; its caption is options.captions[0].
std::string DrawPng(const PclPage& page, const FaceSet& faces, const DrawingOptions& options = {});

}  // namespace tavex
