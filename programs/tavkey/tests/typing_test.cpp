#include "programs/tavkey/typing.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/keys/key_decoder.h"

namespace tavex {
namespace {

TEST(TypedForm, TransliteratesWhatCodePage437LacksAndRefusesTheRest) {
  const std::pair<char32_t, const char*> cases[] = {
      {U'Ł', "L"},  {U'ź', "z"},    {U'€', "EUR"},
      {U'“', "\""}, {U'α', "\xE0"},  // the PC withholds 224 at the keyboard; TAVKEY takes it typed
      {U'李', ""},                   // no form at all
      {U'☺', ":)"},                  // 01h: never that byte, which acts as Ctrl+A
      {U'♪', ""},                    // 0Dh: would act as Enter, and iconv has no text
      {U'⌂', ""},                    // 7Fh: DEL, which a save must not write either
  };
  for (const auto& [ch, bytes] : cases) EXPECT_EQ(TypedForm(ch), bytes) << int(ch);
}

// The notice after Enter says why a glyph was left out, as the terminal's hook saw it typed.
TEST(TypedForm, RefusedGlyphOfAControlByteIsNamedInTheNotice) {
  EnableTransliteratedTyping();
  for (const auto& [ch, notice] : std::vector<std::pair<char32_t, const char*>>{
           {U'♀', "The character U+2640 would be the control byte 0Ch and was left out"},
           {U'李', "The character U+674E has no form in code page 437 and was left out"}}) {
    EXPECT_EQ(CurrentTypingHook()(ch), "");
    EXPECT_EQ(TakeRefusedTypingNotice(), notice);
  }
  EXPECT_EQ(TakeRefusedTypingNotice(), "");
  SetTypingHook(nullptr);
}

}  // namespace
}  // namespace tavex
