// Reads bytes back the way TAVFIND does, through the data-file layer.
#pragma once

#include <string>
#include <vector>

#include "console/files/data_files.h"

namespace tavex::testing {

inline constexpr int kReadBackFile = 9;

// One `read` an item until the data ends, through 3-byte blocks.
template <typename Read>
std::vector<std::string> ReadBack(const std::string& bytes, Read read) {
  CloseFile(kReadBackFile);  // left open by a test that failed half way
  OpenInputSource(MemorySource(bytes), kReadBackFile, 3);
  std::vector<std::string> items;
  while (!EndOfFile(kReadBackFile)) {
    std::string item;
    read(item);
    items.push_back(item);
  }
  CloseFile(kReadBackFile);
  return items;
}

// Text fields, one ReadFields call each.
inline std::vector<std::string> ReadAllFields(const std::string& bytes) {
  return ReadBack(bytes, [](std::string& f) { ReadFields(kReadBackFile, {&f}); });
}

inline std::vector<std::string> ReadAllLines(const std::string& bytes) {
  return ReadBack(bytes, [](std::string& line) { ReadFileLine(kReadBackFile, line); });
}

}  // namespace tavex::testing
