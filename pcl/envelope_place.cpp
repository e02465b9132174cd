#include "pcl/envelope_place.h"

namespace tavex {

EnvelopePlace PlaceOfEnvelope(const PaperSize& paper, const PaperSize& envelope,
                              PclEnvelopeFeed feed, PclOrientation orientation) {
  // Portrait: across the path from the page's left edge, along it from the leading edge.
  const double across = feed == PclEnvelopeFeed::kCentre ? (paper.width - envelope.width) / 2 : 0;
  const double trailing = paper.length - envelope.length;  // its trailing edge from the page's
  const double far_side = paper.width - across - envelope.width;
  switch (orientation) {
    case PclOrientation::kPortrait:
      return {across, 0, envelope.width, envelope.length};
    case PclOrientation::kLandscape:
      return {trailing, across, envelope.length, envelope.width};
    case PclOrientation::kReversePortrait:
      return {far_side, trailing, envelope.width, envelope.length};
    case PclOrientation::kReverseLandscape:
      return {0, far_side, envelope.length, envelope.width};
  }
  return {};
}

ViewShift ShiftOfRegistration(const Registration& r, PclOrientation orientation) {
  switch (orientation) {
    case PclOrientation::kPortrait:
      return {r.width, r.length};
    case PclOrientation::kLandscape:
      return {-r.length, r.width};
    case PclOrientation::kReversePortrait:
      return {-r.width, -r.length};
    case PclOrientation::kReverseLandscape:
      return {r.length, -r.width};
  }
  return {};
}

Registration RegistrationForShift(const ViewShift& shift, PclOrientation orientation) {
  switch (orientation) {
    case PclOrientation::kPortrait:
      return {shift.right, shift.down};
    case PclOrientation::kLandscape:
      return {shift.down, -shift.right};
    case PclOrientation::kReversePortrait:
      return {-shift.right, -shift.down};
    case PclOrientation::kReverseLandscape:
      return {-shift.down, shift.right};
  }
  return {};
}

PclPage BlankPage(const PclSettings& settings) {
  const PaperSize& paper = settings.paper ? *settings.paper : DefaultEnvelope();
  const PaperSize& envelope = settings.envelope ? *settings.envelope : paper;
  const EnvelopePlace place =
      PlaceOfEnvelope(paper, envelope, settings.feed, PclOrientation::kLandscape);
  PclPage page;
  page.orientation = PclOrientation::kLandscape;
  page.page_width = paper.length;
  page.page_height = paper.width;
  page.envelope_left = place.left;
  page.envelope_top = place.top;
  page.envelope_width = place.width;
  page.envelope_height = place.height;
  return page;
}

}  // namespace tavex
