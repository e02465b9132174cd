// tavkey's commands that run without a terminal: --import FILE [--dry-run] and
// --export FILE.csv|FILE.vcf, on names.dat of the current directory.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tavex {

// Exit statuses.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // nothing was written
inline constexpr int kExitUsage = 2;
inline constexpr int kExitPartial = 3;  // some contacts (or records) were refused

// Runs the command the arguments (without the program name) ask for in `dir`. The report goes
// to out, errors and the usage message to err.
int RunExchangeCommand(const std::vector<std::string>& args, const std::string& dir,
                       std::ostream& out, std::ostream& err);

}  // namespace tavex
