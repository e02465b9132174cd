// Starting another program through the command interpreter, as the menu's choices do.
#pragma once

#include <string>
#include <vector>

#include "console/base/text.h"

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
// already there first). A directory whose name holds ':' is not put there: PATH would read it
// as two, the second relative to the current folder.
std::vector<std::string> ChildEnvironment(std::vector<std::string> environment,
                                          const std::string& directory);

// The interpreter's file, as a shell or execvp finds a command: a name with a '/' as it is,
// a bare name (COMSPEC=sh) in the folders of the environment's PATH (its default when unset)
// in turn, the first executable file there. Only absolute folders are searched: an empty or
// relative entry would find a program of the current folder, the user's address folder.
// Empty when there is none.
std::string FindInterpreter(const std::string& interpreter,
                            const std::vector<std::string>& environment);

// The command as the interpreter is given it: unchanged, but for a program of the suite
// beside the menu in a directory that cannot go on PATH (ChildEnvironment), which is named
// by its full path, quoted for the shell.
Text ChildCommand(const Text& command, const std::string& directory);

}  // namespace tavex
