#include "console/base/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace tavex {
namespace {

struct GlyphCase {
  std::uint8_t byte;
  char32_t glyph;
  const char* utf8;
};

TEST(Cp437, GlyphsOfSampleCodes) {
  const GlyphCase cases[] = {
      {0x00, U' ', " "},      {0x01, U'☺', "\u263A"}, {0x07, U'•', "\u2022"},
      {0x0A, U'◙', "\u25D9"}, {0x0D, U'♪', "\u266A"}, {0x1B, U'←', "\u2190"},
      {0x1F, U'▼', "\u25BC"}, {0x20, U' ', " "},      {0x41, U'A', "A"},
      {0x7E, U'~', "~"},      {0x7F, U'⌂', "\u2302"}, {0x80, U'Ç', "\u00C7"},
      {0x82, U'é', "\u00E9"}, {0x9E, U'₧', "\u20A7"}, {0xB0, U'░', "\u2591"},
      {0xB3, U'│', "\u2502"}, {0xC4, U'─', "\u2500"}, {0xC9, U'╔', "\u2554"},
      {0xCD, U'═', "\u2550"}, {0xDA, U'┌', "\u250C"}, {0xDB, U'█', "\u2588"},
      {0xDF, U'▀', "\u2580"}, {0xE1, U'ß', "\u00DF"}, {0xE6, U'µ', "\u00B5"},
      {0xFD, U'²', "\u00B2"}, {0xFE, U'■', "\u25A0"}, {0xFF, 0xA0, "\u00A0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte " << int(c.byte));
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.glyph);
    std::string out;
    AppendCp437AsUtf8(c.byte, out);
    EXPECT_EQ(out, c.utf8);
  }
}

TEST(Cp437, NoByteComesOutAsAControl) {
  for (int b = 0; b < 256; ++b) {
    std::string out;
    AppendCp437AsUtf8(static_cast<std::uint8_t>(b), out);
    ASSERT_FALSE(out.empty());
    for (const char ch : out) {
      const auto u = static_cast<unsigned char>(ch);
      EXPECT_FALSE(u < 0x20 || u == 0x7F) << "byte " << b;
    }
    // C1 controls (U+0080-U+009F) would act on some terminals, too.
    const char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_FALSE(glyph >= 0x80 && glyph < 0xA0) << "byte " << b;
  }
}

TEST(Cp437, EveryByteRoundTripsExceptTheBlankOfZero) {
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) {
    const char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(seen.insert(glyph).second) << "glyph used twice, byte " << b;
    EXPECT_EQ(UnicodeToCp437(glyph), b);
  }
  EXPECT_EQ(UnicodeToCp437(U' '), 0x20);
}

TEST(Cp437, ReverseMapOfTypedCharacters) {
  const std::pair<char32_t, std::optional<std::uint8_t>> cases[] = {
      {U'é', 130},          {U'Ä', 142},          {U'ñ', 164},
      {U'£', 156},          {U'β', 0xE1},         {U'μ', 0xE6},
      {U'€', std::nullopt}, {U'ł', std::nullopt}, {0x1F600, std::nullopt},
  };
  for (const auto& [ch, byte] : cases) EXPECT_EQ(UnicodeToCp437(ch), byte) << int(ch);
}

TEST(Cp437, LineDrawingFallback) {
  EXPECT_EQ(Cp437LineDrawing(0xC9), 'l');  // ╔
  EXPECT_EQ(Cp437LineDrawing(0xBF), 'k');  // ┐
  EXPECT_EQ(Cp437LineDrawing(0xCD), 'q');  // ═
  EXPECT_EQ(Cp437LineDrawing(0xBA), 'x');  // ║
  EXPECT_EQ(Cp437LineDrawing(0xC5), 'n');  // ┼
  EXPECT_EQ(Cp437LineDrawing(0xB1), 'a');  // ▒
  EXPECT_EQ(Cp437LineDrawing('A'), 0);
  EXPECT_EQ(Cp437LineDrawing(0x82), 0);  // é has none
  // Every box-drawing byte has a stand-in.
  for (int b = 0xB3; b <= 0xDA; ++b)
    EXPECT_NE(Cp437LineDrawing(static_cast<std::uint8_t>(b)), 0) << b;
}

}  // namespace
}  // namespace tavex
