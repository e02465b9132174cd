// How table cases and keys show in a failure message, so that a failure names its case instead
// of printing the bytes of a struct. A test file brings the case printer in with
// `using testing::PrintTo;` beside its case structs.
#pragma once

#include <concepts>
#include <ostream>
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

template <typename Case>
requires requires(const Case& c) {
  { c.name } -> std::convertible_to<std::string_view>;
}
void PrintTo(const Case& c, std::ostream* out) {
  *out << std::string_view(c.name);
}

}  // namespace testing
}  // namespace tavex
