// What the tests of the readers share: contacts as the records they are laid out as, and the
// InputError a reading throws.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "exchange/contact.h"
#include "exchange/input_error.h"
#include "exchange/postal_layout.h"

namespace tavex::testing {

inline std::vector<ContactFields> LaidOut(const std::vector<Contact>& contacts) {
  std::vector<ContactFields> out;
  for (const Contact& c : contacts) out.push_back(LayOutContact(c));
  return out;
}

struct ReadError {
  int line;
  std::string what;
};

// The InputError that the call throws; nothing when it returns.
template <typename Call>
std::optional<ReadError> ReadErrorOf(Call&& call) {
  try {
    call();
  } catch (const InputError& e) {
    return ReadError{e.line(), e.what()};
  }
  return std::nullopt;
}

}  // namespace tavex::testing
