// How table cases and keys show in a failure message, so that a failure names its case instead
// of printing the bytes of a struct. A test file brings the case printer in with
// `using testing::PrintTo;` beside its case structs.
#pragma once

#include <concepts>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

#include "console/keys/keys.h"

namespace tavex {

inline void PrintTo(const Key& key, std::ostream* out) {
  if (key.ch != 0) {
    *out << "key ch " << int{key.ch};
  } else {
    *out << "key scan " << int{key.scan};
  }
}

namespace testing {

// Bytes as a case's name shows them: printable ASCII as it is, anything else (and the bytes
// that CMake or a shell would read, ; # " \\) as \\xNN, a long text cut with its length.
inline std::string ShownBytes(std::string_view bytes) {
  std::string out;
  const std::size_t shown = bytes.size() > 40 ? 16 : bytes.size();
  for (std::size_t i = 0; i < shown; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b > 0x20 && b < 0x7F && b != ';' && b != '#' && b != '"' && b != '\\') {
      out += static_cast<char>(b);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  if (shown < bytes.size()) out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return out.empty() ? "(empty)" : out;
}

// Words as a test name: letters and digits kept, each run of anything else one "_".
inline std::string CaseName(std::string_view words) {
  std::string name;
  for (const char c : words) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (kept) {
      name += c;
    } else if (name.empty() || name.back() != '_') {
      name += '_';
    }
  }
  return name.empty() ? "_" : name;
}

template <typename Case>
requires requires(const Case& c) {
  { c.name } -> std::convertible_to<std::string_view>;
}
void PrintTo(const Case& c, std::ostream* out) {
  *out << std::string_view(c.name);
}

}  // namespace testing
}  // namespace tavex
