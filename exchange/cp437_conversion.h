// UTF-8 text into code page 437 bytes: exactly where the code page has the character, else
// transliterated by glibc's iconv (Ł to L, € to EUR), and refused where neither can. The
// glyphs the code page shows for its control bytes (☺ 01h, ♀ 0Ch, ← 1Bh, ⌂ 7Fh) are never
// given as those bytes, which would act on the printer: they are transliterated where iconv
// has a text for them (← to <-, ‼ to !!) and refused where it has none. A TAB becomes a
// blank; any other control character is kept, for the record's check to refuse.
#pragma once

#include <locale.h>

#include <string>
#include <string_view>

#include "console/base/text.h"

namespace tavex {

struct Cp437Text {
  Text bytes;
  bool changed = false;  // some character was transliterated
  std::string missing;   // UTF-8 of the first character with no form at all; "" when none
  // The byte the code page shows `missing` for, when that is a control byte; else 0.
  unsigned char control = 0;
};

class Cp437Converter {
 public:
  Cp437Converter();
  ~Cp437Converter();
  Cp437Converter(const Cp437Converter&) = delete;
  Cp437Converter& operator=(const Cp437Converter&) = delete;

  // utf8 must be well-formed.
  Cp437Text Convert(std::string_view utf8) const;
  // The same into `into`, whose strings keep their capacity; gives back into.changed.
  bool Convert(std::string_view utf8, Cp437Text& into) const;

  // Bytes to type for one character: its byte, its transliteration, or "" when it has none.
  // Never a control byte, not even for a control character.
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
// The same appended to `out`, by a table.
void AppendCp437ToUtf8(std::string_view bytes, std::string& out);

}  // namespace tavex
