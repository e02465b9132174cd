// Reads bytes back the way TAVFIND does, through the data-file layer.
#pragma once

#include <string>
#include <vector>

#include "console/data_files.h"

namespace tavex::testing {

inline constexpr int kReadBackFile = 9;

// Text fields, one ReadFields call each, until the data ends.
inline std::vector<std::string> ReadAllFields(const std::string& bytes) {
  CloseFile(kReadBackFile);  // left open by a test that failed half way
  OpenInputSource(MemorySource(bytes), kReadBackFile, 3);
  std::vector<std::string> fields;
  while (!EndOfFile(kReadBackFile)) {
    std::string f;
    ReadFields(kReadBackFile, {&f});
    fields.push_back(f);
  }
  CloseFile(kReadBackFile);
  return fields;
}

inline std::vector<std::string> ReadAllLines(const std::string& bytes) {
  CloseFile(kReadBackFile);  // left open by a test that failed half way
  OpenInputSource(MemorySource(bytes), kReadBackFile, 3);
  std::vector<std::string> lines;
  while (!EndOfFile(kReadBackFile)) {
    std::string line;
    ReadFileLine(kReadBackFile, line);
    lines.push_back(line);
  }
  CloseFile(kReadBackFile);
  return lines;
}

}  // namespace tavex::testing
