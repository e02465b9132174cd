#include "mailing/envelope_mailing.h"

#include <cmath>
#include <cstdio>

namespace tavex {

namespace {

const Text kEsc = "\x1b";
constexpr double kLandscapeOffset = 144;  // the logical page's left edge, 1/5 in in

}  // namespace

Text PclNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  Text s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

Text RegistrationCommands(const ViewShift& shift, PclOrientation orientation, int page_size_code) {
  Text out;
  // The size first: selecting it puts the page back to its defaults.
  if (page_size_code != 0) out += kEsc + "&l" + std::to_string(page_size_code) + "A";
  const Registration r = RegistrationForShift(shift, orientation);
  if (PclNumber(r.width) != "0") out += kEsc + "&l" + PclNumber(r.width) + "U";
  if (PclNumber(r.length) != "0") out += kEsc + "&l" + PclNumber(r.length) + "Z";
  return out;
}

Text MailingEnvelopeJob(const NameRecord& record, const EnvelopeSettings& settings,
                        const EnvelopeAdditions& a) {
  Text job = EnvelopeJob(record, settings);
  if (!a.return_lines.empty()) {
    // After the address, so that its lines are placed exactly as on a card's envelope: the top
    // margin goes to 0 so that the absolute rows reach the envelope's top edge.
    Text sender = kEsc + "&l0E";
    if (a.return_proportional) {
      sender += kEsc + "(s1P" + kEsc + "(s" + PclNumber(a.return_size) + "V" + kEsc + "(s4101T";
    } else {
      sender += kEsc + "(s0P" + kEsc + "(s" + PclNumber(120 / a.return_size) + "H" + kEsc + "(s3T";
    }
    const double x = kReturnAddressInset - kLandscapeOffset;
    for (std::size_t i = 0; i < a.return_lines.size(); ++i) {
      const double baseline = kReturnAddressInset + a.return_size * 10 * (1 + 1.2 * i);
      sender += kEsc + "&a" + PclNumber(x) + "H" + kEsc + "&a" + PclNumber(baseline) + "V";
      sender += a.return_lines[i];
    }
    job.insert(job.rfind(kEsc + "&l0H"), sender);
  }
  // The card's job prints in landscape.
  return RegistrationCommands(a.shift, PclOrientation::kLandscape, a.page_size_code) + job;
}

}  // namespace tavex
