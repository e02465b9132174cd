// What every program answers on its command line without touching the terminal: --help and
// --version.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tavex {

// The suite's version, as the packages number it.
const char* SuiteVersion();

// With --help (or -h) or --version as the only argument: the usage or "NAME VERSION" written
// to `out`, and the exit status 0. None for anything else: the program goes on as it would.
std::optional<int> AnswerStandardOption(const std::vector<std::string>& args, std::string_view name,
                                        std::string_view usage, std::ostream& out);

}  // namespace tavex
