#include "programs/tavex/printer_choice.h"

#include <filesystem>
#include <string_view>

#include "console/printer/printer_devices.h"

namespace tavex {

namespace {

constexpr std::string_view kFile = "file:";

std::string FromFolder(const std::string& path, const std::string& cwd) {
  if (path.empty() || path[0] == '/') return path;
  return (std::filesystem::path(cwd) / path).lexically_normal().string();
}

bool HasScheme(std::string_view target) {
  const auto colon = target.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (const char c : target.substr(0, colon)) {
    if (!(c >= 'a' && c <= 'z')) return false;
  }
  return true;
}

}  // namespace

PrinterChoice ChoosePrinter(const std::optional<std::string>& option, const char* tavex_lpt1,
                            const std::string& cwd, const std::optional<std::string>& configured) {
  if (option) {
    const std::string& target = *option;
    if (target.starts_with(kFile)) {
      return {std::string(kFile) + FromFolder(target.substr(kFile.size()), cwd),
              PrinterChoice::Source::kOption};
    }
    return {HasScheme(target) ? target : FromFolder(target, cwd), PrinterChoice::Source::kOption};
  }
  if ((!tavex_lpt1 || !*tavex_lpt1) && configured) {
    return {*configured, PrinterChoice::Source::kSettings};
  }
  const std::string named = Lpt1Target(tavex_lpt1);
  return {named, tavex_lpt1 && named == tavex_lpt1 ? PrinterChoice::Source::kEnvironment
                                                   : PrinterChoice::Source::kDefault};
}

std::string SourceWords(PrinterChoice::Source source) {
  switch (source) {
    case PrinterChoice::Source::kOption:
      return "given with --print-to";
    case PrinterChoice::Source::kEnvironment:
      return "from TAVEX_LPT1";
    case PrinterChoice::Source::kSettings:
      return "from tavex.conf";
    case PrinterChoice::Source::kDefault:
      break;
  }
  return "the default, as neither TAVEX_LPT1 nor tavex.conf names one";
}

}  // namespace tavex
