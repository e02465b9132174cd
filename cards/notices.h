// TAVFIND's notices, which TAVKEY shows the same way.
#pragma once

namespace tavex {

// A wrong key at a menu: a low tone, the notice under the menu, then any key.
void ShowImproperChoice();

// The question after the last record of a search, on row 23 in red on white, with a beep.
void ShowEndOfDataQuestion();

// What a key other than Y or N gets at a yes-or-no question, on row 22.
inline constexpr const char* kPressYOrN = "   IMPROPER CHOICE - PRESS Y OR N   ";
void ShowPressYOrN();

}  // namespace tavex
