// What a shell command prints on standard output, for tests that read a file back through a
// tool (pdftotext, pdffonts, lpstat) or run a program of the build.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace tavex::testing {

struct CommandRun {
  std::string out;
  int status = -1;  // the exit status; -1 when it could not start or did not exit
};

inline CommandRun RunCommand(const std::string& command) {
  CommandRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Empty when the command cannot be started.
inline std::string CommandOutput(const std::string& command) {
  return RunCommand(command).out;
}

}  // namespace tavex::testing
