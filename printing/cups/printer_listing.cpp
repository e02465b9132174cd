#include "printing/cups/printer_listing.h"

#include <algorithm>

namespace tavex {

std::string DescribePrinters(const CupsListing& listing, std::string_view lpt1, bool can_draw) {
  std::string out = "Envelopes go to: ";
  if (lpt1.empty()) {
    out += "/dev/lp0 (TAVEX_LPT1 is not set)\n";
  } else {
    out += "TAVEX_LPT1=" + std::string(lpt1) + "\n";
  }
  if (!listing.problem.empty()) {
    return out + "CUPS at " + listing.server + ": " + listing.problem + "\n";
  }
  if (listing.queues.empty()) return out + "CUPS at " + listing.server + ": no queues\n";

  out += "CUPS queues at " + listing.server + ", and the setting for each:\n";
  std::size_t width = 0;
  for (const CupsQueue& queue : listing.queues) width = std::max(width, queue.name.size());
  std::string default_name;
  for (const CupsQueue& queue : listing.queues) {
    std::string line = "  TAVEX_LPT1=cups:" + queue.name;
    line.append(width - queue.name.size() + 2, ' ');
    if (queue.format == CupsFormat::kPcl) {
      line += "PCL as it is";
    } else {
      line += can_draw ? "drawn as PDF" : "PDF, which this build cannot draw";
    }
    if (!queue.make_and_model.empty()) line += "  (" + queue.make_and_model + ")";
    if (queue.is_default) {
      line += ", the default";
      default_name = queue.name;
    }
    if (!queue.accepting) line += ", not accepting jobs";
    out += line + "\n";
  }
  if (!default_name.empty()) {
    out += "  TAVEX_LPT1=cups:" + std::string(width + 2, ' ') + "the default, now " + default_name +
           "\n";
  }
  return out;
}

}  // namespace tavex
