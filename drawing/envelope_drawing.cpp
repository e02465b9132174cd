#include "drawing/envelope_drawing.h"
#include "drawing/pdf_stream.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "console/base/cp437.h"
#include "pcl/envelope_place.h"

namespace tavex {

namespace {

constexpr double kDecipointsPerPoint = 10;

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void Check(cairo_status_t status, const char* what) {
  if (status != CAIRO_STATUS_SUCCESS) {
    throw DrawingError(std::string(what) + ": " + cairo_status_to_string(status));
  }
}

// The cairo faces of the two stand-ins, for one drawing.
class CairoFaces {
 public:
  explicit CairoFaces(const FaceSet& faces)
      : times_(cairo_ft_font_face_create_for_ft_face(faces.Face(PclFace::kCgTimes).face, 0)),
        courier_(cairo_ft_font_face_create_for_ft_face(faces.Face(PclFace::kCourier).face, 0)) {}
  ~CairoFaces() {
    cairo_font_face_destroy(times_);
    cairo_font_face_destroy(courier_);
  }
  CairoFaces(const CairoFaces&) = delete;
  CairoFaces& operator=(const CairoFaces&) = delete;
  cairo_font_face_t* Get(PclFace face) const {
    return face == PclFace::kCgTimes ? times_ : courier_;
  }

