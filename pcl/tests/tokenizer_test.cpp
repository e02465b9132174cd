// The PCL syntax as a table of byte streams and the tokens they give.
#include "pcl/tokenizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace tavex {
namespace {

std::string Byte(std::uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, b > 0x20 && b < 0x7F ? "%c" : "<%02X>", b);
  return text;
}

// The tokens in short: a parameter as introducer, group, parameter, "=" and its value ("+"
// when signed), "!" when it ends the command; value bytes and blanks leave no mark. The
// tokenizer's state at the end follows a "|".
std::string Tokens(const std::string& bytes, bool skip_blanks) {
  PclTokenizer tokens(skip_blanks);
  std::string out;
  for (const char c : bytes) {
    const PclToken t = tokens.Take(static_cast<std::uint8_t>(c));
    tokens.PassData(AnnouncedData(t));
    std::string mark;
    switch (t.kind) {
      case PclTokenKind::kText:
        mark = Byte(t.byte);
        break;
      case PclTokenKind::kData:
        mark = "d" + Byte(t.byte);
        break;
      case PclTokenKind::kEscape:
        mark = "ESC";
        break;
      case PclTokenKind::kLoneEscape:
        mark = "lone";
        break;
      case PclTokenKind::kNotCommand:
        mark = "not" + Byte(t.byte);
        break;
      case PclTokenKind::kTwoCharacter:
        mark = "two" + Byte(t.byte);
        break;
      case PclTokenKind::kIntroducer:
      case PclTokenKind::kGroup:
      case PclTokenKind::kValue:
      case PclTokenKind::kBlank:
        break;
      case PclTokenKind::kParameter: {
        char value[32];
        std::snprintf(value, sizeof value, "%s%.6g", t.value.sign && t.value.number >= 0 ? "+" : "",
                      t.value.number);
        mark = std::string(1, t.introducer) + (t.group ? std::string(1, t.group) : "") +
               t.parameter + "=" + value + (t.final ? "!" : "");
        break;
      }
      case PclTokenKind::kBroken:
        mark = "broken" + Byte(t.byte);
        break;
    }
    if (mark.empty()) continue;
    if (!out.empty()) out += ' ';
    out += mark;
  }
  if (tokens.InCommand()) out += " | command";
  if (tokens.InData()) out += " | data";
  return out;
}

struct TokenCase {
  const char* name;
  std::string bytes;
  std::string tokens;
  bool skip_blanks = true;
};

void PrintTo(const TokenCase& c, std::ostream* os) {
  *os << c.name;
}

class PclTokenTable : public ::testing::TestWithParam<TokenCase> {};

TEST_P(PclTokenTable, GivesTheTokens) {
  EXPECT_EQ(Tokens(GetParam().bytes, GetParam().skip_blanks), GetParam().tokens);
}

// The state is the bytes seen so far: a stream cut anywhere gives the same tokens, and a
// tokenizer that has ended a command reads the next stream as a new one would.
TEST_P(PclTokenTable, GivesTheSameTokensAfterAnEndedCommand) {
  const std::string reset =
      "\x1b"
      "E";
  EXPECT_EQ(Tokens(reset + GetParam().bytes, GetParam().skip_blanks),
            "ESC twoE" +
                std::string(GetParam().tokens.empty() || GetParam().tokens[0] == ' ' ? "" : " ") +
                GetParam().tokens);
}

INSTANTIATE_TEST_SUITE_P(
    Pcl, PclTokenTable,
    ::testing::Values(TokenCase{"text", "A\r\n", "A <0D> <0A>"},
                      TokenCase{"reset",
                                "\x1b"
                                "E",
                                "ESC twoE"},
                      TokenCase{"parameterised", "\x1b&l1O", "ESC &lO=1!"},
                      TokenCase{"combined", "\x1b(s1p4101T", "ESC (sP=1 (sT=4101!"},
                      TokenCase{"no_group", "\x1b(10U", "ESC (U=10!"},
                      TokenCase{"no_value", "\x1b&lO", "ESC &lO=0!"},
                      TokenCase{"four_decimals_count", "\x1b&a1.23456L", "ESC &aL=1.2345!"},
                      TokenCase{"signed", "\x1b&a+5H\x1b&a-0.5V", "ESC &aH=+5! ESC &aV=-0.5!"},
                      TokenCase{"sign_only_in_front", "\x1b&a5-3H", "ESC &aH=53!"},
                      TokenCase{"magnitude_stops_at_32767", "\x1b&a99999H", "ESC &aH=32767!"},
                      TokenCase{"blank_in_value_skipped", "\x1b&a 40 L", "ESC &aL=40!"},
                      TokenCase{"blank_in_value_breaks_when_not_skipped", "\x1b&a 40 L",
                                "ESC broken<20> 4 0 <20> L", false},
                      TokenCase{"binary_data_skipped",
                                "\x1b*b3W\x1b"
                                "E!A",
                                "ESC *bW=3! d<1B> dE d! A"},
                      TokenCase{"transparent_data", "\x1b&p2X\r\nB", "ESC &pX=2! d<0D> d<0A> B"},
                      TokenCase{"data_cut_off", "\x1b*b9WAB", "ESC *bW=9! dA dB | data"},
                      TokenCase{"lone_escape",
                                "\x1b\x1b"
                                "E",
                                "ESC lone twoE"},
                      TokenCase{"escape_before_no_command",
                                "\x1b\x05"
                                "A",
                                "ESC not<05> A"},
                      TokenCase{"broken_by_a_control",
                                "\x1b&l1\x01"
                                "A",
                                "ESC broken<01> A"},
                      TokenCase{"broken_by_an_escape",
                                "\x1b&l1\x1b"
                                "E",
                                "ESC broken<1B> twoE"},
                      TokenCase{"cut_off", "\x1b(s12", "ESC | command"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavex
