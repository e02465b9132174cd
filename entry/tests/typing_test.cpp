#include "entry/typing.h"

#include <gtest/gtest.h>

namespace tavex {
namespace {

TEST(TypedForm, TransliteratesWhatCodePage437LacksAndRefusesTheRest) {
  const std::pair<char32_t, const char*> cases[] = {
      {U'Ł', "L"},  {U'ź', "z"},    {U'€', "EUR"},
      {U'“', "\""}, {U'α', "\xE0"},  // the PC withholds 224 at the keyboard; TAVKEY takes it typed
      {U'李', ""},                   // no form at all
      {U'☺', ""},                    // 01h: would act as Ctrl+A
      {U'♪', ""},                    // 0Dh: would act as Enter
  };
  for (const auto& [ch, bytes] : cases) EXPECT_EQ(TypedForm(ch), bytes) << int(ch);
}

}  // namespace
}  // namespace tavex
