// Any bytes as tavex.conf: read or refused with a SettingsError, and settings read are written
// back to a text that reads as the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mailing/suite_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tavex::SuiteSettings settings;
  try {
    settings = tavex::ParseSuiteSettings(text);
  } catch (const tavex::SettingsError&) {
    return 0;
  }
  if (!(tavex::ParseSuiteSettings(tavex::FormatSuiteSettings(settings)) == settings)) std::abort();
  return 0;
}
