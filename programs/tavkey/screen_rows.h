// What TAVKEY's screens share in drawing: a text at a place, and the alert on the notice row
// in the style of TAVFIND's wrong-answer notice.
#pragma once

#include <cstddef>
#include <string>

#include "console/base/text.h"

namespace tavex {

inline constexpr int kAlertRow = 22;
inline constexpr int kAlertColumn = 5;

void WriteAt(int row, int column, const Text& text);

// A beep and the text in white on red with its margins, cut to `width` columns, in place of
// whatever alert was there.
void ShowAlert(const Text& text, std::size_t width = std::string::npos);

// Takes an alert away, when what it told of is over (a print that now succeeded).
void ClearAlert();

}  // namespace tavex
