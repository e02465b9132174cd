#include "console/program/command_line.h"

namespace tavex {

const char* SuiteVersion() {
  return TAVEX_VERSION;
}

std::optional<int> AnswerStandardOption(const std::vector<std::string>& args, std::string_view name,
                                        std::string_view usage, std::ostream& out) {
  if (args.size() != 1) return std::nullopt;
  if (args[0] == "--help" || args[0] == "-h") {
    out << usage;
  } else if (args[0] == "--version") {
    out << name << ' ' << SuiteVersion() << '\n';
  } else {
    return std::nullopt;
  }
  out.flush();
  return 0;
}

}  // namespace tavex
