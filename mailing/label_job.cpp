#include "mailing/label_job.h"

#include <cmath>

#include "console/base/cp437.h"
#include "mailing/envelope_mailing.h"

namespace tavex {

namespace {

const Text kEsc = "\x1b";
constexpr double kPortraitOffset = 180;  // the logical page's left edge, 1/4 in in
constexpr double kLineSpacing = 1.2;     // of the size
constexpr double kAscent = 0.8;          // of the size: from a line's top to its baseline

double Width(const Text& line, double size, bool proportional, const GlyphMetrics& metrics) {
  const PclFace face = proportional ? PclFace::kCgTimes : PclFace::kCourier;
  double em = 0;
  for (const char c : line) {
    em += metrics.AdvanceEm(face, Cp437ToUnicode(static_cast<std::uint8_t>(c)));
  }
  return em * size * 10;
}

// Control bytes would be commands to the printer, not text.
Text Printable(const Text& field) {
  Text out = field;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  }
  return out;
}

Text FontCommands(bool proportional, double size) {
  if (proportional) {
    return kEsc + "(s1P" + kEsc + "(s" + PclNumber(size) + "V" + kEsc + "(s4101T";
  }
  return kEsc + "(s0P" + kEsc + "(s" + PclNumber(120 / size) + "H" + kEsc + "(s3T";
}

}  // namespace

LabelLines FitLabel(const NameRecord& record, double width, double height, const LabelText& text,
                    const GlyphMetrics& metrics) {
  std::vector<Text> lines;
  for (int i = 0; i < kFieldCount; ++i) {
    Text field = Printable(FieldOf(record, i));
    while (!field.empty() && field.back() == ' ') field.pop_back();
    if (!field.empty()) lines.push_back(field);
  }
  const double room_x = width - 2 * text.inset;
  const double room_y = height - 2 * text.inset;
  const auto fits = [&](double size) {
    if (lines.size() * size * 10 * kLineSpacing > room_y + 1e-9) return false;
    for (const Text& line : lines) {
      if (Width(line, size, text.proportional, metrics) > room_x + 1e-9) return false;
    }
    return true;
  };
  LabelLines out;
  for (double size = text.largest; size >= text.smallest - 1e-9; size -= text.step) {
    if (fits(size)) {
      out.size = size;
      out.lines = lines;
      return out;
    }
  }
  out.size = text.smallest;
  const std::size_t room_lines = static_cast<std::size_t>(
      std::max(0.0, std::floor(room_y / (out.size * 10 * kLineSpacing) + 1e-9)));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i >= room_lines) {
      out.cuts.push_back({0, 0, 0, 0, lines[i], ""});
      continue;
    }
    Text kept = lines[i];
    while (!kept.empty() && Width(kept, out.size, text.proportional, metrics) > room_x + 1e-9) {
      kept.pop_back();
    }
    if (kept.size() != lines[i].size()) out.cuts.push_back({0, 0, 0, 0, lines[i], kept});
    out.lines.push_back(kept);
  }
  return out;
}

LabelJobs::LabelJobs(const LabelSheet& sheet, const LabelText& text, const GlyphMetrics& metrics,
                     int first_label, Text prefix)
    : sheet_(sheet),
      text_(text),
      metrics_(metrics),
      prefix_(std::move(prefix)),
      next_label_(std::max(0, first_label - 1) % std::max(1, sheet.Count())) {}

Text LabelJobs::SheetEnd() {
  Text job = std::move(job_);
  job += kEsc + "E";
  job_.clear();
  begun_ = false;
  return job;
}

std::optional<Text> LabelJobs::Add(const SelectedRecord& record) {
  if (!begun_) {
    ++sheet_number_;
    // Portrait, no perforation skip and a top margin of 0, so that rows count from the top
    // edge and nothing moves a line to a next page.
    job_ = kEsc + "E" + prefix_ + kEsc + "&l0O" + kEsc + "&l0L" + kEsc + "&l0E";
    begun_ = true;
  }
  const LabelPlace place = PlaceOfLabel(sheet_, next_label_);
  LabelLines fitted =
      FitLabel(record.record, sheet_.label_width, sheet_.label_height, text_, metrics_);
  for (CutLine& cut : fitted.cuts) {
    cut.ordinal = record.ordinal;
    cut.line = record.line;
    cut.sheet = sheet_number_;
    cut.label = next_label_ + 1;
    cuts_.push_back(std::move(cut));
  }
  job_ += FontCommands(text_.proportional, fitted.size);
  const double x = std::max(0.0, place.x + text_.inset - kPortraitOffset);
  for (std::size_t i = 0; i < fitted.lines.size(); ++i) {
    const double baseline = place.y + text_.inset +
                            fitted.size * 10 * (kAscent + kLineSpacing * static_cast<double>(i));
    job_ += kEsc + "&a" + PclNumber(x) + "H" + kEsc + "&a" + PclNumber(baseline) + "V";
    job_ += fitted.lines[i];
  }
  if (++next_label_ < sheet_.Count()) return std::nullopt;
  next_label_ = 0;
  return SheetEnd();
}

std::optional<Text> LabelJobs::Finish() {
  if (!begun_) return std::nullopt;
  return SheetEnd();
}

PclSettings SheetSettings(const LabelSheet& sheet, PaperSize& own_size) {
  PclSettings settings;
  if (const PaperSize* known = FindPaperSize(sheet.paper)) {
    settings.paper = known;
  } else {
    own_size = PaperSize{"sheet", "label sheet", "", sheet.paper_width, sheet.paper_height};
    settings.paper = &own_size;
  }
  return settings;
}

}  // namespace tavex