 private:
  cairo_font_face_t* times_;
  cairo_font_face_t* courier_;
};

// The caption: small fixed-pitch lines, so the width of a line is known from its length.
constexpr double kCaptionSize = 6.5;
constexpr double kCaptionAdvance = 0.6 * kCaptionSize;
constexpr double kCaptionLeading = 8;
constexpr double kCaptionPad = 6;

const std::vector<std::string>& CaptionOf(const DrawingOptions& options, std::size_t index) {
  static const std::vector<std::string> kNone;
  return index < options.captions.size() ? options.captions[index] : kNone;
}

// The lines broken at blanks to fit the envelope's width.
std::vector<std::string> WrapCaption(const std::vector<std::string>& lines, double width) {
  const std::size_t most =
      static_cast<std::size_t>(std::max(20.0, (width - 2 * kCaptionPad) / kCaptionAdvance));
  std::vector<std::string> out;
  for (std::string line : lines) {
    while (line.size() > most) {
      std::size_t cut = line.rfind(' ', most);
      if (cut == std::string::npos || cut == 0) cut = most;
      out.push_back(line.substr(0, cut));
      line.erase(0, line[cut] == ' ' ? cut + 1 : cut);
      line.insert(0, "  ");
    }
    out.push_back(line);
  }
  return out;
}

double StripHeight(const std::vector<std::string>& wrapped) {
  return wrapped.empty() ? 0 : kCaptionPad + wrapped.size() * kCaptionLeading + kCaptionPad / 2;
}

// One page in points, the envelope's top left corner at the origin, the caption's strip below.
void DrawPage(cairo_t* cr, const PclPage& page, const FaceSet& faces, const CairoFaces& cairo_faces,
              const DrawingOptions& options, const std::vector<std::string>& caption) {
  const double width = page.envelope_width / kDecipointsPerPoint;
  const double height = page.envelope_height / kDecipointsPerPoint;
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  // The text of the job stays on the envelope: what a larger page puts beyond its edge a laser
  // printer images onto its transfer roller, never onto the envelope.
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_clip(cr);
  if (options.outline) {
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    cairo_set_line_width(cr, 0.75);
    cairo_rectangle(cr, 0.375, 0.375, width - 0.75, height - 0.75);
    cairo_stroke(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  const double left = page.logical_left - page.envelope_left;
  const double top = page.logical_top - page.envelope_top;
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
  for (const TextRun& run : page.runs) {
    FT_Face ft = faces.Face(run.font.face).face;
    cairo_set_font_face(cr, cairo_faces.Get(run.font.face));
    cairo_set_font_size(cr, run.font.size);
    glyphs.clear();
    clusters.clear();
    std::string utf8;
    for (std::size_t i = 0; i < run.chars.size(); ++i) {
      cairo_glyph_t glyph;
      glyph.index = FT_Get_Char_Index(ft, run.chars[i]);
      glyph.x = (left + run.char_x[i]) / kDecipointsPerPoint;
      glyph.y = (top + run.y) / kDecipointsPerPoint;
      glyphs.push_back(glyph);
      const std::size_t before = utf8.size();
      AppendUtf8(run.chars[i], utf8);
      clusters.push_back({static_cast<int>(utf8.size() - before), 1});
    }
    cairo_show_text_glyphs(cr, utf8.data(), static_cast<int>(utf8.size()), glyphs.data(),
                           static_cast<int>(glyphs.size()), clusters.data(),
                           static_cast<int>(clusters.size()), cairo_text_cluster_flags_t{});
  }
  cairo_restore(cr);
  if (!caption.empty()) {
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
    cairo_set_font_face(cr, cairo_faces.Get(PclFace::kCourier));
    cairo_set_font_size(cr, kCaptionSize);
    for (std::size_t i = 0; i < caption.size(); ++i) {
      cairo_move_to(cr, kCaptionPad, height + kCaptionPad + (i + 0.75) * kCaptionLeading);
      cairo_show_text(cr, caption[i].c_str());
    }
    cairo_restore(cr);
  }
}

}  // namespace

struct PdfPages::Cairo {
  explicit Cairo(const FaceSet& faces) : faces(faces) {}
  ~Cairo() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }
  CairoFaces faces;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
};

PdfPages::PdfPages(Sink sink, const FaceSet& faces, const DrawingOptions& options)
    : sink_(std::move(sink)), faces_(faces), options_(options) {}

PdfPages::~PdfPages() = default;

void PdfPages::Add(const PclPage& page, const std::vector<std::string>& caption) {
  const double width = page.envelope_width / kDecipointsPerPoint;
  const auto wrapped = WrapCaption(caption, width);
  const double height = page.envelope_height / kDecipointsPerPoint + StripHeight(wrapped);
  if (!cairo_) {
    cairo_ = std::make_unique<Cairo>(faces_);
    cairo_->surface = cairo_pdf_surface_create_for_stream(
        [](void* closure, const unsigned char* data, unsigned int length) {
          auto* self = static_cast<PdfPages*>(closure);
          if (self->sink_failed_ ||
              !self->sink_(std::string_view(reinterpret_cast<const char*>(data), length))) {
            self->sink_failed_ = true;
            return CAIRO_STATUS_WRITE_ERROR;
          }
          return CAIRO_STATUS_SUCCESS;
        },
        this, width, height);
    cairo_pdf_surface_set_metadata(cairo_->surface, CAIRO_PDF_METADATA_TITLE, "Envelope");
    cairo_pdf_surface_set_metadata(cairo_->surface, CAIRO_PDF_METADATA_CREATOR, "TAVEX");
    cairo_->cr = cairo_create(cairo_->surface);
  }
  cairo_pdf_surface_set_size(cairo_->surface, width, height);
  DrawPage(cairo_->cr, page, faces_, cairo_->faces, options_, wrapped);
  cairo_show_page(cairo_->cr);
  ++pages_;
  // A fault now, not after a million more pages drawn for nothing.
  if (sink_failed_) throw DrawingError("writing the PDF: the bytes could not be written");
  Check(cairo_status(cairo_->cr), "drawing the PDF");
}

void PdfPages::Finish() {
  if (!cairo_) throw DrawingError("no page to draw");
  const cairo_status_t status = cairo_status(cairo_->cr);
  cairo_destroy(std::exchange(cairo_->cr, nullptr));
  cairo_surface_finish(cairo_->surface);
  const cairo_status_t surface_status = cairo_surface_status(cairo_->surface);
  cairo_.reset();
  Check(status, "drawing the PDF");
  if (sink_failed_) throw DrawingError("writing the PDF: the bytes could not be written");
  Check(surface_status, "writing the PDF");
}

std::string DrawPdf(const std::vector<PclPage>& pages, const FaceSet& faces,
                    const DrawingOptions& options) {
  if (pages.empty()) throw DrawingError("no page to draw");
  std::string out;
  PdfPages pdf(
      [&out](std::string_view bytes) {
        out.append(bytes);
        return true;
      },
      faces, options);
  for (std::size_t i = 0; i < pages.size(); ++i) pdf.Add(pages[i], CaptionOf(options, i));
  pdf.Finish();
  return out;
}

namespace {

// The page drawn into an image surface of its size at the options' resolution; the caller
// destroys it.
cairo_surface_t* DrawSurface(const PclPage& page, const FaceSet& faces,
                             const DrawingOptions& options) {
  const double scale = options.png_dpi / 72;
  const auto caption =
      WrapCaption(CaptionOf(options, 0), page.envelope_width / kDecipointsPerPoint);
  const int width = static_cast<int>(std::ceil(page.envelope_width / kDecipointsPerPoint * scale));
  const int height = static_cast<int>(
      std::ceil((page.envelope_height / kDecipointsPerPoint + StripHeight(caption)) * scale));
  if (width <= 0 || height <= 0 || width > 20000 || height > 20000) {
    throw DrawingError("the picture would be " + std::to_string(width) + " x " +
                       std::to_string(height) + " pixels");
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  {
    const CairoFaces cairo_faces(faces);
    DrawPage(cr, page, faces, cairo_faces, options, caption);
  }
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    Check(status, "drawing the picture");
  }
  cairo_surface_flush(surface);
  return surface;
}

}  // namespace

std::string DrawPng(const PclPage& page, const FaceSet& faces, const DrawingOptions& options) {
  cairo_surface_t* surface = DrawSurface(page, faces, options);
  std::string out;
  const cairo_status_t written = cairo_surface_write_to_png_stream(surface, Append, &out);
  cairo_surface_destroy(surface);
  Check(written, "writing the PNG");
  return out;
}

GreyImage DrawGrey(const PclPage& page, const FaceSet& faces, const DrawingOptions& options) {
  cairo_surface_t* surface = DrawSurface(page, faces, options);
  GreyImage image;
  image.width = cairo_image_surface_get_width(surface);
  image.height = cairo_image_surface_get_height(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  image.grey.reserve(static_cast<std::size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < image.width; ++x) {
      // Everything drawn is grey, so one channel says it all.
      image.grey.push_back(static_cast<unsigned char>((row[x] >> 8) & 0xFF));
    }
  }
  cairo_surface_destroy(surface);
  return image;
}

struct PdfPageStream::Cairo {
  Cairo(int fd, const FaceSet& faces) : fd(fd), cairo_faces(faces) {}
  ~Cairo() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }
  static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<Cairo*>(closure);
    while (length > 0) {
      const ssize_t n = write(self->fd, data, length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        self->error = n < 0 ? errno : ENOSPC;
        return CAIRO_STATUS_WRITE_ERROR;
      }
      data += n;
      length -= static_cast<unsigned int>(n);
    }
    return CAIRO_STATUS_SUCCESS;
  }
  int fd;
  int error = 0;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  CairoFaces cairo_faces;
};

