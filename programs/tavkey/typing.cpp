#include "programs/tavkey/typing.h"

#include <cstdint>
#include <cstdio>

#include "console/base/cp437.h"
#include "console/keys/key_decoder.h"
#include "exchange/cp437_conversion.h"

namespace tavex {

namespace {

char32_t& FirstRefused() {
  static char32_t ch = 0;
  return ch;
}

}  // namespace

Text TypedForm(char32_t ch) {
  // The glyphs of the control bytes (♪ for 0Dh) are never typed as those bytes, which would act
  // as keys here and on the printer; the converter gives their transliteration or nothing.
  static const Cp437Converter converter;
  return converter.ConvertCharacter(ch);
}

void EnableTransliteratedTyping() {
  SetTypingHook([](char32_t ch) {
    Text bytes = TypedForm(ch);
    if (bytes.empty() && FirstRefused() == 0) FirstRefused() = ch;
    return bytes;
  });
}

Text TakeRefusedTypingNotice() {
  const char32_t ch = FirstRefused();
  FirstRefused() = 0;
  if (ch == 0) return "";
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(ch));
  if (const auto byte = UnicodeToCp437(ch); byte && IsControlByte(*byte)) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02Xh", *byte);
    return Text("The character ") + code + " would be the control byte " + hex +
           " and was left out";
  }
  return Text("The character ") + code + " has no form in code page 437 and was left out";
}

}  // namespace tavex
