// Any text as what follows "cups:" in TAVEX_LPT1: no crash, and a setting read back from a
// queue and a format is the same setting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "printing/cups/cups_setting.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto setting = tavex::ParseCupsSetting(text);
  if (!setting) return 0;
  if (setting->queue.size() > text.size()) std::abort();
  std::string again = setting->queue;
  if (setting->format == tavex::CupsFormat::kPcl) again += "?format=pcl";
  if (setting->format == tavex::CupsFormat::kPdf) again += "?format=pdf";
  if (again != text) std::abort();
  return 0;
}
