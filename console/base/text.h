// Text: the byte strings (code page 437) that both programs pass around.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavex {

using Text = std::string;

// Longest Text; anything longer is refused with "Illegal function call".
inline constexpr std::size_t kMaxTextLength = 32767;

// A byte that acts rather than shows on a terminal or a printer (00h-1Fh and 7Fh): names.dat
// holds none, and an envelope job and a report never carry one from a field.
constexpr bool IsControlByte(unsigned char b) {
  return b < 0x20 || b == 0x7F;
}

// The usual name of a control byte ("ESC", "FF", "Ctrl+Z" for 1Ah); nullptr for any other.
const char* ControlByteName(unsigned char b);

// One byte as UpperCase folds it.
constexpr char UpperCaseChar(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

Text UpperCase(const Text& text);  // only a-z are folded
// Whether the text, upper-cased in a-z, holds the needle as it stands; an empty text holds
// nothing, not even an empty needle.
bool HoldsUpperCased(std::string_view text, std::string_view needle);
// Whether a and b differ at most in the case of a-z (names of files, charsets, formats).
bool SameIgnoringCase(std::string_view a, std::string_view b);
Text CharOfCode(int code);                  // error 5 outside 0-255
Text Concat(const Text& a, const Text& b);  // error 5 over kMaxTextLength
bool TextEquals(const Text& a, const Text& b);

}  // namespace tavex
