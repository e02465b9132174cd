// A PDF of many pages written to a file as it is drawn: a page is drawn, handed to the file
// and dropped, so a mailing of any length is drawn in memory that does not grow with it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "drawing/envelope_drawing.h"
#include "drawing/faces.h"
#include "pcl/interpreter.h"
#include "pcl/page.h"

namespace tavex {

class PdfPageStream {
 public:
  // Writes to fd, which stays the caller's. DrawingError when cairo cannot start.
  PdfPageStream(int fd, const FaceSet& faces, const DrawingOptions& options,
                const std::string& title);
  ~PdfPageStream();
  PdfPageStream(const PdfPageStream&) = delete;
  PdfPageStream& operator=(const PdfPageStream&) = delete;

  void Add(const PclPage& page);
  int pages() const { return pages_; }
  // Ends the file. DrawingError for a fault of drawing or writing (the errno's words).
  void Finish();

 private:
  struct Cairo;
  std::unique_ptr<Cairo> cairo_;
  const FaceSet& faces_;
  DrawingOptions options_;
  int pages_ = 0;
};

// PCL jobs in, their pages into a PdfPageStream as each job ends.
class PclPdfStream {
 public:
  PclPdfStream(int fd, const PclSettings& settings, const FaceSet& faces,
               const DrawingOptions& options, const std::string& title);
  void Feed(std::string_view pcl);
  // The last job ends; then the file. A stream with no page gets a blank one of the paper.
  void Finish();
  int pages() const { return pdf_.pages(); }

 private:
  void Drain();
  PclSettings settings_;
  PclInterpreter interpreter_;
  PdfPageStream pdf_;
};

}  // namespace tavex
