// Which form a queue gets an envelope in: the job's own PCL bytes, or the drawn envelope.
#pragma once

#include <string>
#include <vector>

#include "printing/cups/cups_setting.h"

namespace tavex {

// What CUPS says about a queue.
struct QueueFacts {
  std::string make_and_model;                 // printer-make-and-model
  std::vector<std::string> document_formats;  // document-format-supported
};

// kPcl or kPdf. A forced format wins; else PCL for a raw queue (no driver between us and
// the printer), for a printer that lists PCL among its formats, or for a driver whose name
// says PCL (PCLm, a raster in PDF, is not PCL); everything else gets the PDF.
CupsFormat ChooseFormat(CupsFormat asked, const QueueFacts& queue);

// The word a listing shows for a format: "PCL" or "PDF".
const char* FormatName(CupsFormat format);

}  // namespace tavex
