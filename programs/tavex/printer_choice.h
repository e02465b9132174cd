// Where a run's envelopes go: --print-to, else TAVEX_LPT1, else the printer of tavex.conf,
// else the first parallel port.
#pragma once

#include <optional>
#include <string>

namespace tavex {

struct PrinterChoice {
  enum class Source { kOption, kEnvironment, kSettings, kDefault };
  std::string target;  // as TAVEX_LPT1 writes it
  Source source = Source::kDefault;
};

// A relative file or device path of --print-to is taken from `cwd`, the folder tavex was
// started in, since the menu runs in the address folder.
// `configured` is the printer of tavex.conf.
PrinterChoice ChoosePrinter(const std::optional<std::string>& option, const char* tavex_lpt1,
                            const std::string& cwd,
                            const std::optional<std::string>& configured = std::nullopt);

// "given with --print-to", "from TAVEX_LPT1", "from tavex.conf", "the default, as ..."
std::string SourceWords(PrinterChoice::Source source);

}  // namespace tavex
