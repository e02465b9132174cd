#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "console/base/fatal.h"
#include "console/files/number_input.h"
#include "console/testing/fatal_code.h"

namespace tavex {
namespace {

struct Conversion {
  std::string text;
  float value;
};

const Conversion kConversions[] = {
    {"", 0},
    {"abc", 0},
    {"-", 0},
    {".", 0},
    {"E5", 0},
    {"42", 42},
    {"-1.5e-3", -1.5e-3f},
    {"+.5", 0.5f},
    {"5.", 5},
    {"1.5E2", 150},
    {"1.5e+2", 150},
    {"1D2", 100},
    {"2d-1", 0.2f},
    {"1e", 1},
    {"1e+x", 1},
    {"12cm", 12},
    {"1.2.3", 1.2f},
    {"- 1 2 . 5", -12.5f},  // blanks, TABs, LFs and CRs inside are ignored
    {"\t1\n2\r3", 123},
    {"1 e 2", 100},
    {"0.1", 0.1f},
    {"16777217", 16777216.0f},  // a tie: rounds to even
    {"16777219", 16777220.0f},
    {"3.4028235e38", FLT_MAX},
    {"3.40282356e38", FLT_MAX},  // still rounds down to the largest float
    {"1e-50", 0},
    {"0e999999999999", 0},
    {"1e-99999999999999999999", 0},
    {"&H1F", 31},
    {"&h1f", 31},
    {"  &HFFFF", 65535},
    {"&HFFFFFF1", 268435440.0f},
    {"&H", 0},
    {"&HG", 0},
    {"&H1 2", 1},  // blanks end the whole-number forms
    {"&O17", 15},
    {"&o17", 15},
    {"&17", 15},
    {"&18", 1},
    {"&8", 0},
    {"&", 0},
    {"&X1", 0},
    {"-&H10", 0},
};

void PrintTo(const Conversion& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class Converts : public ::testing::TestWithParam<Conversion> {};

TEST_P(Converts, ToTheNearestFloat) {
  EXPECT_EQ(ConvertNumber(GetParam().text), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, Converts, ::testing::ValuesIn(kConversions));

TEST(ConvertNumber, LongMantissasAreExact) {
  // 32000 digits of 0.1 written out: still the float nearest to it.
  EXPECT_EQ(ConvertNumber("0." + std::string(1, '1') + std::string(31000, '0') + "e0"), 0.1f);
  EXPECT_EQ(ConvertNumber("0." + std::string(30000, '0') + "15e30001"), 1.5f);
}

TEST(ConvertNumber, ValuesBeyondFloatOverflow) {
  for (const std::string& text : std::vector<std::string>{
           "3.4028236e38", "1e39", "-1E39", "1e999999999999", "&H" + std::string(33, 'F'),
           "&O" + std::string(44, '7'), "0." + std::string(30000, '0') + "1e30040"}) {
    EXPECT_EQ(testing::FatalCodeOf([&] { ConvertNumber(text); }), 6) << text;
  }
}

}  // namespace
}  // namespace tavex
