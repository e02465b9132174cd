// Paper and envelope sizes the interpreter lays its logical page on and the drawing outlines.
#pragma once

#include <span>
#include <string_view>

namespace tavex {

// Sizes are for the paper fed short edge first, in decipoints (1/720 inch).
struct PaperSize {
  std::string_view name;      // what settings and options use: "no10", "dl", ...
  std::string_view label;     // for people: "No. 10 envelope (4 1/8 x 9 1/2 in)"
  std::string_view ipp_name;  // the IPP media name, for print systems that take one
  double width;
  double length;
};

// No. 10 first: the default envelope.
std::span<const PaperSize> PaperSizes();
const PaperSize& DefaultEnvelope();

// The size of that name, without regard to the case of a-z; nullptr when none has it.
const PaperSize* FindPaperSize(std::string_view name);

// PCL 5's page size code of ESC & l # A (81 for No. 10, 26 for A4), 0 for a size without one.
int PageSizeCode(const PaperSize& size);
// The size of a code; nullptr for a code of no size here.
const PaperSize* PaperOfPageSizeCode(double code);

}  // namespace tavex
