// Where a run's envelopes go: --print-to, else TAVEX_LPT1, else the first parallel port.
#pragma once

#include <optional>
#include <string>

namespace tavex {

struct PrinterChoice {
  enum class Source { kOption, kEnvironment, kDefault };
  std::string target;  // as TAVEX_LPT1 writes it
  Source source = Source::kDefault;
};

// A relative file or device path of --print-to is taken from `cwd`, the folder tavex was
// started in, since the menu runs in the address folder.
PrinterChoice ChoosePrinter(const std::optional<std::string>& option, const char* tavex_lpt1,
                            const std::string& cwd);

// "given with --print-to", "from TAVEX_LPT1", "the default, as TAVEX_LPT1 is not set"
std::string SourceWords(PrinterChoice::Source source);

}  // namespace tavex
