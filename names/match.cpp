#include "names/match.h"

namespace tavex {

bool FieldMatches(const Text& field, const Text& search_text) {
  return HoldsUpperCased(field, search_text);
}

}  // namespace tavex
