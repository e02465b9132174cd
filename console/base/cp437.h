// Code page 437: the glyph of every byte, and the way back from a typed character.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavex {

// The glyph of a byte as a Unicode code point. Byte 0 shows as a blank.
char32_t Cp437ToUnicode(std::uint8_t byte);

// Appends the glyph of a byte to out, encoded as UTF-8.
void AppendCp437AsUtf8(std::uint8_t byte, std::string& out);

// The byte whose glyph is this character, if code page 437 has it.
std::optional<std::uint8_t> UnicodeToCp437(char32_t ch);

// The VT100 line-drawing character (as acsc names it) that stands for a box-drawing or
// block byte, or 0 when there is none. Double lines fall back to single ones.
char Cp437LineDrawing(std::uint8_t byte);

// Appends a code point as UTF-8.
void AppendUtf8(char32_t ch, std::string& out);

}  // namespace tavex