PdfPageStream::PdfPageStream(int fd, const FaceSet& faces, const DrawingOptions& options,
                             const std::string& title)
    : cairo_(std::make_unique<Cairo>(fd, faces)), faces_(faces), options_(options) {
  // The size of each page is set as it comes; a Letter page until then.
  cairo_->surface = cairo_pdf_surface_create_for_stream(Cairo::Write, cairo_.get(), 612, 792);
  cairo_pdf_surface_set_metadata(cairo_->surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(cairo_->surface, CAIRO_PDF_METADATA_CREATOR, "TAVEX");
  cairo_->cr = cairo_create(cairo_->surface);
  Check(cairo_status(cairo_->cr), "starting the PDF");
}

PdfPageStream::~PdfPageStream() = default;

void PdfPageStream::Add(const PclPage& page) {
  cairo_pdf_surface_set_size(cairo_->surface, page.envelope_width / kDecipointsPerPoint,
                             page.envelope_height / kDecipointsPerPoint);
  DrawPage(cairo_->cr, page, faces_, cairo_->cairo_faces, options_, {});
  cairo_show_page(cairo_->cr);
  ++pages_;
  if (cairo_->error != 0)
    throw DrawingError(std::string("writing the PDF: ") + std::strerror(cairo_->error));
  Check(cairo_status(cairo_->cr), "drawing the PDF");
}

void PdfPageStream::Finish() {
  const cairo_status_t status = cairo_status(cairo_->cr);
  cairo_destroy(cairo_->cr);
  cairo_->cr = nullptr;
  cairo_surface_finish(cairo_->surface);
  const cairo_status_t surface_status = cairo_surface_status(cairo_->surface);
  cairo_surface_destroy(cairo_->surface);
  cairo_->surface = nullptr;
  if (cairo_->error != 0)
    throw DrawingError(std::string("writing the PDF: ") + std::strerror(cairo_->error));
  Check(status, "drawing the PDF");
  Check(surface_status, "writing the PDF");
}

PclPdfStream::PclPdfStream(int fd, const PclSettings& settings, const FaceSet& faces,
                           const DrawingOptions& options, const std::string& title)
    : settings_(settings), interpreter_(settings, &faces), pdf_(fd, faces, options, title) {}

void PclPdfStream::Drain() {
  for (const PclJob& job : interpreter_.TakeJobs()) {
    for (const PclPage& page : job.pages) pdf_.Add(page);
  }
}

void PclPdfStream::Feed(std::string_view pcl) {
  interpreter_.Feed(pcl);
  Drain();
}

void PclPdfStream::Finish() {
  interpreter_.Finish();
  Drain();
  if (pdf_.pages() == 0) {
    pdf_.Add(BlankPage(settings_));
  }
  pdf_.Finish();
}

}  // namespace tavex
