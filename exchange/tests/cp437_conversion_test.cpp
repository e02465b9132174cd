#include "exchange/cp437_conversion.h"

#include <gtest/gtest.h>

#include <clocale>

#include "console/base/cp437.h"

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
      {"░ α ½", "\xB0 \xE0 \xAB", false, ""},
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

TEST(Cp437ToUtf8, EveryByteButTheControlsComesBackThroughTheConverter) {
  const Cp437Converter converter;
  Text all;
  for (int b = 0x20; b < 256; ++b) {
    if (b != 0x7F) all += static_cast<char>(b);
  }
  const Cp437Text back = converter.Convert(Cp437ToUtf8(all));
  EXPECT_EQ(back.bytes, all);
  EXPECT_FALSE(back.changed);
}

// The glyph of a control byte (what an export writes for one) never comes back as that byte:
// it is transliterated where iconv has a text for it, else refused, naming the byte.
TEST(Cp437Converter, GlyphsOfTheControlBytesNeverBecomeThem) {
  const Cp437Converter converter;
  for (int b = 1; b < 0x80; ++b) {
    if (b >= 0x20 && b < 0x7F) continue;
    const std::string glyph = Cp437ToUtf8(Text(1, static_cast<char>(b)));
    const Cp437Text t = converter.Convert(glyph);
    for (const char c : t.bytes) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << b << ": " << t.bytes;
    if (t.bytes.empty()) {
      EXPECT_EQ(t.missing, glyph) << b;
      EXPECT_EQ(t.control, b);
    } else {
      EXPECT_TRUE(t.changed) << b;
    }
    EXPECT_EQ(converter.ConvertCharacter(Cp437ToUnicode(static_cast<std::uint8_t>(b))), t.bytes);
  }
  const std::pair<const char*, const char*> known[] = {{"←", "<-"}, {"→", "->"}, {"↔", "<->"},
                                                       {"‼", "!!"}, {"☺", ":)"}, {"•", "o"}};
  for (const auto& [glyph, text] : known) EXPECT_EQ(converter.Convert(glyph).bytes, text) << glyph;
}

// A TAB between words becomes a blank, a change the report lists; other controls are left
// for the record's check to refuse by name.
TEST(Cp437Converter, TabBecomesABlankAndOtherControlsStay) {
  const Cp437Converter converter;
  const Cp437Text tab = converter.Convert("a\tb");
  EXPECT_EQ(tab.bytes, "a b");
  EXPECT_TRUE(tab.changed);
  const Cp437Text esc = converter.Convert(
      "a\x1b"
      "E");
  EXPECT_EQ(esc.bytes,
            "a\x1b"
            "E");
  EXPECT_EQ(converter.ConvertCharacter(U'\x1b'), "");
}

}  // namespace
}  // namespace tavex
