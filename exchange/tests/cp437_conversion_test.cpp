#include "exchange/cp437_conversion.h"

#include <gtest/gtest.h>

#include <clocale>

namespace tavex {
namespace {

struct ConversionCase {
  const char* utf8;
  const char* bytes;
  bool changed;
  const char* missing;
};

TEST(Cp437Converter, ExactWhereTheCodePageHasItElseTransliterated) {
  // The test program runs in the C locale, where glibc alone would give "?" for Ł.
  ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
  const Cp437Converter converter;
  const ConversionCase cases[] = {
      {"Smith, J.", "Smith, J.", false, ""},
      {"René Müller", "Ren\x82 M\x81ller", false, ""},
      {"☺ ░ α ½", "\x01 \xB0 \xE0 \xAB", false, ""},
      {"Warszawa Łódź",
       "Warszawa L\xA2"
       "dz",
       true, ""},
      {"€ 5 – “x”", "EUR 5 - \"x\"", true, ""},
      {"Œuvre Straße ẞ",
       "OEuvre Stra\xE1"
       "e SS",
       true, ""},
      {"e\xCC\x81t\xC3\xA9", "et\x82", true, ""},  // a combining accent goes
      {"Li 李 Wei 王", "Li  Wei ", false, "李"},
  };
  for (const ConversionCase& c : cases) {
    const Cp437Text t = converter.Convert(c.utf8);
    EXPECT_EQ(t.bytes, c.bytes) << c.utf8;
    EXPECT_EQ(t.changed, c.changed) << c.utf8;
    EXPECT_EQ(t.missing, c.missing) << c.utf8;
  }
}

TEST(Cp437Converter, OneCharacterForTyping) {
  const Cp437Converter converter;
  EXPECT_EQ(converter.ConvertCharacter(U'é'), "\x82");
  EXPECT_EQ(converter.ConvertCharacter(U'Ł'), "L");
  EXPECT_EQ(converter.ConvertCharacter(U'€'), "EUR");
  EXPECT_EQ(converter.ConvertCharacter(U'李'), "");
}

TEST(Cp437ToUtf8, EveryByteComesBackThroughTheConverter) {
  const Cp437Converter converter;
  Text all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const Cp437Text back = converter.Convert(Cp437ToUtf8(all));
  EXPECT_EQ(back.bytes, all);
  EXPECT_FALSE(back.changed);
}

}  // namespace
}  // namespace tavex
