// The command line of tavex: what to do, in which address folder, to which printer.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavex {

// A failure of the tavex command: one line for the user, and the exit status.
struct CommandError : std::runtime_error {
  CommandError(const std::string& line, int status = 1)
      : std::runtime_error(line), status(status) {}
  int status;
};

// The exit status of a command line that cannot be understood.
inline constexpr int kUsageStatus = 2;

enum class Action { kRun, kCheck, kPrinters, kHelp, kVersion, kSync };

struct Options {
  Action action = Action::kRun;
  std::optional<std::string> folder;     // -C DIR
  std::optional<std::string> print_to;   // --print-to TARGET
  std::optional<std::string> setup_url;  // sync --setup URL
  bool dry_run = false;                  // sync --dry-run
};

// The arguments after the program name. A bad one raises CommandError with kUsageStatus.
Options ParseOptions(const std::vector<std::string>& args);

// What --help shows.
std::string HelpText();

}  // namespace tavex
