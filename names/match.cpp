#include "names/match.h"

#include <cstddef>

namespace tavex {

bool FieldMatches(const Text& field, const Text& search_text) {
  // Each byte is folded as it is compared: a search of a large file would otherwise spend a
  // good part of its time copying fields.
  if (field.empty() || search_text.size() > field.size()) return false;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  const std::size_t last = field.size() - search_text.size();
  for (std::size_t at = 0; at <= last; ++at) {
    std::size_t k = 0;
    while (k < search_text.size() && upper(field[at + k]) == search_text[k]) ++k;
    if (k == search_text.size()) return true;
  }
  return false;
}

}  // namespace tavex
