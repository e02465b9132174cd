// The PCL syntax as a table of byte streams and the tokens they give.
#include "pcl/tokenizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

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
        mark = std::string("d").append(Byte(t.byte));
        break;
      case PclTokenKind::kEscape:
        mark = "ESC";
        break;
      case PclTokenKind::kLoneEscape:
        mark = "lone";
        break;
      case PclTokenKind::kNotCommand:
        mark = std::string("not").append(Byte(t.byte));
        break;
      case PclTokenKind::kTwoCharacter:
        mark = std::string("two").append(Byte(t.byte));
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
        mark = std::string("broken").append(Byte(t.byte));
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
  std::string name;
  std::string bytes;
  std::string tokens;
  bool skip_blanks = true;
};

void PrintTo(const TokenCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    if (next == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += next == 'e' ? '\x1b' : next == 'r' ? '\r' : next == 'n' ? '\n' : next;
    }
  }
  return out;
}

// The cases of tokens.table; a line it cannot read is a case that fails with the line.
std::vector<TokenCase> TableCases() {
  std::ifstream in(TAVEX_PCL_TOKEN_TABLE);
  std::vector<TokenCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    TokenCase c;
    constexpr std::string_view kBlanksBreak = "blanks-break ";
    if (line.starts_with(kBlanksBreak)) {
      c.skip_blanks = false;
      line.erase(0, kBlanksBreak.size());
    }
    const std::size_t colon = line.find(": ");
    const std::size_t arrow = line.find(" => ");
    if (colon == std::string::npos || arrow == std::string::npos || arrow < colon) {
      cases.push_back({"unreadable_line_" + std::to_string(cases.size() + 1), "", line});
      continue;
    }
    c.name = line.substr(0, colon);
    c.bytes = Unescaped(line.substr(colon + 2, arrow - colon - 2));
    c.tokens = line.substr(arrow + 4);
    cases.push_back(std::move(c));
  }
  return cases;
}

class PclTokenTable : public ::testing::TestWithParam<TokenCase> {};

TEST_P(PclTokenTable, GivesTheTokens) {
  EXPECT_EQ(Tokens(GetParam().bytes, GetParam().skip_blanks), GetParam().tokens);
}

// The state is the bytes seen so far: a tokenizer that has ended a command reads what follows
// as a new one would.
TEST_P(PclTokenTable, GivesTheSameTokensAfterAnEndedCommand) {
  std::string bytes = Unescaped("\\eE");
  bytes += GetParam().bytes;
  EXPECT_EQ(Tokens(bytes, GetParam().skip_blanks), "ESC twoE " + GetParam().tokens);
}

INSTANTIATE_TEST_SUITE_P(Pcl, PclTokenTable, ::testing::ValuesIn(TableCases()),
                         [](const auto& info) { return info.param.name; });

TEST(PclTokenTable, HasItsCases) {
  EXPECT_FALSE(TableCases().empty()) << TAVEX_PCL_TOKEN_TABLE;
}

}  // namespace
}  // namespace tavex
