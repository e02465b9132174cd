// Starting another program through the command interpreter, as the menu's choices do.
#pragma once

#include <string>
#include <vector>

#include "console/text.h"

namespace tavex {

// Longest command text the interpreter is given.
inline constexpr std::size_t kMaxCommandLength = 124;

// Runs INTERPRETER -c COMMAND and waits for it to end, with the terminal handed over for the
// time. Its exit status is not looked at. A command that is too long, or an interpreter that
// cannot be started, ends the program with error 5 (7 when memory or processes run out).
void RunCommand(const Text& command);

// The pieces of RunCommand that depend only on their inputs.

// The value of the first string that begins exactly "COMSPEC=", else /bin/sh.
std::string InterpreterPath(const std::vector<std::string>& environment);

// The environment unchanged but for `directory` put at the front of PATH (unless it is
// already there first).
std::vector<std::string> ChildEnvironment(std::vector<std::string> environment,
                                          const std::string& directory);

}  // namespace tavex
