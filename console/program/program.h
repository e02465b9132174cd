// How a program starts and ends: RunProgram for main(), and behind it the ending, with the
// operating system left out so tests can drive it with a terminal double and a string for
// standard output.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "console/base/fatal.h"
#include "console/core/console.h"

namespace tavex {

// Sets up the console, runs the program's body and performs whichever ending it reaches.
// Returns the exit code for main(). The module name is what the report shows. Without a
// terminal to run on, the start-up report goes to standard output and the reason, with what
// to do, to standard error, and the exit code is kNoTerminalStatus.
int RunProgram(std::string_view module, const std::function<void()>& body);
inline constexpr int kNoTerminalStatus = 1;

// The program's command name for a module name: "tavfind" for "TAVFIND".
std::string ProgramNameOf(std::string_view module);

struct ProgramSetting {
  Terminal& terminal;  // already installed in TheConsole()
  bool stdin_is_terminal = false;
  bool stdout_is_terminal = false;
  std::function<void(std::string_view)> standard_output;  // used while stdout is redirected
  std::chrono::milliseconds pause{500};                   // before the key wait
};

// Runs the body and performs the ending it reaches (ProgramEnd, lack of memory, any other
// escaped exception). Returns the exit code.
int RunOnTerminal(std::string_view module, const std::function<void()>& body,
                  const ProgramSetting& setting);

// The ending for one ProgramEnd: report, files closed, key wait, tones stopped, terminal
// put back. Never throws.
int PerformEnding(const ProgramEnd& end, std::string_view module, const ProgramSetting& setting);

// True when the descriptor is this process's controlling terminal.
bool IsControllingTerminal(int fd);

}  // namespace tavex
