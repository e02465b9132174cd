// The conversion of a number field read from a data file into a single-precision value.
#pragma once

#include <string_view>

namespace tavex {

// Decimal form (sign, digits, one point, E or D exponent; blanks, TABs, LFs and CRs
// anywhere are ignored), &H hexadecimal, &O or & + digit octal. Text that does not begin
// with a number gives 0 and bytes after the number are ignored. The value is rounded to
// the nearest float; one too large for a float raises Overflow (6).
float ConvertNumber(std::string_view text);

}  // namespace tavex
