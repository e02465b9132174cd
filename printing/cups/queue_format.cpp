#include "printing/cups/queue_format.h"

#include <cctype>
#include <string_view>

#include "console/base/text.h"

namespace tavex {

namespace {

// What CUPS calls a queue made without a driver.
constexpr std::string_view kRawQueue = "Local Raw Printer";

bool Letter(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// "PCL" as a word of its own or with a level after it: "PCL 5e", "PCL6", "LaserJet PCL".
bool NamesPcl(std::string_view model) {
  for (std::size_t i = 0; i + 3 <= model.size(); ++i) {
    if (!SameIgnoringCase(model.substr(i, 3), "pcl")) continue;
    const bool starts_word = i == 0 || !Letter(model[i - 1]);
    const bool ends_word = i + 3 == model.size() || !Letter(model[i + 3]);
    if (starts_word && ends_word) return true;
  }
  return false;
}

}  // namespace

CupsFormat ChooseFormat(CupsFormat asked, const QueueFacts& queue) {
  if (asked != CupsFormat::kAsk) return asked;
  if (queue.make_and_model == kRawQueue) return CupsFormat::kPcl;
  for (const std::string& format : queue.document_formats) {
    if (SameIgnoringCase(format, "application/vnd.hp-pcl")) return CupsFormat::kPcl;
  }
  if (NamesPcl(queue.make_and_model)) return CupsFormat::kPcl;
  return CupsFormat::kPdf;
}

const char* FormatName(CupsFormat format) {
  return format == CupsFormat::kPcl ? "PCL" : "PDF";
}

}  // namespace tavex
