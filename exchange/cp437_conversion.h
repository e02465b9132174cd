// UTF-8 text into code page 437 bytes: exactly where the code page has the character, else
// transliterated by glibc's iconv (Ł to L, € to EUR), and refused where neither can.
#pragma once

#include <locale.h>

#include <string>
#include <string_view>

#include "console/text.h"

namespace tavex {

struct Cp437Text {
  Text bytes;
  bool changed = false;  // some character was transliterated
  std::string missing;   // UTF-8 of the first character with no form at all; "" when none
};

class Cp437Converter {
 public:
  Cp437Converter();
  ~Cp437Converter();
  Cp437Converter(const Cp437Converter&) = delete;
  Cp437Converter& operator=(const Cp437Converter&) = delete;

  // utf8 must be well-formed.
  Cp437Text Convert(std::string_view utf8) const;

  // Bytes to type for one character: its byte, its transliteration, or "" when it has none.
  Text ConvertCharacter(char32_t ch) const;

 private:
  Text Transliterate(char32_t ch) const;

  void* iconv_ = nullptr;
  // glibc transliterates by the tables of LC_CTYPE; in the C locale most letters come out as
  // "?", so the conversion runs under a UTF-8 locale of its own, whatever the program's is.
  locale_t locale_ = nullptr;
};

// The bytes as UTF-8, each byte as the glyph the screen shows for it.
std::string Cp437ToUtf8(const Text& bytes);

}  // namespace tavex
