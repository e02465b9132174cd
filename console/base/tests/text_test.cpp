#include "console/base/text.h"

#include <gtest/gtest.h>

#include "console/base/fatal.h"
#include "console/testing/fatal_code.h"

namespace tavex {
namespace {

TEST(TextUpperCase, FoldsOnlyAsciiLetters) {
  Text all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const Text upper = UpperCase(all);
  ASSERT_EQ(upper.size(), 256u);
  for (int c = 0; c < 256; ++c) {
    const int expected = (c >= 'a' && c <= 'z') ? c - 32 : c;
    EXPECT_EQ(static_cast<unsigned char>(upper[c]), expected) << c;
  }
  EXPECT_EQ(UpperCase(""), "");
}

TEST(TextCharOfCode, CoversAllBytesAndRefusesOthers) {
  EXPECT_EQ(CharOfCode(0), Text(1, '\0'));
  EXPECT_EQ(CharOfCode(255), Text(1, '\xff'));
  for (const int code : {-1, 256}) {
    EXPECT_EQ(testing::FatalCodeOf([&] { CharOfCode(code); }), 5) << code;
  }
}

TEST(TextConcat, RefusesOverLongestText) {
  const Text half(20000, 'x');
  EXPECT_EQ(testing::FatalCodeOf([&] { Concat(half, half); }), 5) << "40000 bytes accepted";
  EXPECT_EQ(Concat(Text(32766, 'a'), "b").size(), kMaxTextLength);
  EXPECT_EQ(Concat("ab", "cd"), "abcd");
}

TEST(TextEqualsTest, ComparesBytesExactly) {
  EXPECT_TRUE(TextEquals("", ""));
  EXPECT_TRUE(TextEquals("Ab", "Ab"));
  EXPECT_FALSE(TextEquals("Ab", "AB"));
  EXPECT_FALSE(TextEquals("A", "A "));
}

}  // namespace
}  // namespace tavex
