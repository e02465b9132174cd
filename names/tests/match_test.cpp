#include "names/match.h"

#include <gtest/gtest.h>

namespace tavex {
namespace {

TEST(MatchRule, FieldHoldsTheSearchTextInAnyCaseOfAToZ) {
  struct Case {
    const char* field;
    const char* search_text;  // as the search holds it: upper-cased
    bool matches;
  };
  const Case cases[] = {
      {"Blacksmith", "SMITH", true},  // inside a word
      {"blacksmith", "KSM", true},    // any case of a-z
      {"Smith", "SMITHS", false},     // longer than the field
      {"Smith", "S M", false},        // consecutive characters only
      {"x", "", true},                // empty text: every non-empty field
      {"", "", false},                // ... and no empty one
      {"Ren\x82", "REN\x82", true},   // bytes above 127 are compared as they are
      {"REN\x90", "REN\x82", false},  // no folding of accented letters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FieldMatches(c.field, c.search_text), c.matches)
        << '"' << c.field << "\" / \"" << c.search_text << '"';
  }
}

}  // namespace
}  // namespace tavex
