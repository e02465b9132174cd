#include "entry/typing.h"

#include <cstdint>
#include <cstdio>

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
  static const Cp437Converter converter;
  const Text bytes = converter.ConvertCharacter(ch);
  // The glyphs of the control codes (☺ for 01h) cannot be typed: the byte would act as a key.
  for (const char c : bytes) {
    if (static_cast<std::uint8_t>(c) < 0x20) return "";
  }
  return bytes;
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
  return Text("The character ") + code + " has no form in code page 437 and was left out";
}

}  // namespace tavex
