// Pages of placed text drawn with cairo: a PDF (vector text, the faces embedded) or a PNG.
#pragma once

#include <string>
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
