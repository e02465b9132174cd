// What a shell command prints on standard output, for tests that read a file back through a
// tool (pdftotext, pdffonts, lpstat).
#pragma once

#include <array>
#include <cstdio>
#include <string>

namespace tavex::testing {

// Empty when the command cannot be started.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

}  // namespace tavex::testing
