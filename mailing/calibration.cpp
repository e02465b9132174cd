#include "mailing/calibration.h"

#include <cstdio>

#include "mailing/envelope_mailing.h"

namespace tavex {

namespace {

const Text kEsc = "\x1b";
constexpr double kInch = 720;
constexpr double kLandscapeOffset = 144;
constexpr double kPortraitOffset = 180;
const Text kCourier12 = kEsc + "(s0P" + kEsc + "(s10H" + kEsc + "(s3T";

// Text at a place on the paper, from the logical page's origin.
Text At(double x, double baseline, double offset, const Text& text) {
  return kEsc + "&a" + PclNumber(std::max(0.0, x - offset)) + "H" + kEsc + "&a" +
         PclNumber(baseline) + "V" + text;
}

Text Inches(double decipoints) {
  char text[16];
  std::snprintf(text, sizeof text, "%g", decipoints / kInch);
  return text;
}

}  // namespace

MarkCell CellOfMark(double x, double y) {
  return {x - 36, y + 36};
}

Text EnvelopeCalibrationJob(const PaperSize& envelope, const Text& prefix) {
  const double width = envelope.length;  // landscape
  const double height = envelope.width;
  Text job = kEsc + "E" + prefix + kEsc + "&l1O" + kEsc + "&l0E" + kEsc + "&l0L" + kCourier12;
  const auto mark = [&](double x, double y, const Text& glyph) {
    const MarkCell cell = CellOfMark(x, y);
    job += At(cell.x, cell.baseline, kLandscapeOffset, glyph);
  };
  for (const auto& [x, y] : {std::pair{kInch, kInch}, std::pair{width - kInch, height - kInch},
                             std::pair{width / 2, height / 2}}) {
    mark(x, y, "+");
  }
  // Rulers: a | every 1/2 in across, 1/2 in down; a - every 1/2 in down, 1/2 in across.
  for (double x = kInch / 2; x < width - kInch / 4; x += kInch / 2) {
    mark(x, kInch / 2, "|");
    if (static_cast<int>(x) % static_cast<int>(kInch) == 0) {
      job += At(x - 36, kInch / 2 + 160, kLandscapeOffset, Inches(x));
    }
  }
  for (double y = kInch; y < height - kInch / 4; y += kInch / 2) {
    mark(kInch / 2, y, "-");
    if (static_cast<int>(y) % static_cast<int>(kInch) == 0) {
      job += At(kInch / 2 + 72, y + 36, kLandscapeOffset, Inches(y));
    }
  }
  const char* words[] = {
      "Each + is centred 1 in from the nearest edges (the middle one at the centre).",
      "Measure from the left edge to the top left +: across = 1 in less that.",
      "Measure from the top edge to it: down = 1 in less that.",
      "Put both in tavex.conf under [printer TARGET] (see tavex-files(5)).",
  };
  double baseline = height / 2 + 240;
  for (const char* line : words) {
    job += At(1.5 * kInch, baseline, kLandscapeOffset, line);
    baseline += 140;
  }
  return job + kEsc + "E";
}

Text SheetCalibrationJob(const LabelSheet& sheet, const Text& prefix) {
  Text job = kEsc + "E" + prefix + kEsc + "&l0O" + kEsc + "&l0E" + kEsc + "&l0L" + kCourier12;
  for (int n = 0; n < sheet.Count(); ++n) {
    const LabelPlace place = PlaceOfLabel(sheet, n);
    const double cx = place.x + sheet.label_width / 2;
    const double cy = place.y + sheet.label_height / 2;
    const MarkCell cell = CellOfMark(cx, cy);
    job += At(cell.x, cell.baseline, kPortraitOffset, "+");
    const Text number = std::to_string(n + 1);
    if (sheet.label_height > 3 * 120) {
      job += At(cx - 36 * static_cast<double>(number.size()), cy + 150, kPortraitOffset, number);
    }
  }
  return job + kEsc + "E";
}

}  // namespace tavex
