// TAVKEY's typing: a character that code page 437 lacks is typed as its transliteration
// (Ł as L, € as EUR) where iconv has one, and otherwise refused and kept for a notice, never
// dropped without a word. TAVFIND and TAVMENU do not turn this on.
#pragma once

#include <string>

#include "console/base/text.h"

namespace tavex {

void EnableTransliteratedTyping();

// The notice for the first character refused since the last call ("" when none), and the
// refused characters forgotten.
Text TakeRefusedTypingNotice();

// What typing the character gives: its bytes, or "" when it is refused.
Text TypedForm(char32_t ch);

}  // namespace tavex
